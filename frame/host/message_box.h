// Message boxes of the plug-ins. show_info is the "Info" box for fatal network
// errors. It is raised on the worker, which must not wait for a person, so it
// is shown by the notice thread (notice_boxes.h), once per text while the
// plug-in runs; its text is cut to its buffer.
#pragma once

// Formats into a 4096-byte buffer (cut, never overrun) and queues it with the
// caption "Info", no owner and a single OK button. Returns at once.
void show_info(const char* format, ...);
