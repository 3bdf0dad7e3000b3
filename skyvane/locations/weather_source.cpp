/*
 * Decides between the two weather sources from the stored key and whether a service host is named;
 * source_key_for is the inverse of effective_source, so a kept choice reads back as the same
 * source.
 */
#include "skyvane/locations/weather_source.h"

const char* source_text(WeatherSource source) { return source == WeatherSource::OpenMeteo ? "open-meteo" : "service"; }

WeatherSource default_source(bool namesServiceHost) {
    return namesServiceHost ? WeatherSource::Service : WeatherSource::OpenMeteo;
}

WeatherSource effective_source(const std::optional<std::string>& sourceKey, bool namesServiceHost) {
    if (sourceKey) {
        if (*sourceKey == source_text(WeatherSource::OpenMeteo)) return WeatherSource::OpenMeteo;
        if (*sourceKey == source_text(WeatherSource::Service)) return WeatherSource::Service;
    }
    // Also reached when the key holds other text: the comparison is exact, so "Open-Meteo" falls
    // to the default.
    return default_source(namesServiceHost);
}

std::optional<std::string> source_key_for(WeatherSource chosen, bool namesServiceHost) {
    if (chosen == default_source(namesServiceHost)) return std::nullopt;
    return std::string(source_text(chosen));
}
