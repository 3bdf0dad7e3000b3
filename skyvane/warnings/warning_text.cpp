/*
 * Turns active warnings into the texts shown for them. warning_line words a single warning, and
 * both the alert and the tooltip lines are built on it; the alert alone is escaped for markup. The
 * tooltip is made in two steps: warning_tooltip_lines gathers the lines, then
 * tooltip_with_warnings sets them into the finished tooltip text.
 */
#include "skyvane/warnings/warning_text.h"

namespace {

constexpr std::size_t kMaxTooltip = 1023;

std::string escaped_markup(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else
            escaped += c;
    }
    return escaped;
}

}  // namespace

std::string warning_line(const ActiveWarning& warning, std::int64_t now) {
    if (!warning.until) return warning.event;
    const WarningTime& until = *warning.until;
    // Today there, in the offset the service wrote the end in.
    const std::int64_t localNow = now + until.offsetSeconds;
    // Integer division rounds toward zero, so a negative time is shifted first to round down: -1
    // gives -86400 / 86400 = -1, the day before 1970-01-01, where plain division would give day 0.
    const std::int64_t today = localNow >= 0 ? localNow / 86400 : (localNow - 86399) / 86400;
    std::string line = warning.event + " until ";
    if (days_from_civil(until.year, until.month, until.day) != today)
        line += std::string(weekday_name(until.year, until.month, until.day)) + " ";
    return line + clock_12h(until.hour, until.minute);
}

std::string warning_alert_text(std::string_view place, const ActiveWarning& warning, std::int64_t now) {
    // Escaping runs on the joined text, so markup characters in the place are covered as well as
    // those in the event.
    return escaped_markup(std::string(place) + ": " + warning_line(warning, now));
}

std::vector<std::string> warning_tooltip_lines(const std::vector<ActiveWarning>& active, std::string_view failure,
                                               std::int64_t now) {
    std::vector<std::string> lines;
    for (const ActiveWarning& w : active) lines.push_back(warning_line(w, now));
    if (!failure.empty()) lines.emplace_back(failure);
    return lines;
}

std::string tooltip_with_warnings(std::string_view tooltip, const std::vector<std::string>& lines) {
    if (lines.empty()) return std::string(tooltip.substr(0, kMaxTooltip));
    std::string block;
    for (const std::string& line : lines) block += line + "\r\n";
    std::string shown;
    const std::size_t placeEnd = tooltip.find("\r\n\r\n");
    if (placeEnd == std::string_view::npos) {
        shown = std::string(tooltip) + "\r\n\r\n" + block;
        shown.resize(shown.size() - 2);  // nothing follows the last line
    } else {
        // The four bytes of the first blank line stay with the place. The block's last line
        // already ends in a line break, so one more makes the blank line before the conditions.
        shown =
            std::string(tooltip.substr(0, placeEnd + 4)) + block + "\r\n" + std::string(tooltip.substr(placeEnd + 4));
    }
    // The cut takes bytes from the end, so the conditions are lost before the warnings are.
    if (shown.size() > kMaxTooltip) shown.resize(kMaxTooltip);
    return shown;
}

std::string warnings_failure_line(std::string_view words, std::string_view nextTry) {
    return "Weather warnings not checked: " + std::string(words) + "; next try at " + std::string(nextTry);
}
