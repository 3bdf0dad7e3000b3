// Which source the weather comes from: the weather service (as it always
// was) or Open-Meteo. The `[skyvane]` key `source` chooses; without it, a
// file that names a `service_host` keeps the service and every other file
// gets Open-Meteo, so that a new user has weather at once. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class WeatherSource { Service, OpenMeteo };

// "service" or "open-meteo" as the file writes them.
const char* source_text(WeatherSource source);

// The source a file with no `source` key gets.
WeatherSource default_source(bool namesServiceHost);

// The source in effect: the key's when it names one, else the default.
WeatherSource effective_source(const std::optional<std::string>& sourceKey, bool namesServiceHost);

// The key to keep for a chosen source: none when the default rule gives the
// same, so that the file holds it only where it differs.
std::optional<std::string> source_key_for(WeatherSource chosen, bool namesServiceHost);
