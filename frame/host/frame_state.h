// The frame state of one loaded library: what the host handed over at "load"
// and "pluginFunctions", and the preferences page while it exists. Every part
// of the frame and both plug-ins read it; only the dispatcher writes it.
#pragma once

#include <windows.h>

#include "frame/host/host_records.h"

// All zero or null until set.
struct FrameState {
    HINSTANCE instance = nullptr;
    HostService hostService = nullptr;
    char* settingsDirectory = nullptr;  // heap copy of configDirectory
    ProxyFunctions proxy{};
    EventFunctions events{};
    XmlFunctions xml{};
    HWND page = nullptr;
};
extern FrameState g_frame;
