// The texts shown in the contact list, alerts and tooltips, built from values
// of any length: an alias from the settings file, a count from the server,
// a city, state and conditions from the weather service. Each must be cut to
// its 1024-byte form, never overrun it, and keep its head; so must the
// tooltips of a failed update and of an unknown zipcode. The input's
// fields (cut at 0x1E): alias, count, then zipcode, city, state, temperature,
// feels-like, weather text, symbol, UV index; a missing field is absent.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/settings/settings_store.h"
#include "fuzz_input.h"
#include "pop3/shown/mail_texts.h"
#include "skyvane/locations/weather_location.h"
#include "skyvane/service/conditions_text.h"

namespace {

constexpr std::size_t kTextForm = 1023;  // characters of a 1024-byte form

// `text` is `full` cut to the form (the whole of it when it fits).
void check_cut_of(const std::string& text, const std::string& full) {
    FUZZ_CHECK(text.size() <= kTextForm);
    FUZZ_CHECK(text == full.substr(0, kTextForm));
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 5;
        } else if (text.compare(i, 4, "&lt;") == 0) {
            out += '<';
            i += 4;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void check_mail_texts(const std::string& alias, int count) {
    const std::string number = std::to_string(count);
    check_cut_of(entry_text(alias.c_str(), count), alias + " (" + number + ")");
    check_cut_of(new_mail_alert_text(alias.c_str(), count),
                 alias + ": You have " + number + (count == 1 ? " message" : " messages") + " in your inbox.");
    check_cut_of(login_failure_text(alias.c_str(), false), alias + ": Login failure.  Invalid username.");
    check_cut_of(login_failure_text(alias.c_str(), true), alias + ": Login failure.  Invalid password.");

    const std::string escaped = escape_alert_markup(alias);
    FUZZ_CHECK(escaped.find('<') == std::string::npos);
    FUZZ_CHECK(unescaped(escaped) == alias);
}

ServiceText field(const std::vector<std::string>& fields, std::size_t i) {
    if (i >= fields.size()) return std::nullopt;
    return fields[i];
}

void check_conditions_texts(const std::vector<std::string>& fields) {
    const std::string zipcode = fields.size() > 2 ? fields[2] : "12345";
    WeatherLocation location;
    location.zipcode = zipcode;
    location.cityName = field(fields, 3);
    location.stateCode = field(fields, 4);
    ConditionsRecord record;
    record.temperature = field(fields, 5);
    record.feelsLike = field(fields, 6);
    record.weatherText = field(fields, 7);
    record.weatherSym = field(fields, 8);
    record.uvIndex = field(fields, 9);

    const ConditionsDisplay display = plan_conditions_display(location, record, zipcode, "feedback@example.com");
    FUZZ_CHECK(display.text.size() <= kMaxDisplayText);
    FUZZ_CHECK(display.tooltip.size() <= kMaxDisplayText);
    if (display.warning) FUZZ_CHECK(display.warning->size() <= kMaxDisplayText);
    const std::string place =
        location.cityName && location.stateCode ? *location.cityName + ", " + *location.stateCode : zipcode;
    switch (display.kind) {
    case ConditionsDisplay::Kind::Nothing:
        FUZZ_CHECK(!record.temperature && !(location.cityName && location.stateCode));
        break;
    case ConditionsDisplay::Kind::CityOnly:
        FUZZ_CHECK(!record.temperature);
        check_cut_of(display.text, place);
        break;
    case ConditionsDisplay::Kind::Conditions:
        FUZZ_CHECK(record.temperature.has_value());
        FUZZ_CHECK(display.text.rfind(place.substr(0, kMaxDisplayText), 0) == 0);
        FUZZ_CHECK(display.bitmapId != 0);
        break;
    }
    (void)read_weather_symbol(record.weatherSym ? record.weatherSym->c_str() : nullptr);
    store_conditions(location, record);

    // After a failed update the tooltip keeps its head, the place, whatever
    // the words and the last conditions.
    FailureNotice notice;
    notice.place = place;
    notice.words = fields[0];
    notice.conditionsAt = ClockTime{23, 59};
    notice.conditions = stored_conditions(location);
    const std::string failure = failure_tooltip(notice);
    FUZZ_CHECK(failure.size() <= kMaxDisplayText);
    FUZZ_CHECK(failure.rfind((place + "\r\n").substr(0, kMaxDisplayText), 0) == 0);
    check_cut_of(unknown_zipcode_tooltip(zipcode), zipcode + "\r\nThe weather service does not know this zipcode.");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields;
    for (std::string_view piece : split_at_cuts(input_text(data, size)))
        fields.emplace_back(piece.substr(0, piece.find('\0')));  // texts end at a zero byte
    const int count = fields.size() > 1 ? settings_atoi(fields[1].c_str()) : 0;
    check_mail_texts(fields[0], count);
    check_conditions_texts(fields);
    return 0;
}
