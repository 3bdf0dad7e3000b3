/*
 * Turns a ConditionsRecord and its ServicePlace into the strings, icon id and warning of an entry,
 * without calling the host. plan_conditions_display decides by the temperature what can be shown
 * and assembles it from the helpers above it. store_conditions and stored_conditions carry the
 * readings into the location and back out, so that failure_tooltip can repeat the last ones. The
 * finished entry texts, tooltips and the warning pass through cut as their last step.
 */
#include "skyvane/service/conditions_text.h"

#include <cstdio>

#include "skyvane/resources/resource.h"

namespace {

constexpr char kDegree = '\xB0';  // the degree sign of Windows-1252

// Counts bytes; a text of exactly kMaxDisplayText stays whole and a longer one loses its end.
std::string cut(std::string text) {
    if (text.size() > kMaxDisplayText) text.resize(kMaxDisplayText);
    return text;
}

// Needs a temperature, which is dereferenced unchecked; plan_conditions_display has returned
// before this when there is none. Temperature 72 without a feels-like value gives "Springfield, IL
// [72°/?°]".
std::string conditions_text(const std::string& place, const ConditionsRecord& record) {
    std::string text = place + " [" + *record.temperature + kDegree + "/";
    text += record.feelsLike ? *record.feelsLike : std::string("?");
    text += kDegree;
    text += "]";
    return cut(std::move(text));
}

// The conditions' lines of a tooltip; the temperature's is always there.
std::string conditions_lines(const ConditionsRecord& record) {
    std::string lines;
    if (record.weatherText) lines += "Current Conditions: " + *record.weatherText + "\r\n";
    lines += "Temp: " + record.temperature.value_or("?") + "F\r\n";
    if (record.feelsLike) lines += "Feels Like: " + *record.feelsLike + "F\r\n";
    // The one line without a closing CR LF, because it is the last. Whoever appends to these lines
    // must add the break when uvIndex is present, as plan_conditions_display does.
    if (record.uvIndex) lines += "UV Index: " + *record.uvIndex;
    return lines;
}

std::string conditions_tooltip(const std::string& place, const ConditionsRecord& record) {
    return cut(place + "\r\n\r\n" + conditions_lines(record));
}

// Both weatherText and weatherSym must be set; the caller tests them first.
std::string unrecognized_text(std::string_view feedbackAddress, const ConditionsRecord& record) {
    std::string text = "Please e-mail Ondravex (" + std::string(feedbackAddress) + ") and tell them that ";
    text += *record.weatherText + " is " + *record.weatherSym;
    return cut(std::move(text));
}

}  // namespace

int read_weather_symbol(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
    int value = 0;
    // The limit is tested after each digit, so value is at most 100000 when it is multiplied and
    // the int cannot overflow. "07" reads as 7, "12a" as 12, and "-1" as 0 because the minus sign
    // already stops the loop.
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > 100000) return 0;  // far outside the table either way
    }
    return value;
}

// 0 has no case of its own, so a symbol without digits ends in the same default as a number that
// is not listed.
int bitmap_for_symbol(int symbol) {
    switch (symbol) {
    case 1:
    case 2: return IDB_SUN;
    case 3: return IDB_SUN_SMALL_CLOUDS;
    case 6: return IDB_SUN_BEHIND_CLOUD;
    case 7:
    case 8:
    case 11: return IDB_CLOUD;
    case 12: return IDB_SUN_CLOUD_RAIN;
    case 15: return IDB_STORM;
    case 18: return IDB_RAIN;
    case 33:
    case 34: return IDB_MOON;
    case 35: return IDB_MOON_SMALL_CLOUDS;
    case 38: return IDB_MOON_BEHIND_CLOUD;
    default: return 0;
    }
}

