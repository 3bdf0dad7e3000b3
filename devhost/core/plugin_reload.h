// Freeing a plug-in's DLL and loading it again in the same host, the way
// Velmora does when a user disables and re-enables a plug-in: what the DLL
// keeps in its statics starts afresh, and whatever the plug-in left behind
// at "unload" (a running thread, a window of its code) shows up here.
#pragma once

#include <string>

#include "core/loaded_plugin.h"

// "stop" (when started) and "unload" (when loaded), then FreeLibrary,
// LoadLibrary, "plugin_version", "load" and the function tables. False with
// `error` set when the plug-in still runs a thread or shows a window of its
// own code after "unload" (the DLL is then kept), or when it cannot be
// loaded again (it then stays unloaded).
bool reload_plugin(LoadedPlugin& plugin, std::string& error);
