/*
 * Holds the optional settings as the text the file gave, and turns them into values in effect only
 * when asked. Defaults and parsing are applied in weather_service(), on a copy, so they never
 * reach the stored keys and a save writes back what was loaded or chosen. The setters change
 * memory only; the file follows at save_weather_settings(). File reading and writing happen
 * outside the guard, which is held just for copying keys and touching the location list.
 */
#include "skyvane/locations/weather_settings.h"

#include <optional>
#include <vector>

#include "frame/http/request_text.h"
#include "frame/settings/settings_store.h"
#include "skyvane/locations/weather_connection.h"
#include "skyvane/locations/weather_location.h"
#include "skyvane/open_meteo/open_meteo_schedule.h"
#include "skyvane/service/weather_request.h"
#include "skyvane/warnings/warning_request.h"

namespace {

constexpr const char* kFileName = "skyvane.ini";
constexpr const char* kTempFileName = "skyvane-temp.ini";
constexpr const char* kSection = "skyvane";

constexpr const char* kDefaultServiceHost = "weather.skyvane.com";
constexpr const char* kDefaultFeedbackAddress = "feedback@ondravex.com";
constexpr const char* kDefaultSiteName = "Skyvane";

// The optional keys as the file gave them; absent keys are not written back.
struct OptionalKeys {
    std::optional<std::string> serviceHost;
    std::optional<std::string> serviceFallbackAddress;
    std::optional<std::string> premiumHost;
    std::optional<std::string> feedbackAddress;
    std::optional<std::string> siteName;
    std::optional<std::string> source;
    std::optional<std::string> openMeteoUrl;
    std::optional<std::string> openMeteoMinutes;
    std::optional<std::string> alerts;
    std::optional<std::string> alertsUrl;
};

OptionalKeys g_keys;  // guarded by ListGuard

struct KeyField {
    const char* key;
    std::optional<std::string> OptionalKeys::*field;
};

// Loading and saving both walk this table, so a key listed here is read and written back alike, in
// this order.
const KeyField kOptionalKeys[] = {
    {"service_host", &OptionalKeys::serviceHost},
    {"service_fallback_address", &OptionalKeys::serviceFallbackAddress},
    {"premium_host", &OptionalKeys::premiumHost},
    {"feedback_address", &OptionalKeys::feedbackAddress},
    {"site_name", &OptionalKeys::siteName},
    {"source", &OptionalKeys::source},
    {"open_meteo_url", &OptionalKeys::openMeteoUrl},
    {"open_meteo_minutes", &OptionalKeys::openMeteoMinutes},
    {"alerts", &OptionalKeys::alerts},
    {"alerts_url", &OptionalKeys::alertsUrl},
};

// A host name that would change the request or the page address is not used.
std::string host_or(const std::optional<std::string>& value, const std::string& fallback) {
    // A refused name is replaced only in the result: the stored key keeps its text, and the next
    // save writes it again.
    return value && is_plain_host_name(*value) ? *value : fallback;
}

std::optional<std::string> read_global(SettingsReading& file, const char* key) {
    return file.text(kSection, key, kGlobalSentinel);
}

// Copies the zipcodes in list order, so that the guard is free again before the file is written.
std::vector<std::string> zipcodes_to_write() {
    std::vector<std::string> zipcodes;
    ListGuard guard;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next) {
        if (l->removed == 0) zipcodes.push_back(l->zipcode);
    }
    return zipcodes;
}

}  // namespace

