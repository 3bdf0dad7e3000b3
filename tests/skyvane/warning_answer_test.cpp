/*
 * Checks how the text of a weather service answer becomes a list of notices, a stated problem or
 * an unreadable result. The helpers build a realistic answer from the inside out: a string of
 * properties goes into a feature, and features go into a collection, which read_warnings_answer
 * then takes as one string. Tests of bad input mix broken parts with a good feature or pass a bare
 * body, and look at the kind, the notices and the reason that come back.
 */
#include <gtest/gtest.h>

#include <string>

#include "skyvane/warnings/warning_answer.h"

namespace {

// A feature as the service writes one, its geometry a polygon and its
// properties those the plug-in reads among others it does not.
std::string feature(const std::string& properties) {
    // The fixed part ends in a comma, so `properties` must hold at least one member, without
    // braces or a trailing comma. The feature has an id of its own outside the properties, which
    // lets the tests tell the two apart.
    return R"({"id":"https://api.weather.gov/alerts/urn:oid:1","type":"Feature",)"
           R"("geometry":{"type":"Polygon","coordinates":[[[-89.7,39.7],[-89.5,39.7],[-89.5,39.9],[-89.7,39.7]]]},)"
           R"("properties":{"@type":"wx:Alert","areaDesc":"Sangamon, IL","geocode":{"SAME":["017167"],"UGC":["ILC167"]},)" +
           properties + "}}";
}

// Several features must already be joined by commas. An empty string gives a valid empty list.
std::string collection(const std::string& features) {
    return R"({"@context":["https://geojson.org/geojson-ld/geojson-context.jsonld",{"@version":"1.1"}],)"
           R"("type":"FeatureCollection","features":[)" +
           features +
           R"(],"title":"Current watches, warnings, and advisories for 39.8 N, 89.6495 W",)"
           R"("updated":"2027-01-03T23:03:00+00:00"})";
}

const char* kTornado =
    R"("id":"urn:oid:2.49.0.1.840.0.aaa.001.1","event":"Tornado Warning",)"
    R"("headline":"Tornado Warning issued January 3 at 5:02PM CST until January 3 at 5:45PM CST by NWS Lincoln IL",)"
    R"("severity":"Extreme","urgency":"Immediate","effective":"2027-01-03T17:02:00-06:00",)"
    R"("expires":"2027-01-03T17:45:00-06:00","ends":"2027-01-03T17:45:00-06:00","status":"Actual",)"
    R"("messageType":"Alert","references":[])";

}  // namespace

TEST(WarningAnswer, ReadsTheFieldsOfEachFeature) {
    const WarningsAnswer answer = read_warnings_answer(collection(feature(kTornado)));
    // Stops here on a failure, since indexing an empty list below would be undefined.
    ASSERT_EQ(answer.kind, WarningsAnswer::Kind::Notices);
    ASSERT_EQ(answer.notices.size(), 1u);
    const WarningNotice& n = answer.notices[0];
    // This is the id from the properties, not the feature's outer one, which is a web address.
    EXPECT_EQ(n.id, "urn:oid:2.49.0.1.840.0.aaa.001.1");
    EXPECT_EQ(n.event, "Tornado Warning");
    EXPECT_EQ(n.headline.substr(0, 24), "Tornado Warning issued J");
    EXPECT_EQ(n.severity, WarningSeverity::Extreme);
    EXPECT_EQ(n.urgency, "Immediate");
    EXPECT_EQ(n.effective, "2027-01-03T17:02:00-06:00");
    EXPECT_EQ(n.expires, "2027-01-03T17:45:00-06:00");
    EXPECT_EQ(n.ends, "2027-01-03T17:45:00-06:00");
    EXPECT_EQ(n.status, "Actual");
    EXPECT_EQ(n.messageType, "Alert");
    EXPECT_TRUE(n.references.empty());
}

TEST(WarningAnswer, NoFeaturesIsNoWarning) {
    const WarningsAnswer answer = read_warnings_answer(collection(""));
    // An empty list is a proper answer, distinct from an unreadable one: it says that nothing is
    // in force.
    EXPECT_EQ(answer.kind, WarningsAnswer::Kind::Notices);
    EXPECT_TRUE(answer.notices.empty());
}

TEST(WarningAnswer, ReferencesAndNullFields) {
    // Null texts read as empty and a null severity as Unknown, yet the notice is kept because it
    // has an id. Of the three references only the first gives a usable `identifier`; the null one
    // and the number 5 are dropped without losing the rest.
    const WarningsAnswer answer = read_warnings_answer(collection(
        feature(R"("id":"urn:oid:2","event":null,"headline":null,"severity":null,"urgency":null,"effective":null,)"
                R"("expires":null,"ends":null,"status":"Actual","messageType":"Update",)"
                R"("references":[{"@id":"https://api.weather.gov/alerts/urn:oid:1","identifier":"urn:oid:1",)"
                R"("sender":"w-nws.webmaster@noaa.gov","sent":"2027-01-03T17:02:00-06:00"},{"identifier":null},5])")));
    ASSERT_EQ(answer.notices.size(), 1u);
    const WarningNotice& n = answer.notices[0];
    EXPECT_EQ(n.event, "");
    EXPECT_EQ(n.severity, WarningSeverity::Unknown);
    EXPECT_EQ(n.expires, "");
    EXPECT_EQ(n.references, std::vector<std::string>{"urn:oid:1"});
}

