// Reading the Weather Service's warnings answers and taking them for one
// point, answer after answer five minutes apart, as the worker does. The
// input is the answers' bodies separated by 0x1E; a first piece of one
// letter chooses the severities (s, m or o). The reading never fails hard
// and keeps its bounds; what a point shows is only real notices of the
// chosen severities, each once, most urgent first; its alert is one of them;
// the same answer again raises nothing; the texts fit the host's.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_input.h"
#include "skyvane/warnings/warning_answer.h"
#include "skyvane/warnings/warning_rules.h"
#include "skyvane/warnings/warning_text.h"

namespace {

constexpr std::int64_t kStart = 1'799'013'600;  // 2027-01-03 22:00 UTC

void check_answer(const WarningsAnswer& answer) {
    FUZZ_CHECK(answer.notices.size() <= kMaxWarningNotices);
    for (const WarningNotice& n : answer.notices) {
        FUZZ_CHECK(!n.id.empty());
        for (const std::string* text :
             {&n.id, &n.event, &n.headline, &n.urgency, &n.effective, &n.expires, &n.ends, &n.status, &n.messageType})
            FUZZ_CHECK(text->size() <= kMaxWarningText);
        FUZZ_CHECK(n.references.size() <= kMaxWarningReferences);
    }
    if (answer.kind != WarningsAnswer::Kind::Notices) FUZZ_CHECK(!answer.reason.empty() && answer.notices.empty());
}

void check_outcome(const WarningsAnswer& answer, const PointWarnings::Outcome& outcome, WarningsChoice choice,
                   std::int64_t now) {
    std::set<std::string> ids;
    for (std::size_t i = 0; i < outcome.active.size(); ++i) {
        const ActiveWarning& w = outcome.active[i];
        FUZZ_CHECK(ids.insert(w.id).second);
        FUZZ_CHECK(shown_under(choice, w.severity));
        FUZZ_CHECK(!w.until || w.until->utcSeconds > now);
        FUZZ_CHECK(std::any_of(answer.notices.begin(), answer.notices.end(), [&](const WarningNotice& n) {
            return n.id == w.id && n.status == "Actual" && (n.messageType == "Alert" || n.messageType == "Update");
        }));
        if (i > 0) FUZZ_CHECK(!more_urgent(w, outcome.active[i - 1]));
    }
    if (outcome.alert) FUZZ_CHECK(ids.count(outcome.alert->id) != 0);
    const std::string tooltip =
        tooltip_with_warnings("Springfield, IL\r\n\r\nTemp: 72F", warning_tooltip_lines(outcome.active, "", now));
    FUZZ_CHECK(tooltip.size() <= 1023);
    FUZZ_CHECK(tooltip.rfind("Springfield, IL", 0) == 0);
    if (outcome.alert)
        FUZZ_CHECK(warning_alert_text("Springfield, IL", *outcome.alert, now).find('<') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> pieces = split_at_cuts(input_text(data, size));
    WarningsChoice choice = WarningsChoice::Severe;
    if (pieces.size() > 1 && pieces[0].size() == 1) {
        choice = pieces[0] == "m" ? WarningsChoice::Moderate : pieces[0] == "o" ? WarningsChoice::Off : choice;
        pieces.erase(pieces.begin());
    }
    PointWarnings point;
    std::int64_t now = kStart;
    for (std::string_view body : pieces) {
        const WarningsAnswer answer = read_warnings_answer(body);
        check_answer(answer);
        const PointWarnings::Outcome outcome = point.take(answer.notices, choice, now);
        check_outcome(answer, outcome, choice, now);
        FUZZ_CHECK(point.told_count() <= kMaxToldNotices);
        // The same answer a moment later: nothing new.
        const PointWarnings::Outcome again = point.take(answer.notices, choice, now + 1);
        FUZZ_CHECK(!again.alert);
        now += 300;
    }
    return 0;
}
