/*
 * Keeps a list of dialog windows with the plug-in that owns each, and a second list of the handles
 * removed from it, both under one lock. Message routing and the caption search copy the handles,
 * newest first, and then work on the copy with the lock released. The remaining functions ask
 * Windows for a window's caption, class and place, and write them as transcript fields.
 */
#include "core/host_dialogs.h"

#include "transcript/transcript_sink.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

struct Registered {
    HWND window;
    std::string plugin;
};

std::mutex g_lock;
std::vector<Registered> g_dialogs;  // registration order
std::vector<HWND> g_removed;        // every window removed so far

}  // namespace

void dialogs_add(HWND window, const std::string& plugin) {
    if (window == nullptr) return;
    std::lock_guard<std::mutex> guard(g_lock);
    g_dialogs.push_back({window, plugin});
}

bool dialogs_remove(HWND window) {
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = std::find_if(g_dialogs.begin(), g_dialogs.end(), [&](const Registered& d) { return d.window == window; });
    if (it == g_dialogs.end()) return false;
    g_dialogs.erase(it);
    g_removed.push_back(window);
    return true;
}

bool dialogs_is_registered(HWND window) {
    std::lock_guard<std::mutex> guard(g_lock);
    return std::any_of(g_dialogs.begin(), g_dialogs.end(), [&](const Registered& d) { return d.window == window; });
}

bool dialogs_was_registered(HWND window) {
    // Asked before the lock is taken here, since std::mutex cannot be locked twice by one thread.
    // A removal between the two looks is still found in g_removed.
    if (dialogs_is_registered(window)) return true;
    std::lock_guard<std::mutex> guard(g_lock);
    return std::find(g_removed.begin(), g_removed.end(), window) != g_removed.end();
}

std::string dialogs_plugin_of(HWND window) {
    // Climbs by owner first, else by parent, through at most 16 windows. A button in a message box
    // owned by a registered dialog gets there in two steps: button, box, dialog.
    for (int depth = 0; window != nullptr && depth < 16; ++depth) {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            for (const auto& dialog : g_dialogs)
                if (dialog.window == window) return dialog.plugin;
        }
        HWND owner = GetWindow(window, GW_OWNER);
        window = owner != nullptr ? owner : GetAncestor(window, GA_PARENT);
        if (window == GetDesktopWindow()) break;
    }
    return {};
}

bool dialogs_route(MSG& message) {
    // A copy, because IsDialogMessageA runs dialog procedures, and one that called dialogs_remove
    // under the lock would deadlock.
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto it = g_dialogs.rbegin(); it != g_dialogs.rend(); ++it) windows.push_back(it->window);
    }
    for (HWND window : windows) {
        if (!IsWindow(window)) continue;
        if (message.hwnd != window && !IsChild(window, message.hwnd)) continue;
        if (IsDialogMessageA(window, &message)) return true;
    }
    return false;
}

HWND dialogs_newest_with_caption(const std::string& caption) {
    std::vector<HWND> windows;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto it = g_dialogs.rbegin(); it != g_dialogs.rend(); ++it) windows.push_back(it->window);
    }
    for (HWND window : windows)
        if (IsWindow(window) && window_caption(window) == caption) return window;
    return nullptr;
}

std::string window_caption(HWND window) {
    // Zeroed, so a failed read gives an empty caption; a longer one is cut to 511 characters.
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

std::string window_class(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

RECT window_rect_in_parent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    HWND parent = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
    // A RECT is mapped as two points: with the parent's client origin at (100, 50), a left top of
    // (110, 70) becomes (10, 20).
    if (parent != nullptr) MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void add_window_state(JsonFields& fields, HWND window) {
    fields.number("window", static_cast<long long>(reinterpret_cast<std::uintptr_t>(window)));
    bool exists = window != nullptr && IsWindow(window);
    fields.boolean("exists", exists);
    // A window that is gone gets no further fields.
    if (!exists) return;
    RECT rect = window_rect_in_parent(window);
    fields.boolean("visible", IsWindowVisible(window) != FALSE)
        .text("caption", window_caption(window).c_str())
        .number("x", rect.left)
        .number("y", rect.top)
        .number("width", rect.right - rect.left)
        .number("height", rect.bottom - rect.top);
}
