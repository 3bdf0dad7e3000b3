// The weather service's answers as the host's XML records: each piece of the
// input (cut at 0x1E) is one response body, written in the forgiving markup
// of markup_tree.h, walked for the twelve element names into one location.
// What the walk found then goes where the plug-in sends it: the entry's
// texts, the next request line, and the browser's command line.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "markup_tree.h"
#include "skyvane/locations/weather_location.h"
#include "skyvane/places/page_address.h"
#include "skyvane/service/conditions_text.h"
#include "skyvane/service/weather_request.h"
#include "skyvane/service/weather_tree.h"

namespace {

constexpr std::string_view kZipcode = "12345";
constexpr std::string_view kServiceHost = "weather.example";
constexpr std::string_view kFeedback = "feedback@example.com";

struct SetOnceFields {
    ServiceText locKey, obs, cityName, stateCode, homePage, forecastPage, curCondPage;

    explicit SetOnceFields(const WeatherLocation& l)
        : locKey(l.locKey),
          obs(l.obs),
          cityName(l.cityName),
          stateCode(l.stateCode),
          homePage(l.homePage),
          forecastPage(l.forecastPage),
          curCondPage(l.curCondPage) {}

    bool operator==(const SetOnceFields&) const = default;
};

bool same_record(const ConditionsRecord& a, const ConditionsRecord& b) {
    return a.temperature == b.temperature && a.feelsLike == b.feelsLike && a.weatherText == b.weatherText &&
           a.weatherSym == b.weatherSym && a.uvIndex == b.uvIndex;
}

// A field set before a walk keeps its value through it.
void check_kept(const ServiceText& before, const ServiceText& after) {
    if (before) FUZZ_CHECK(after == before);
}

void check_display(const WeatherLocation& location, const ConditionsRecord& record) {
    const ConditionsDisplay display = plan_conditions_display(location, record, kZipcode, kFeedback);
    FUZZ_CHECK(display.text.size() <= kMaxDisplayText);
    FUZZ_CHECK(display.tooltip.size() <= kMaxDisplayText);
    if (display.warning) FUZZ_CHECK(display.warning->size() <= kMaxDisplayText);
    if (display.kind == ConditionsDisplay::Kind::Conditions) FUZZ_CHECK(display.bitmapId != 0);
    FUZZ_CHECK(display.kind != ConditionsDisplay::Kind::Conditions || record.temperature.has_value());
}

// Whatever the service sent, the request stays one request line and its
// four headers: no value can add a line or a blank to it.
void check_request(const WeatherLocation& location) {
    std::string request;
    switch (choose_weather_request(location.locKey, location.obs)) {
    case WeatherRequestKind::Initialize:
        request = initialize_request(kServiceHost, kZipcode);
        FUZZ_CHECK(!request.empty());
        break;
    case WeatherRequestKind::CurrentConditions:
        request = conditions_request(kServiceHost, *location.locKey, *location.obs);
        break;
    case WeatherRequestKind::Nothing: FUZZ_CHECK(location.locKey->empty() || location.obs->empty()); return;
    }
    if (request.empty()) return;  // too long to send: nothing goes out
    FUZZ_CHECK(request.size() <= kMaxRequestBytes);
    FUZZ_CHECK(request.rfind("GET /wxsvc/", 0) == 0);
    std::size_t lines = 0;
    for (std::size_t i = 0; i < request.size(); ++i) {
        if (request[i] == '\n') {
            FUZZ_CHECK(i > 0 && request[i - 1] == '\r');
            ++lines;
        }
        if (request[i] == '\r') FUZZ_CHECK(i + 1 < request.size() && request[i + 1] == '\n');
    }
    FUZZ_CHECK(lines == 6);
    const std::string first = request.substr(0, request.find("\r\n"));
    FUZZ_CHECK(first.find(' ') == 3 && first.find(' ', 4) == first.rfind(' '));
    FUZZ_CHECK(first.size() > 9 && first.compare(first.size() - 9, 9, " HTTP/1.1") == 0);
}

// A page address reaches the browser's command line only as one quoted
// argument that nothing inside can end early.
void check_page(const ServiceText& page) {
    if (!page || !is_web_address(page->c_str())) return;
    const std::optional<std::string> quoted = quoted_address(*page);
    if (!quoted) return;
    FUZZ_CHECK(quoted->size() >= 2 && quoted->front() == '"' && quoted->back() == '"');
    const std::string inside = quoted->substr(1, quoted->size() - 2);
    for (char ch : inside) {
        const auto c = static_cast<unsigned char>(ch);
        FUZZ_CHECK(c != '"' && c >= 0x20 && c != 0x7F);
    }
    std::size_t backslashes = 0;
    for (auto it = inside.rbegin(); it != inside.rend() && *it == '\\'; ++it) ++backslashes;
    FUZZ_CHECK(backslashes % 2 == 0);
}

void take_response(WeatherLocation& location, std::string_view body) {
    const MarkupTree tree(body);
    const SetOnceFields before(location);
    ConditionsRecord record;
    walk_weather_tree(location, record, tree.root());
    const SetOnceFields after(location);
    check_kept(before.locKey, after.locKey);
    check_kept(before.obs, after.obs);
    check_kept(before.cityName, after.cityName);
    check_kept(before.stateCode, after.stateCode);
    check_kept(before.homePage, after.homePage);
    check_kept(before.forecastPage, after.forecastPage);
    check_kept(before.curCondPage, after.curCondPage);

    // The same tree again finds the same conditions and changes no location field.
    ConditionsRecord again;
    walk_weather_tree(location, again, tree.root());
    FUZZ_CHECK(same_record(record, again));
    FUZZ_CHECK(SetOnceFields(location) == after);

    check_display(location, record);
    store_conditions(location, record);
    check_request(location);
    check_page(location.homePage);
    check_page(location.forecastPage);
    check_page(location.curCondPage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WeatherLocation location;
    location.zipcode = std::string(kZipcode);
    for (std::string_view body : split_at_cuts(input_text(data, size))) take_response(location, body);
    return 0;
}
