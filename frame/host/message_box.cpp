/*
 * Turns a printf-style call into one queued notice.
 */
#include "frame/host/message_box.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "frame/host/notice_boxes.h"

void show_info(const char* format, ...) {
    char buffer[4096] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    buffer[sizeof buffer - 1] = '\0';  // a longer message is cut here
    const std::string text(buffer);
    // The cut text is also the key: messages differing only after 4095 characters count as one.
    show_notice_once("Info", text, text);
}
