// Calls into the host through the held HostService entry.
#pragma once

#include "frame/host/host_records.h"

// Calls `service` with the plug-in's GUID; 0 when no HostService is held.
int host_call(const char* service, void* record);

// Whether a HostService entry is held (between "load" and "unload").
bool host_available();
