// Watches for the plug-ins' message boxes, on any thread: every top-level
// "#32770" window of this process that is a message box is written to the
// transcript once and, in test mode, answered with OK. A thread of its own
// hears of every window created in the process and looks at new dialogs
// every 50 ms until they show, so an idle host does not wake up for it.
#pragma once

#include <windows.h>

void message_box_watcher_start(bool dismiss);
void message_box_watcher_stop();

// The newest message box still open, or null.
HWND newest_message_box();
