// The entries' tooltips as a person sees them: resting the pointer on an
// entry's row of the tree shows its tooltip, lines as the plug-in wrote
// them, after the system's hover delay; moving off the row or pressing a
// button hides it. A tooltip control of the host's own, since the tree's
// info tips are not shown everywhere (Wine's tree view has none). Each time
// one appears, a `tooltipShown` line says what it shows for which entry.
#pragma once

#include <windows.h>

#include <string>

// What the tree's row under a point (in the tree's client area) shows.
struct HoveredEntry {
    int entryId = -1;  // -1: no entry's row
    std::string label;
    std::string tooltip;
};
using HoverLookup = HoveredEntry (*)(POINT client);

// Follows the pointer over the tree (host thread).
void entry_tooltip_attach(HWND tree, HoverLookup lookup);
void entry_tooltip_detach();

// The model changed: a shown tooltip takes its entry's new text, or goes
// with its entry.
void entry_tooltip_refresh();

// The tooltip window, for acting on it as a person would; null before the
// tree has one.
HWND entry_tooltip_window();
