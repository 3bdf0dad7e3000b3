/*
 * Runs check_zipcode_entry over a table of typed texts for both weather sources and checks either
 * the zipcode accepted or the exact words of the refusal. Open-Meteo needs a zipcode that the
 * built-in table knows, while the weather service takes any text that begins with a non-zero
 * number.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "skyvane/prefs/zipcode_entry.h"

namespace {

// One of the last two texts is empty in each case. Neither may be null, because the loop reads the
// first character of the refusal.
struct EntryCase {
    const char* text;
    WeatherSource source;
    const char* zipcode;  // what is watched, when accepted
    const char* refusal;  // the box's words, when refused
};

constexpr WeatherSource kMeteo = WeatherSource::OpenMeteo;
constexpr WeatherSource kService = WeatherSource::Service;

const char kEmpty[] = "Error: You must enter a zipcode!";
const char kInvalid[] = "Error: You must enter a valid zipcode!";
const char kListed[] = "Error: This zipcode is already listed!";

// 62701 is watched already.
const EntryCase kCases[] = {
    // Open-Meteo: blanks around the text dropped, then five digits the table holds.
    {"84048", kMeteo, "84048", ""},
    {" 00601\t", kMeteo, "00601", ""},
    {"96910 ", kMeteo, "96910", ""},
    {"", kMeteo, "", kEmpty},
    {"   ", kMeteo, "", kEmpty},
    {"abc", kMeteo, "", kInvalid},
    {"00000", kMeteo, "", kInvalid},
    {"1234", kMeteo, "", "There is no US zipcode 1234."},
    {"123456", kMeteo, "", "There is no US zipcode 123456."},
    {"6270 1", kMeteo, "", "There is no US zipcode 6270 1."},
    {"12abc", kMeteo, "", "There is no US zipcode 12abc."},
    {"99999", kMeteo, "", "There is no US zipcode 99999."},
    {" 09001 ", kMeteo, "", "09001 is a military mail code, not a place: it has no weather."},
    {"96201", kMeteo, "", "96201 is a military mail code, not a place: it has no weather."},
    {"34035", kMeteo, "", "34035 is a military mail code, not a place: it has no weather."},
    {" 62701", kMeteo, "", kListed},
    {"62701\t", kMeteo, "", kListed},
    // The weather service: any text that begins with a non-zero number, whole.
    {"12abc", kService, "12abc", ""},
    {" 62701", kService, " 62701", ""},
    {"1234", kService, "1234", ""},
    {"09001", kService, "09001", ""},
    {"", kService, "", kEmpty},
    {"   ", kService, "", kInvalid},
    {"0", kService, "", kInvalid},
    {"62701", kService, "", kListed},
};

}  // namespace

TEST(ZipcodeEntry, EachSourcesRule) {
    // The one listed entry shows where blanks matter: " 62701" is trimmed for Open-Meteo and so
    // found as listed, but kept whole for the service, where it is a different text and is
    // accepted.
    const std::set<std::string> listed = {"62701"};
    for (const EntryCase& c : kCases) {
        // The quotes make leading and trailing blanks visible when a case fails.
        SCOPED_TRACE(std::string("'") + c.text + "' for " + source_text(c.source));
        const ZipcodeEntryVerdict verdict =
            check_zipcode_entry(c.text, c.source, [&](const std::string& z) { return listed.contains(z); });
        EXPECT_EQ(verdict.refusal, c.refusal);
        EXPECT_EQ(verdict.zipcode, c.zipcode);
        // Acceptance must agree with the refusal text: accepted exactly when there are no words to
        // show.
        EXPECT_EQ(verdict.accepted(), c.refusal[0] == '\0');
    }
}