WeatherService weather_service() {
    ListGuard guard;
    WeatherService service;
    service.serviceHost = host_or(g_keys.serviceHost, kDefaultServiceHost);
    service.serviceFallbackAddress = g_keys.serviceFallbackAddress.value_or("");
    // Must follow the serviceHost line: without a usable premium_host, the page's host is the
    // service host just settled, be it the user's or the default.
    service.premiumHost = host_or(g_keys.premiumHost, service.serviceHost);
    service.feedbackAddress = g_keys.feedbackAddress.value_or(kDefaultFeedbackAddress);
    service.siteName = g_keys.siteName.value_or(kDefaultSiteName);
    // What counts here is that the service_host key is present, not whether its name was accepted
    // above.
    service.source = effective_source(g_keys.source, g_keys.serviceHost.has_value());
    service.openMeteoUrl = g_keys.openMeteoUrl.value_or(kDefaultOpenMeteoUrl);
    service.openMeteo = parse_open_meteo_url(service.openMeteoUrl);
    // An absent key is passed on as nullopt, which keeps it distinct from a key that reads as 0.
    service.openMeteoPeriodSeconds = open_meteo_period_seconds(
        g_keys.openMeteoMinutes ? std::optional<int>(settings_atoi(g_keys.openMeteoMinutes->c_str())) : std::nullopt);
    service.warnings = warnings_choice_of(g_keys.alerts);
    service.alertsUrl = g_keys.alertsUrl.value_or(kDefaultAlertsUrl);
    service.alerts = parse_alerts_url(service.alertsUrl);
    return service;
}

WeatherSource weather_source() {
    ListGuard guard;
    return effective_source(g_keys.source, g_keys.serviceHost.has_value());
}

void set_weather_source(WeatherSource source) {
    ListGuard guard;
    // May clear the key. With no service_host, choosing Open-Meteo stores nothing and choosing the
    // service stores "service"; with one, it is the other way round.
    g_keys.source = source_key_for(source, g_keys.serviceHost.has_value());
}

void set_warnings_choice(WarningsChoice choice) {
    ListGuard guard;
    if (choice == WarningsChoice::Severe && !g_keys.alerts) return;  // the default stays unwritten
    // Severe gets here only when the key already holds a value, which must be overwritten or the
    // earlier choice would stay in effect.
    g_keys.alerts = warnings_choice_text(choice);
}

void load_weather_settings() {
    SettingsReading file = settings_open(kFileName, "zipcodes");
    // Without the key, the expand state keeps the value it had.
    if (std::optional<int> expanded = file.number(kSection, "expanded", kGlobalSentinel))
        g_weather.expanded = *expanded;
    OptionalKeys keys;
    // Read into a local set first, then moved in whole under the guard, so the worker never sees
    // half of the keys loaded. Keys the file lacks become absent, even if an earlier load had set
    // them.
    for (const KeyField& k : kOptionalKeys) keys.*k.field = read_global(file, k.key);
    {
        ListGuard guard;
        g_keys = std::move(keys);
    }
    // Every numbered section, whatever gaps lie between them and however
    // their names were written, in the order of their numbers.
    for (const NumberedSection& section : file.numbered("location")) {
        // A section without a zipcode is skipped, and a zipcode given twice makes one location, at
        // the place of its first section.
        const std::optional<std::string> zipcode = file.text_in(section, "zipcode", kSectionSentinel);
        if (!zipcode) continue;
        ListGuard guard;
        find_or_add_location(zipcode->c_str());
    }
    settings_keep_aside_unless_exact(kFileName, file);
}

void save_weather_settings() {
    const std::vector<std::string> zipcodes = zipcodes_to_write();
    OptionalKeys keys;
    {
        ListGuard guard;
        keys = g_keys;
    }
    SettingsWriter writer(kFileName, kTempFileName);
    if (!writer.ok()) return;
    writer.header(kSection);
    writer.value("expanded", g_weather.expanded.load());
    for (const KeyField& k : kOptionalKeys) {
        if (keys.*k.field) writer.value(k.key, (keys.*k.field)->c_str());
    }
    // Sections are numbered afresh from 0 without gaps: locations loaded from sections 0, 2 and 5
    // are written as 0, 1 and 2, in the same order.
    int number = 0;
    for (const std::string& zipcode : zipcodes) {
        writer.header(numbered_section("location %d", number++).c_str());
        writer.value("zipcode", zipcode.c_str());
    }
    writer.commit();
}
