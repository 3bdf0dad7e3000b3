// The window that holds the plug-ins' preferences pages, as the host core
// uses it. The windows group provides it and host_run hands it in at start,
// so that the core includes nothing above it.
#pragma once

#include <windows.h>

#include <string>

struct PrefsFrame {
    HWND (*open)() = nullptr;    // creates the window when needed and shows it
    HWND (*handle)() = nullptr;  // null while the window is closed
    POINT (*page_origin)() = nullptr;
    void (*close)() = nullptr;
    // A page shown (1) or hidden (0), and the announced pages or their sizes changed.
    void (*page_shown)(const std::string& pageName, int action) = nullptr;
    void (*pages_changed)() = nullptr;
    // The page the window shows now; empty when none.
    std::string (*shown_page)() = nullptr;
};

void set_prefs_frame(const PrefsFrame& frame);
const PrefsFrame& prefs_frame();
