/*
 * Places one window next to another and breaks text into lines, keeping no state between calls.
 * wrap_words cuts the text at line feeds and passes each paragraph to wrap_paragraph, which fills
 * lines greedily by the caller's measure. Pieces stay views into the caller's text until a
 * finished line is copied into the result.
 */
#include "windows/window_layout.h"

#include <algorithm>

Spot window_beside(Box work, Box main, int width, int height, int gap) {
    int x = 0;
    if (main.left - gap - width >= work.left) {
        x = main.left - gap - width;
    } else if (main.right + gap + width <= work.right) {
        x = main.right + gap;
    } else {
        // Neither side has room: the side with more of it, against the edge.
        x = main.left - work.left >= work.right - main.right ? work.left : work.right - width;
    }
    // The outer max wins when the window is larger than the work area, so its top left corner
    // stays visible.
    x = std::max(work.left, std::min(x, work.right - width));
    const int y = std::max(work.top, std::min(main.top, work.bottom - height));
    return {x, y};
}

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// One paragraph (no line breaks of its own) into lines.
void wrap_paragraph(std::string_view paragraph, int width, const std::function<int(std::string_view)>& measure,
                    std::vector<std::string>& lines) {
    std::string_view rest = trimmed(paragraph);
    if (rest.empty()) {
        // A blank paragraph still yields a line, so empty lines in the text survive.
        lines.emplace_back();
        return;
    }
    while (!rest.empty()) {
        // The longest run of whole words that fits; at least one word.
        std::size_t end = rest.find(' ');
        if (end == std::string_view::npos) end = rest.size();
        for (;;) {
            if (end == rest.size()) break;
            // `rest` is trimmed, so a word always follows the blanks at `end`.
            std::size_t next = rest.find(' ', rest.find_first_not_of(' ', end));
            if (next == std::string_view::npos) next = rest.size();
            if (measure(trimmed(rest.substr(0, next))) > width) break;
            end = next;
        }
        lines.emplace_back(trimmed(rest.substr(0, end)));
        rest = trimmed(rest.substr(end));
    }
}

}  // namespace

std::vector<std::string> wrap_words(std::string_view text, int width,
                                    const std::function<int(std::string_view)>& measure) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        std::string_view paragraph =
            text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (!paragraph.empty() && paragraph.back() == '\r') paragraph.remove_suffix(1);
        wrap_paragraph(paragraph, width, measure, lines);
        if (end == std::string_view::npos) break;
        // After a final line feed this equals the text's size, giving one last empty line.
        start = end + 1;
    }
    return lines;
}
