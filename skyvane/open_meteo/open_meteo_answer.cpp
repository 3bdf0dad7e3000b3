#include "skyvane/open_meteo/open_meteo_answer.h"

#include <cstdint>
#include <utility>

#include "frame/text/windows_1252.h"

// A failure inside the library ends the program instead of throwing; every
// access below checks the value's type first, so none is reached.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Nothing we read lies deeper than the current values (depth 2 inside an
// array); deeper values are dropped while parsing so that a hostile answer
// cannot make a deep tree.
constexpr int kMaxDepth = 4;
constexpr std::size_t kMaxReasonBytes = 200;

const json* member(const json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

std::optional<double> number_of(const json& object, const char* name) {
    const json* value = member(object, name);
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    // NaN or infinities cannot come from JSON text, but a huge integer can
    // be beyond what the display can round.
    if (!(number > -1e6 && number < 1e6)) return std::nullopt;
    return number;
}

std::optional<int> integer_of(const json& object, const char* name) {
    const std::optional<double> number = number_of(object, name);
    if (!number || *number != static_cast<double>(static_cast<int>(*number))) return std::nullopt;
    return static_cast<int>(*number);
}

// The first value of a daily array, when it is a number.
std::optional<double> first_of(const json& daily, const char* name) {
    const json* values = member(daily, name);
    if (values == nullptr || !values->is_array() || values->empty()) return std::nullopt;
    const json& first = values->front();
    if (!first.is_number()) return std::nullopt;
    const double number = first.get<double>();
    if (!(number > -1e6 && number < 1e6)) return std::nullopt;
    return number;
}

enum class Unit { Fahrenheit, Celsius, Other };

// The unit a units block names for `name`; Fahrenheit (as asked) when the
// block or the entry is missing.
Unit unit_of(const json& place, const char* block, const char* name) {
    const json* units = member(place, block);
    const json* unit = units != nullptr ? member(*units, name) : nullptr;
    if (unit == nullptr || !unit->is_string()) return Unit::Fahrenheit;
    const std::string& text = unit->get_ref<const std::string&>();
    if (text ==
            "\xC2\xB0"
            "F" ||
        text == "F" || text == "fahrenheit")
        return Unit::Fahrenheit;
    if (text ==
            "\xC2\xB0"
            "C" ||
        text == "C" || text == "celsius")
        return Unit::Celsius;
    return Unit::Other;
}

std::optional<double> in_fahrenheit(std::optional<double> value, Unit unit) {
    if (!value || unit != Unit::Celsius) return value;
    return *value * 9.0 / 5.0 + 32.0;
}

// Every temperature of the place in a unit we can show; false when one is
// in a unit we do not know.
bool units_known(const json& place) {
    for (const auto& [block, name] :
         {std::pair{"current_units", "temperature_2m"}, std::pair{"current_units", "apparent_temperature"},
          std::pair{"daily_units", "temperature_2m_max"}, std::pair{"daily_units", "temperature_2m_min"}})
        if (unit_of(place, block, name) == Unit::Other) return false;
    return true;
}

CurrentReading reading_of(const json& place) {
    CurrentReading reading;
    if (const json* daily = member(place, "daily"); daily != nullptr && daily->is_object()) {
        reading.todayHigh =
            in_fahrenheit(first_of(*daily, "temperature_2m_max"), unit_of(place, "daily_units", "temperature_2m_max"));
        reading.todayLow =
            in_fahrenheit(first_of(*daily, "temperature_2m_min"), unit_of(place, "daily_units", "temperature_2m_min"));
        if (const std::optional<double> rain = first_of(*daily, "precipitation_probability_max");
            rain && *rain >= 0 && *rain <= 100)
            reading.rainChance = static_cast<int>(*rain + 0.5);
    }
    const json* current = member(place, "current");
    if (current == nullptr || !current->is_object()) return reading;
    reading.temperature =
        in_fahrenheit(number_of(*current, "temperature_2m"), unit_of(place, "current_units", "temperature_2m"));
    reading.apparentTemperature = in_fahrenheit(number_of(*current, "apparent_temperature"),
                                                unit_of(place, "current_units", "apparent_temperature"));
    reading.weatherCode = integer_of(*current, "weather_code");
    if (const std::optional<int> day = integer_of(*current, "is_day"); day && (*day == 0 || *day == 1))
        reading.isDay = *day == 1;
    reading.uvIndex = number_of(*current, "uv_index");
    if (const json* time = member(*current, "time"); time != nullptr && time->is_string())
        reading.time = time->get_ref<const std::string&>();
    return reading;
}

OpenMeteoAnswer unreadable(std::string reason) {
    OpenMeteoAnswer answer;
    answer.kind = OpenMeteoAnswer::Kind::Unreadable;
    answer.reason = std::move(reason);
    return answer;
}

// {"error": true, "reason": "..."}: its reason, for a tooltip.
std::optional<std::string> error_reason(const json& document) {
    const json* error = member(document, "error");
    if (error == nullptr || !error->is_boolean() || !error->get<bool>()) return std::nullopt;
    const json* reason = member(document, "reason");
    if (reason == nullptr || !reason->is_string()) return std::string("no reason given");
    return windows_1252_from_utf8(reason->get_ref<const std::string&>(), kMaxReasonBytes);
}

}  // namespace

bool reading_usable(const CurrentReading& reading) { return reading.temperature.has_value(); }

OpenMeteoAnswer read_open_meteo_answer(std::string_view body, std::size_t places) {
    // The parser would take a NUL for the end of the text.
    if (body.find('\0') != std::string_view::npos) return unreadable("the answer holds a NUL byte");
    const json::parser_callback_t shallow = [](int depth, json::parse_event_t, json&) { return depth <= kMaxDepth; };
    const json document = json::parse(body.begin(), body.end(), shallow, false);
    if (document.is_discarded()) return unreadable("the answer is not JSON");
    if (std::optional<std::string> reason = error_reason(document)) {
        OpenMeteoAnswer answer;
        answer.kind = OpenMeteoAnswer::Kind::Error;
        answer.reason = std::move(*reason);
        return answer;
    }
    OpenMeteoAnswer answer;
    answer.kind = OpenMeteoAnswer::Kind::Readings;
    if (places == 1 && document.is_object()) {
        if (!units_known(document)) return unreadable("the answer gives temperatures in a unit other than F or C");
        answer.readings.push_back(reading_of(document));
        return answer;
    }
    if (!document.is_array() || document.size() != places) {
        return unreadable("the answer does not hold the " + std::to_string(places) + " places asked for");
    }
    for (const json& place : document) {
        if (!place.is_object()) return unreadable("the answer holds a place that is not an object");
        if (!units_known(place)) return unreadable("the answer gives temperatures in a unit other than F or C");
        answer.readings.push_back(reading_of(place));
    }
    return answer;
}