TEST(WarningAnswer, AFeatureWithoutIdOrPropertiesIsLeftOut) {
    // Four elements must drop out: a null id, properties without an id (the outer id does not
    // stand in for it), null properties, and a bare number. The good feature comes last, so
    // reading has to go on past each of them.
    const std::string features = feature(R"("id":null,"event":"Flood Warning")") + "," + feature(R"("event":"X")") +
                                 R"(,{"type":"Feature","properties":null},7,)" + feature(kTornado);
    const WarningsAnswer answer = read_warnings_answer(collection(features));
    ASSERT_EQ(answer.notices.size(), 1u);
    EXPECT_EQ(answer.notices[0].event, "Tornado Warning");
}

TEST(WarningAnswer, TextsInWindows1252WithinTheirBound) {
    const std::string longText(1000, 'x');
    const WarningsAnswer answer = read_warnings_answer(collection(
        feature(R"("id":"a","event":"Avis de temp\u00eate \u2013 \u00e9t\u00e9\n","headline":")" + longText + "\"")));
    ASSERT_EQ(answer.notices.size(), 1u);
    EXPECT_EQ(answer.notices[0].event, "Avis de temp\xEAte ? \xE9t\xE9 ");
    // The headline of 1000 characters is cut to exactly the bound, not rejected.
    EXPECT_EQ(answer.notices[0].headline.size(), kMaxWarningText);
}

TEST(WarningAnswer, AtMostTheBoundOfNotices) {
    std::string features;
    // Ten more than the bound, each well formed and with its own id, so that nothing but the bound
    // can leave any out.
    for (std::size_t i = 0; i < kMaxWarningNotices + 10; ++i) {
        if (i != 0) features += ",";
        features += feature(R"("id":"n)" + std::to_string(i) + "\"");
    }
    EXPECT_EQ(read_warnings_answer(collection(features)).notices.size(), kMaxWarningNotices);
}

TEST(WarningAnswer, ProblemsAndUnreadableAnswers) {
    struct Case {
        std::string body;
        WarningsAnswer::Kind kind;
        std::string reason;
    };
    // A problem's reason is its `detail`, else its `title`, else a fixed text. Valid JSON is not
    // enough for a list: a missing `features`, an object in its place and a bare array all count
    // as unreadable. The NUL is appended as a character because a string built from a literal
    // would end before it; the rest of that body would read as an empty list.
    const Case cases[] = {
        {R"({"correlationId":"3b2f","title":"Invalid Parameter","type":"https://api.weather.gov/problems/InvalidParameter",)"
         R"("status":400,"detail":"Parameter \"point\" is invalid: '91.0000,-89.6495' does not appear to be a valid coordinate",)"
         R"("instance":"https://api.weather.gov/requests/3b2f"})",
         WarningsAnswer::Kind::Problem,
         "Parameter \"point\" is invalid: '91.0000,-89.6495' does not appear to be a valid coordinate"},
        {R"({"title":"Unexpected Problem","status":500})", WarningsAnswer::Kind::Problem, "Unexpected Problem"},
        {R"({"status":503})", WarningsAnswer::Kind::Problem, "no reason given"},
        {"<html>Service Unavailable</html>", WarningsAnswer::Kind::Unreadable, "the answer is not JSON"},
        {"", WarningsAnswer::Kind::Unreadable, "the answer is not JSON"},
        {R"({"type":"FeatureCollection"})", WarningsAnswer::Kind::Unreadable, "the answer holds no list of warnings"},
        {R"({"type":"FeatureCollection","features":{}})", WarningsAnswer::Kind::Unreadable,
         "the answer holds no list of warnings"},
        {"[]", WarningsAnswer::Kind::Unreadable, "the answer holds no list of warnings"},
        {std::string(R"({"features":[]})") + '\0', WarningsAnswer::Kind::Unreadable, "the answer holds a NUL byte"},
    };
    for (const Case& c : cases) {
        const WarningsAnswer answer = read_warnings_answer(c.body);
        EXPECT_EQ(answer.kind, c.kind) << c.body;
        EXPECT_EQ(answer.reason, c.reason) << c.body;
    }
}

TEST(WarningAnswer, ADeepAnswerIsReadWithoutItsDepth) {
    // The 100000 nested arrays sit in a member the reader has no use for, after the features. A
    // reader that called itself once per level could run out of stack here; this one must pass
    // over them and still return the tornado notice.
    std::string deep = R"({"type":"FeatureCollection","features":[)" + feature(kTornado) + R"(],"x":)";
    for (int i = 0; i < 100000; ++i) deep += '[';
    for (int i = 0; i < 100000; ++i) deep += ']';
    deep += '}';
    const WarningsAnswer answer = read_warnings_answer(deep);
    EXPECT_EQ(answer.kind, WarningsAnswer::Kind::Notices);
    EXPECT_EQ(answer.notices.size(), 1u);
}
