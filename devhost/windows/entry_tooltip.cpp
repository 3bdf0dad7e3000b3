#include "windows/entry_tooltip.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>

#include "transcript/transcript_sink.h"
#include "windows/ui_metrics.h"

namespace {

constexpr UINT_PTR kSubclassId = 1;
constexpr UINT_PTR kHoverTimer = 1;
// The pointer's place is also looked at this often while the window is
// shown: a move onto the tooltip itself, a row changing under a resting
// pointer and, under Wine, at times the pointer coming back into the window
// reach the tree as no message.
constexpr UINT_PTR kWatchTimer = 2;
constexpr UINT kWatchMs = 100;
constexpr UINT_PTR kToolId = 1;
constexpr int kMaxWidthAt96 = 360;  // wider tooltips wrap; their own line breaks always do

struct TooltipState {
    HWND tree = nullptr;
    HWND tip = nullptr;
    HoverLookup lookup = nullptr;
    int hovered = -1;  // the entry whose row the pointer rests on
    int shown = -1;    // the entry whose tooltip is shown
    std::string text;  // what it shows, kept alive for the control
};

TooltipState g_state;

TTTOOLINFOA tool_info() {
    TTTOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = g_state.tree;
    tool.uId = kToolId;
    return tool;
}

void hide() {
    if (g_state.shown == -1) return;
    TTTOOLINFOA tool = tool_info();
    SendMessageA(g_state.tip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    g_state.shown = -1;
}

// Nothing when the pointer is not over the tree (or the tooltip on it).
std::optional<HoveredEntry> entry_under_pointer() {
    POINT at;
    GetCursorPos(&at);
    HWND under = WindowFromPoint(at);
    if (under != g_state.tree && under != g_state.tip) return std::nullopt;
    ScreenToClient(g_state.tree, &at);
    RECT client;
    GetClientRect(g_state.tree, &client);
    if (!PtInRect(&client, at)) return std::nullopt;
    return g_state.lookup(at);
}

void record_shown(const HoveredEntry& entry) {
    JsonFields fields;
    fields.number("entryId", entry.entryId).text("entry", entry.label.c_str()).text("text", entry.tooltip.c_str());
    transcript_record("tooltipShown", fields);
}

// A tracking tooltip stands where it is put, also past the screen's edge:
// one wider than the room right of the pointer moves left (one taller than
// the room below it, up), as the system's own tooltips do.
void keep_on_screen(POINT at) {
    RECT shown;
    RECT work;
    if (!GetWindowRect(g_state.tip, &shown) || !SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return;
    POINT moved = at;
    if (shown.right > work.right) moved.x = std::max(work.left, at.x - (shown.right - work.right));
    if (shown.bottom > work.bottom) moved.y = std::max(work.top, at.y - (shown.bottom - work.bottom));
    if (moved.x != at.x || moved.y != at.y)
        SendMessageA(g_state.tip, TTM_TRACKPOSITION, 0, MAKELPARAM(moved.x, moved.y));
}

// Shows the entry's tooltip below the pointer, as the system places its own.
void show(const HoveredEntry& entry) {
    g_state.text = entry.tooltip;
    TTTOOLINFOA tool = tool_info();
    tool.lpszText = g_state.text.data();
    SendMessageA(g_state.tip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
    POINT at;
    GetCursorPos(&at);
    at.y += GetSystemMetrics(SM_CYCURSOR) * 2 / 3;
    SendMessageA(g_state.tip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageA(g_state.tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    keep_on_screen(at);
    g_state.shown = entry.entryId;
    record_shown(entry);
}

UINT hover_delay() {
    UINT delay = 0;
    return SystemParametersInfoA(SPI_GETMOUSEHOVERTIME, 0, &delay, 0) && delay > 0 ? delay : 400;
}

void pointer_moved(HWND tree) {
    const HoveredEntry entry = entry_under_pointer().value_or(HoveredEntry{});
    if (entry.entryId == g_state.hovered) return;
    hide();
    g_state.hovered = entry.entryId;
    KillTimer(tree, kHoverTimer);
    if (entry.entryId != -1) SetTimer(tree, kHoverTimer, hover_delay(), nullptr);
}

void hover_elapsed(HWND tree) {
    KillTimer(tree, kHoverTimer);
    const HoveredEntry entry = entry_under_pointer().value_or(HoveredEntry{});
    if (entry.entryId == -1 || entry.entryId != g_state.hovered || entry.tooltip.empty()) return;
    show(entry);
}

LRESULT CALLBACK tree_proc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    switch (message) {
    case WM_MOUSEMOVE: pointer_moved(tree); break;
    case WM_TIMER:
        if (wParam == kHoverTimer) {
            hover_elapsed(tree);
            return 0;
        }
        if (wParam == kWatchTimer) {
            pointer_moved(tree);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
        // A click or a key starts something else; the tooltip steps aside
        // until the pointer rests on another row.
        hide();
        KillTimer(tree, kHoverTimer);
        break;
    }
    return DefSubclassProc(tree, message, wParam, lParam);
}

HWND create_tip(HWND tree) {
    HWND tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                               0, 0, GetParent(tree), nullptr, GetModuleHandleA(nullptr), nullptr);
    if (tip == nullptr) return nullptr;
    SendMessageA(tip, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font()), FALSE);
    // A maximum width is what lets the control break lines at all.
    SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, ui_scaled(kMaxWidthAt96));
    TTTOOLINFOA tool = tool_info();
    // Transparent: the pointer moving onto the tooltip still moves over the tree.
    tool.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
    tool.lpszText = const_cast<char*>("");
    SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    return tip;
}

}  // namespace

void entry_tooltip_attach(HWND tree, HoverLookup lookup) {
    g_state = {};
    g_state.tree = tree;
    g_state.lookup = lookup;
    g_state.tip = create_tip(tree);
    if (g_state.tip == nullptr) return;
    SetWindowSubclass(tree, tree_proc, kSubclassId, 0);
    SetTimer(tree, kWatchTimer, kWatchMs, nullptr);
}

void entry_tooltip_detach() {
    if (g_state.tree != nullptr) {
        KillTimer(g_state.tree, kWatchTimer);
        KillTimer(g_state.tree, kHoverTimer);
        RemoveWindowSubclass(g_state.tree, tree_proc, kSubclassId);
    }
    if (g_state.tip != nullptr) DestroyWindow(g_state.tip);
    g_state = {};
}

void entry_tooltip_refresh() {
    if (g_state.shown == -1) return;
    const HoveredEntry entry = entry_under_pointer().value_or(HoveredEntry{});
    if (entry.entryId != g_state.shown || entry.tooltip.empty()) {
        hide();
        return;
    }
    if (entry.tooltip != g_state.text) show(entry);
}

HWND entry_tooltip_window() { return g_state.tip; }
