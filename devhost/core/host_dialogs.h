// The modeless dialogs the plug-ins registered with "dialogAdd". The host
// loop gives them their keyboard handling (IsDialogMessage).
#pragma once

#include <windows.h>

#include <string>

void dialogs_add(HWND window, const std::string& plugin);
// False when the window was not registered.
bool dialogs_remove(HWND window);
bool dialogs_is_registered(HWND window);
// Registered now or earlier: a plug-in's dialog stays visible for a moment
// between its "dialogRemove" and its destruction, and is no message box then.
bool dialogs_was_registered(HWND window);

// The plug-in whose registered dialog is the window or one of its parents
// or owners; empty when none is.
std::string dialogs_plugin_of(HWND window);

// Routes a message to the registered dialog it belongs to; true when the
// dialog took it.
bool dialogs_route(MSG& message);

// The newest registered dialog whose caption is `caption`, or null.
HWND dialogs_newest_with_caption(const std::string& caption);

// The window's caption, its class and its position in its parent's client
// area (the screen for a top-level window).
std::string window_caption(HWND window);
std::string window_class(HWND window);
RECT window_rect_in_parent(HWND window);

struct JsonFields;

// The window as the transcript shows it: its handle, whether it exists and
// is visible, its caption and its place in its parent (x, y, width, height).
void add_window_state(JsonFields& fields, HWND window);
