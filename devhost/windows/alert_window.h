// Tray alerts as small notification windows: the alert's text with its
// markup rendered, as a link that sends "alert_linkClick", and a close
// button that sends "alert_destroy".
#pragma once

// The controls of an alert window.
constexpr int kAlertLinkId = 101;
constexpr int kAlertCloseId = 102;

// Opens a window for every open alert that has none, and closes the
// windows of alerts that are gone (host thread).
void alert_windows_sync();

void alert_windows_close_all();

// The newest alert's window, or null.
void* newest_alert_window();
