// Photographs of the screen or of one window, written as 24-bit BMP files.
#pragma once

#include <windows.h>

#include <string>

// The window's rectangle on the screen, or the whole virtual screen when
// `window` is null. False when the file cannot be written.
bool write_screenshot(const std::string& path, HWND window);
