// Which warnings a point shows and which of them raise a tray alert. Only
// real notices (`status` "Actual") of the severities the user chose count;
// a cancellation takes the notice it names away; an update keeps what was
// told of the notice it replaces and raises an alert only when its event or
// severity is higher; what has ended is gone. Pure: the worker keeps one
// PointWarnings per point it asks for.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skyvane/warnings/warning_answer.h"
#include "skyvane/warnings/warning_time.h"

// `alerts` in [skyvane]: "severe" (Extreme and Severe, the default),
// "moderate" (Moderate too) or "off" (nothing is asked).
enum class WarningsChoice { Severe, Moderate, Off };

const char* warnings_choice_text(WarningsChoice choice);

// The key's choice; the default for none or a text that names none.
WarningsChoice warnings_choice_of(const std::optional<std::string>& key);

// Whether a notice of `severity` is shown under `choice`.
bool shown_under(WarningsChoice choice, WarningSeverity severity);

// The rank of an event in the Weather Service's own order of hazards (0 is
// the most urgent, a Tsunami Warning); events it does not list come after
// every listed one.
int event_rank(std::string_view event);

// A warning the point shows.
struct ActiveWarning {
    std::string id;
    std::string event;
    WarningSeverity severity = WarningSeverity::Unknown;
    std::optional<WarningTime> until;  // `ends`, else `expires`; absent when neither reads
};

// Whether `a` is more urgent than `b`: its severity is higher, or, equal in
// severity, its event comes first in the hazards' order.
bool more_urgent(const ActiveWarning& a, const ActiveWarning& b);

class PointWarnings {
public:
    struct Outcome {
        std::vector<ActiveWarning> active;   // most urgent first
        std::optional<ActiveWarning> alert;  // the most urgent of those new to the plug-in
    };

    // The notices of an answer for the point, read at `now` (seconds since
    // 1970).
    Outcome take(const std::vector<WarningNotice>& notices, WarningsChoice choice, std::int64_t now);

    // What the last answer showed, less what has ended by `now`.
    std::vector<ActiveWarning> active(std::int64_t now) const;

    // How many notices are remembered as told (bounded).
    std::size_t told_count() const { return told_.size(); }

private:
    struct Told {
        std::string event;
        WarningSeverity severity = WarningSeverity::Unknown;
        std::int64_t keepUntil = 0;  // forgotten after this time
    };
    // The most urgent of the told notices among `ids`.
    std::optional<ActiveWarning> most_urgent_told(const std::vector<std::string>& ids) const;

    std::map<std::string, Told> told_;  // by notice id
    std::vector<ActiveWarning> active_;
};

// A told notice is kept this long after its end (or after it was last seen,
// when it names no end), so that an answer that briefly leaves it out does
// not raise its alert again.
constexpr std::int64_t kToldKeepSeconds = 6 * 3600;
constexpr std::size_t kMaxToldNotices = 256;
