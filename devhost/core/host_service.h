// The host's single service entry handed to every plug-in at "load". Worker
// threads call it as well as the host thread, so it never waits for the
// host thread: it works on the locked models and only posts to windows.
#pragma once

#include "frame/host/host_records.h"

int VCALL host_service(const char* guid, const char* service, void* record);
