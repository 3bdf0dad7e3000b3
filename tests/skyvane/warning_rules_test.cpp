/*
 * Checks the rules that turn successive answers for one point into the warnings to list and at
 * most one alert. PointWarnings carries state between calls of take: what is active and which
 * notices have been told. Most tests therefore feed one object several answers at rising times and
 * compare the outcomes. The smaller functions, which read the user's choice, filter by severity
 * and rank events, are checked on their own first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skyvane/warnings/warning_rules.h"

namespace {

// 2027-01-03 22:00 UTC: 4:00 PM in Springfield (CST, -06:00).
constexpr std::int64_t kNow = 1'799'013'600;

// By default the notice ends at 5:45 PM CST, 1 hour 45 minutes after kNow, so it is in force at
// the start of a test. `ends` fills `expires` too; a test that needs them to differ sets them
// afterwards.
WarningNotice notice(std::string id, std::string event, WarningSeverity severity, std::string messageType = "Alert",
                     std::vector<std::string> references = {}, std::string ends = "2027-01-03T17:45:00-06:00") {
    WarningNotice n;
    n.id = std::move(id);
    n.event = std::move(event);
    n.severity = severity;
    n.status = "Actual";
    n.messageType = std::move(messageType);
    n.references = std::move(references);
    n.expires = ends;
    n.ends = ends;
    return n;
}

// Keeps the order of the list, so comparing ids checks the sorting as well as the membership.
std::vector<std::string> ids(const std::vector<ActiveWarning>& active) {
    std::vector<std::string> result;
    for (const ActiveWarning& w : active) result.push_back(w.id);
    return result;
}

// The thunderstorm and the flood share a severity on purpose: only the rank of their events can
// put one before the other.
const WarningNotice kTornado = notice("t1", "Tornado Warning", WarningSeverity::Extreme);
const WarningNotice kThunder = notice("s1", "Severe Thunderstorm Warning", WarningSeverity::Severe);
const WarningNotice kFlood = notice("f1", "Flood Warning", WarningSeverity::Severe);
const WarningNotice kAdvisory = notice("w1", "Wind Advisory", WarningSeverity::Moderate);
const WarningNotice kMinor = notice("m1", "Special Weather Statement", WarningSeverity::Minor);

}  // namespace

TEST(WarningRules, TheChoiceFromTheKey) {
    EXPECT_EQ(warnings_choice_of(std::nullopt), WarningsChoice::Severe);
    EXPECT_EQ(warnings_choice_of("severe"), WarningsChoice::Severe);
    EXPECT_EQ(warnings_choice_of("moderate"), WarningsChoice::Moderate);
    EXPECT_EQ(warnings_choice_of("off"), WarningsChoice::Off);
    // The match is case-sensitive, and an unknown text falls back to Severe, so a mistyped value
    // does not switch the warnings off.
    EXPECT_EQ(warnings_choice_of("Off"), WarningsChoice::Severe);
    EXPECT_EQ(warnings_choice_of(""), WarningsChoice::Severe);
    // Each choice must survive being written as text and read back.
    for (WarningsChoice c : {WarningsChoice::Severe, WarningsChoice::Moderate, WarningsChoice::Off})
        EXPECT_EQ(warnings_choice_of(warnings_choice_text(c)), c);
}

TEST(WarningRules, SeveritiesShownUnderEachChoice) {
    struct Case {
        WarningSeverity severity;
        bool severe, moderate;
    };
    const Case cases[] = {
        {WarningSeverity::Extreme, true, true},   {WarningSeverity::Severe, true, true},
        {WarningSeverity::Moderate, false, true}, {WarningSeverity::Minor, false, false},
        {WarningSeverity::Unknown, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_under(WarningsChoice::Severe, c.severity), c.severe);
        EXPECT_EQ(shown_under(WarningsChoice::Moderate, c.severity), c.moderate);
        // Off hides even Extreme.
        EXPECT_FALSE(shown_under(WarningsChoice::Off, c.severity));
    }
}

// A lower rank is more urgent. Events missing from the order share one rank behind the listed
// ones, so they tie with each other.
TEST(WarningRules, TheHazardsOrder) {
    EXPECT_LT(event_rank("Tornado Warning"), event_rank("Severe Thunderstorm Warning"));
    EXPECT_LT(event_rank("Severe Thunderstorm Warning"), event_rank("Flash Flood Warning"));
    EXPECT_LT(event_rank("Winter Storm Warning"), event_rank("Tornado Watch"));
    EXPECT_LT(event_rank("Special Weather Statement"), event_rank("Made-up Warning"));
    EXPECT_EQ(event_rank("Made-up Warning"), event_rank("Another"));
}

TEST(WarningRules, ANewWarningRaisesOneAlertAndIsListed) {
    PointWarnings point;
    const PointWarnings::Outcome first = point.take({kTornado}, WarningsChoice::Severe, kNow);
    EXPECT_EQ(ids(first.active), std::vector<std::string>{"t1"});
    ASSERT_TRUE(first.alert);
    EXPECT_EQ(first.alert->id, "t1");
    ASSERT_TRUE(first.alert->until);
    // The hour is the one in the notice's own offset: 17:45 at -06:00 gives 17, not the 23 of UTC.
    EXPECT_EQ(first.alert->until->hour, 17);
    // The same warning in the next answer raises nothing.
    const PointWarnings::Outcome second = point.take({kTornado}, WarningsChoice::Severe, kNow + 300);
    EXPECT_EQ(ids(second.active), std::vector<std::string>{"t1"});
    EXPECT_FALSE(second.alert);
}

TEST(WarningRules, SeveralWarningsOneAlertForTheMostSevereAllListedMostUrgentFirst) {
    PointWarnings point;
    // Handed over in the reverse of the expected order, so the input order cannot pass for
    // sorting. Extreme puts t1 first; s1 and f1 tie on severity and are split by event rank.
    const PointWarnings::Outcome outcome = point.take({kFlood, kThunder, kTornado}, WarningsChoice::Severe, kNow);
    EXPECT_EQ(ids(outcome.active), (std::vector<std::string>{"t1", "s1", "f1"}));
    ASSERT_TRUE(outcome.alert);
    EXPECT_EQ(outcome.alert->id, "t1");
    // Of equal severity, the event first in the hazards' order.
    PointWarnings other;
    EXPECT_EQ(other.take({kFlood, kThunder}, WarningsChoice::Severe, kNow).alert->id, "s1");
}

TEST(WarningRules, OnlyActualNoticesOfTheChosenSeverities) {
    WarningNotice test = kTornado;
    test.status = "Test";
    WarningNotice exercise = kThunder;
    exercise.status = "Exercise";
    PointWarnings point;
    EXPECT_EQ(ids(point.take({test, exercise, kAdvisory, kMinor}, WarningsChoice::Severe, kNow).active),
              std::vector<std::string>{});
    // The same object already met the advisory under Severe, where it was not shown. It must still
    // alert now, so a notice hidden by the choice does not count as told.
    const PointWarnings::Outcome moderate = point.take({test, kAdvisory, kMinor}, WarningsChoice::Moderate, kNow);
    EXPECT_EQ(ids(moderate.active), std::vector<std::string>{"w1"});
    EXPECT_EQ(moderate.alert->id, "w1");
}

TEST(WarningRules, AnUpdateRaisesNothingUnlessItsEventOrSeverityIsHigher) {
    struct Case {
        const char* name;
        WarningNotice update;
        bool alerts;
    };
    // Each update is weighed against s1, the notice it refers to: a rise in severity or in event
    // rank alerts again, while an equal or lower one only replaces it in the list.
    const Case cases[] = {
        {"same event and severity",
         notice("s2", "Severe Thunderstorm Warning", WarningSeverity::Severe, "Update", {"s1"}), false},
        {"lower severity", notice("s2", "Severe Thunderstorm Warning", WarningSeverity::Moderate, "Update", {"s1"}),
         false},
        {"higher severity", notice("s2", "Severe Thunderstorm Warning", WarningSeverity::Extreme, "Update", {"s1"}),
         true},
        {"higher event", notice("s2", "Tornado Warning", WarningSeverity::Severe, "Update", {"s1"}), true},
        {"lower event", notice("s2", "Flood Warning", WarningSeverity::Severe, "Update", {"s1"}), false},
        // An update of a notice never told is new to the plug-in.
        {"of an unknown notice", notice("s2", "Severe Thunderstorm Warning", WarningSeverity::Severe, "Update", {"zz"}),
         true},
    };
    for (const Case& c : cases) {
        PointWarnings point;
        // Moderate is chosen so that the update lowered to Moderate severity is still listed;
        // under Severe it would be filtered out and the check of the ids would fail.
        point.take({kThunder}, WarningsChoice::Moderate, kNow);
        const PointWarnings::Outcome outcome = point.take({c.update}, WarningsChoice::Moderate, kNow + 300);
        EXPECT_EQ(ids(outcome.active), std::vector<std::string>{"s2"}) << c.name;
        EXPECT_EQ(outcome.alert.has_value(), c.alerts) << c.name;
        // And the update, once told, raises nothing again.
        EXPECT_FALSE(point.take({c.update}, WarningsChoice::Moderate, kNow + 600).alert) << c.name;
    }
}

TEST(WarningRules, AnUpdateListedBesideWhatItReplacesShowsAlone) {
    PointWarnings point;
    point.take({kThunder}, WarningsChoice::Severe, kNow);
    const WarningNotice update = notice("s2", "Severe Thunderstorm Warning", WarningSeverity::Severe, "Update", {"s1"});
    // The old notice is still in the answer, but the update's reference to s1 removes it. As s1
    // was told and nothing rose, the change is silent.
    const PointWarnings::Outcome outcome = point.take({kThunder, update}, WarningsChoice::Severe, kNow + 300);
    EXPECT_EQ(ids(outcome.active), std::vector<std::string>{"s2"});
    EXPECT_FALSE(outcome.alert);
}

TEST(WarningRules, ACancellationOrAnEndTakesTheWarningAway) {
    PointWarnings point;
    point.take({kTornado, kThunder}, WarningsChoice::Severe, kNow);
    // The cancellation has its own id and names t1 in its references. Neither may be listed
    // afterwards, though t1 is still in the answer.
    const WarningNotice cancel = notice("t2", "Tornado Warning", WarningSeverity::Extreme, "Cancel", {"t1"});
    const PointWarnings::Outcome cancelled =
        point.take({kTornado, cancel, kThunder}, WarningsChoice::Severe, kNow + 300);
    EXPECT_EQ(ids(cancelled.active), std::vector<std::string>{"s1"});
    EXPECT_FALSE(cancelled.alert);
    // 5:45 PM CST has passed: listed or not, the warning is gone.
    const std::int64_t after = kNow + 106 * 60;
    // `active` applies the time to what the last take kept, so warnings run out between answers as
    // well.
    EXPECT_EQ(ids(point.active(kNow + 300)), std::vector<std::string>{"s1"});
    EXPECT_EQ(ids(point.active(after)), std::vector<std::string>{});
    EXPECT_EQ(ids(point.take({kThunder}, WarningsChoice::Severe, after).active), std::vector<std::string>{});
}

TEST(WarningRules, NoEndReadableKeepsTheWarningWhileListed) {
    // `ends` is empty and `expires` is no date, so there is no end to compare with the time: the
    // warning is listed with `until` unset.
    WarningNotice open = notice("x1", "Tornado Warning", WarningSeverity::Extreme, "Alert", {}, "");
    open.expires = "soon";
    PointWarnings point;
    const PointWarnings::Outcome outcome = point.take({open}, WarningsChoice::Severe, kNow);
    ASSERT_EQ(outcome.active.size(), 1u);
    EXPECT_FALSE(outcome.active[0].until);
    // `expires` when there is no `ends`.
    WarningNotice expiresOnly = notice("x2", "Flood Warning", WarningSeverity::Severe);
    expiresOnly.ends = "";
    expiresOnly.expires = "2027-01-03T19:00:00-06:00";
    // With `ends` empty the hour comes from `expires`, 19:00. `at` throws on an empty list, where
    // plain indexing would be undefined.
    EXPECT_EQ(point.take({expiresOnly}, WarningsChoice::Severe, kNow).active.at(0).until->hour, 19);
}

TEST(WarningRules, AWarningLeftOutForAnAnswerIsNotAlertedAgain) {
    PointWarnings point;
    point.take({kTornado}, WarningsChoice::Severe, kNow);
    // An empty answer drops the warning from the list but not from what was told, so its return
    // five minutes later stays silent.
    point.take({}, WarningsChoice::Severe, kNow + 300);
    EXPECT_FALSE(point.take({kTornado}, WarningsChoice::Severe, kNow + 600).alert);
}

TEST(WarningRules, WhatIsRememberedIsBounded) {
    PointWarnings point;
    // Ten rounds of 64 new ids make 640 notices, none a repeat, so the record of what was told
    // would keep growing without a bound.
    for (int round = 0; round < 10; ++round) {
        std::vector<WarningNotice> many;
        for (int i = 0; i < 64; ++i)
            many.push_back(notice("n" + std::to_string(round) + "-" + std::to_string(i), "Flood Warning",
                                  WarningSeverity::Severe));
        point.take(many, WarningsChoice::Severe, kNow + round);
    }
    EXPECT_LE(point.told_count(), kMaxToldNotices);
    // And it is forgotten once its end is long past.
    point.take({}, WarningsChoice::Severe, kNow + 2 * 86400);
    EXPECT_EQ(point.told_count(), 0u);
}
