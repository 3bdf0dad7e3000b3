// What a warning shows: the tray alert's text, the tooltip's lines above the
// conditions, and the line that tells of a failed warnings request. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skyvane/warnings/warning_rules.h"

// "Tornado Warning until 5:45 PM": the end in the local time the service
// wrote it in (the place's), with the weekday when it falls on another day
// there than `now` ("until Tue 6:00 AM"); the event alone when no end reads.
std::string warning_line(const ActiveWarning& warning, std::int64_t now);

// "Springfield, IL: Tornado Warning until 5:45 PM", in the host's alert
// markup ("&" as "&amp;", "<" as "&lt;").
std::string warning_alert_text(std::string_view place, const ActiveWarning& warning, std::int64_t now);

// The warnings' block of a tooltip: one line per warning, most urgent first,
// then `failure` when the last request failed (empty: none).
std::vector<std::string> warning_tooltip_lines(const std::vector<ActiveWarning>& active, std::string_view failure,
                                               std::int64_t now);

// `tooltip` with `lines` above its conditions: after its first line (the
// place) and the blank line that follows it, each line then a blank line;
// below the place when the tooltip holds nothing else. Unchanged without
// lines; cut to the host's 1023 bytes.
std::string tooltip_with_warnings(std::string_view tooltip, const std::vector<std::string>& lines);

// "Weather warnings not checked: <words>; next try at 10:42".
std::string warnings_failure_line(std::string_view words, std::string_view nextTry);
