/*
 * Checks that a location's weather source follows its stored key when that is an exact source
 * name, and otherwise depends on whether a service host is set, and that a key is written only
 * where that rule would choose differently.
 */
#include <gtest/gtest.h>

#include "skyvane/locations/weather_source.h"

TEST(WeatherSource, RuleAndKey) {
    const struct {
        std::optional<std::string> key;
        bool serviceHost;
        WeatherSource source;
    } cases[] = {
        {std::nullopt, false, WeatherSource::OpenMeteo},
        {std::nullopt, true, WeatherSource::Service},
        {"open-meteo", true, WeatherSource::OpenMeteo},
        {"service", false, WeatherSource::Service},
        {"open-meteo", false, WeatherSource::OpenMeteo},
        {"Open-Meteo", false, WeatherSource::OpenMeteo},  // not a source name: the rule
        {"", true, WeatherSource::Service},
        {"other", false, WeatherSource::OpenMeteo},
    };
    for (const auto& c : cases) EXPECT_EQ(effective_source(c.key, c.serviceHost), c.source) << c.key.value_or("-");
}

TEST(WeatherSource, KeyWrittenOnlyWhereItDiffersFromTheRule) {
    // No value means that no key is stored, so the location goes on following the rule.
    EXPECT_EQ(source_key_for(WeatherSource::OpenMeteo, false), std::nullopt);
    EXPECT_EQ(source_key_for(WeatherSource::Service, true), std::nullopt);
    EXPECT_EQ(source_key_for(WeatherSource::Service, false), "service");
    EXPECT_EQ(source_key_for(WeatherSource::OpenMeteo, true), "open-meteo");
}