ConditionsDisplay plan_conditions_display(const ServicePlace& location, const ConditionsRecord& record,
                                          std::string_view zipcode, std::string_view feedbackAddress) {
    ConditionsDisplay display;
    // The temperature alone decides: a record with a weather text but no temperature still shows
    // just the city, or nothing while city or state is missing.
    if (!record.temperature) {
        if (const std::optional<std::string> place = place_name(location)) {
            display.kind = ConditionsDisplay::Kind::CityOnly;
            display.text = cut(*place);
            display.tooltip = display.text;
        }
        return display;
    }
    const std::string place = place_name(location).value_or(std::string(zipcode));
    display.kind = ConditionsDisplay::Kind::Conditions;
    display.text = conditions_text(place, record);
    display.tooltip = conditions_tooltip(place, record);
    // Set before the lookup, so the sun stays when the text or symbol is absent and also when the
    // symbol is unknown.
    display.bitmapId = kSunBitmap;
    // Without a symbol there is nothing to look up or to report.
    if (record.weatherText && record.weatherSym) {
        // " 12" reads as 12 and gives IDB_SUN_CLOUD_RAIN; "99" finds no bitmap and takes the
        // warning branch.
        const int bitmap = bitmap_for_symbol(read_weather_symbol(record.weatherSym->c_str()));
        if (bitmap != 0) {
            display.bitmapId = bitmap;
        } else {
            display.warning = unrecognized_text(feedbackAddress, record);
            display.unknownSymbol = *record.weatherSym;
            // The UV line has no line break of its own, hence the conditional one; the other lines
            // bring theirs. The longer text is cut again, so a tooltip already at the limit loses
            // this sentence, not its conditions.
            display.tooltip =
                cut(display.tooltip + (record.uvIndex ? "\r\n" : "") +
                    "The plug-in does not know these conditions (weather symbol " + *record.weatherSym + ").");
        }
    }
    return display;
}

// A field absent from the record keeps its older value, so a partial answer does not erase earlier
// readings.
void store_conditions(ServicePlace& location, const ConditionsRecord& record) {
    if (record.temperature) location.temperature = record.temperature;
    if (record.feelsLike) location.feelsLike = record.feelsLike;
    if (record.weatherText) location.weatherText = record.weatherText;
    if (record.weatherSym) location.weatherSym = record.weatherSym;
    if (record.uvIndex) location.uvIndex = record.uvIndex;
}

std::string clock_text(ClockTime time) {
    // The remainders leave two digits and at most a minus sign per number, so even "-99:-99" fits
    // the 8 bytes with its terminating zero.
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", time.hour % 100, time.minute % 100);
    return text;
}

std::string failure_tooltip(const FailureNotice& notice) {
    std::string tip = notice.place + "\r\n";
    tip += notice.unreachable ? "Unreachable since " : "No usable answer since ";
    tip += clock_text(notice.since) + ": " + notice.words + ".";
    if (notice.askedAgainAt) tip += "\r\nNot asked again before " + clock_text(*notice.askedAgainAt) + ".";
    // Both are required: a time without a temperature would head a block whose reading is just
    // "?".
    if (notice.conditionsAt && notice.conditions.temperature)
        tip +=
            "\r\n\r\nConditions at " + clock_text(*notice.conditionsAt) + ":\r\n" + conditions_lines(notice.conditions);
    return cut(std::move(tip));
}

std::string unknown_zipcode_tooltip(std::string_view zipcode, std::string_view answered) {
    std::string tip = std::string(zipcode) + "\r\nThe weather service does not know this zipcode";
    if (!answered.empty()) tip += " (" + std::string(answered) + ")";
    return cut(tip + ".");
}

// Since store_conditions merges field by field, the result can combine readings from different
// answers.
ConditionsRecord stored_conditions(const ServicePlace& location) {
    ConditionsRecord record;
    record.temperature = location.temperature;
    record.feelsLike = location.feelsLike;
    record.weatherText = location.weatherText;
    record.weatherSym = location.weatherSym;
    record.uvIndex = location.uvIndex;
    return record;
}
