// Modeless dialogs registered with the host, so that the host's message loop
// routes their keyboard messages.
#pragma once

#include <windows.h>

// Creates the dialog from the library's own template, then calls "dialogAdd"
// with its window (also when creation failed, with a null window).
HWND create_host_dialog(HINSTANCE instance, int templateId, HWND parent, DLGPROC proc);

// Calls "dialogRemove" with the window, then destroys it.
void destroy_host_dialog(HWND window);

// Destroys every dialog created here that is still open. At "unload": the
// dialogs' code leaves the process with the library, so none may outlive it.
void destroy_all_host_dialogs();
