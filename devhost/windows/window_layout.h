// Arithmetic of the host's own windows, apart from the drawing: where the
// preferences window stands beside the main window, and how the alert's
// link text falls into lines. Pure.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Box {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Spot {
    int x, y;
};

// The top left corner of a window of `width` by `height` placed beside
// `main` inside `work`, `gap` apart: on the left of it where it fits there,
// else on its right, else as far from it as the work area lets, so that as
// little of the main window is covered as can be. Top-aligned with it and
// kept inside the work area.
Spot window_beside(Box work, Box main, int width, int height, int gap);

// The text in lines no wider than `width`, broken at blanks, as `measure`
// gives a piece's width; its own line breaks (LF, CR LF) always break. A
// word wider than the whole width stands on a line of its own. A line keeps
// no blanks at its ends, so that what is underlined is the text itself.
std::vector<std::string> wrap_words(std::string_view text, int width,
                                    const std::function<int(std::string_view)>& measure);
