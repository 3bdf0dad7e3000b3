/*
 * Holds the host's shared objects and window handles, and joins bursts of change notices into one
 * posted message. The options, list and alerts are built on first use.
 */
#include "core/host_state.h"

#include <atomic>

namespace {

HWND g_pump = nullptr;
HWND g_main = nullptr;
std::atomic<bool> g_viewsPending{false};
std::atomic<int> g_viewsShown{0};
int g_exitCode = 0;
bool g_exitRequested = false;

}  // namespace

HostOptions& host_options() {
    static HostOptions options;
    return options;
}

ContactList& contact_list() {
    static ContactList list;
    return list;
}

AlertStore& alert_store() {
    static AlertStore alerts;
    return alerts;
}

HWND pump_window() { return g_pump; }
void set_pump_window(HWND window) { g_pump = window; }
HWND main_window() { return g_main; }
void set_main_window(HWND window) { g_main = window; }

void notify_views_changed() {
    // One message stands for any number of changes until it is handled.
    if (g_viewsShown.load() == 0) return;
    // Only the change that finds the mark clear posts; later ones wait for views_change_taken to
    // clear it. The window is tested first, so no mark is left without a message.
    if (g_pump != nullptr && !g_viewsPending.exchange(true)) PostMessageA(g_pump, kMsgViewsChanged, 0, 0);
}

void views_watched(bool shown) { g_viewsShown += shown ? 1 : -1; }

bool views_change_taken() { return g_viewsPending.exchange(false); }

void request_host_exit(int exitCode) {
    // The first code wins: requests with 3 and then 0 exit with 3.
    if (!g_exitRequested) g_exitCode = exitCode;
    g_exitRequested = true;
    PostQuitMessage(g_exitCode);
}

int host_exit_code() { return g_exitCode; }
bool host_exit_requested() { return g_exitRequested; }
