// Message boxes of the plug-ins. show_info is the "Info" box for fatal network
// errors, shown on the calling thread; its text is cut to its buffer.
#pragma once

// Formats into a 4096-byte buffer (cut, never overrun) and shows it with the
// caption "Info", no owner and a single OK button.
void show_info(const char* format, ...);
