// The threads of the name resolver (name_resolver.h) inside the plug-in.
#pragma once

#include <functional>

// Runs `body` on a new thread that holds the plug-in's module loaded until
// it ends: a lookup may outlast the worker and even "unload", and must not
// return into code that is gone. False when no thread could be made.
bool start_resolver_thread(std::function<void()> body);
