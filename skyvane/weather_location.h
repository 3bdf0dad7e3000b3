// Watched zipcodes. A WeatherLocation lives from its creation until the
// plug-in is unloaded: removing a zipcode only marks it, because connections
// and the worker may still point at it. Pure: no <windows.h>.
//
// The list itself takes no lock; callers on the host thread and the worker
// hold the list guard (weather_connection.h) around every access.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "open_meteo_answer.h"
#include "zipcode_table.h"

// A text received from the weather service: absent until set. An empty text
// is a value of its own (an element whose text is empty).
using ServiceText = std::optional<std::string>;

// What only the Open-Meteo source keeps of a location: the zipcode's place
// from the table (absent when the table has no such zipcode: nothing is
// asked for it), the last reading and the tooltip last shown with it.
struct OpenMeteoLocation {
    std::optional<ZipcodePlace> tablePlace;
    std::optional<CurrentReading> reading;
    std::string shownTooltip;
};

struct WeatherLocation {
    std::string zipcode;
    // Set once from the service's answers, never replaced afterwards.
    ServiceText locKey;
    ServiceText obs;
    ServiceText cityName;
    ServiceText stateCode;
    ServiceText homePage;
    ServiceText forecastPage;
    ServiceText curCondPage;
    // The conditions of the last response that carried them.
    ServiceText temperature;
    ServiceText feelsLike;
    ServiceText weatherText;
    ServiceText weatherSym;
    ServiceText uvIndex;
    // Made when Open-Meteo first uses the location, then kept (its reading
    // too, while another source is chosen); null for a location only the
    // weather service has served.
    std::unique_ptr<OpenMeteoLocation> openMeteo;
    int removed = 0;  // 1: the user removed this zipcode
    WeatherLocation* next = nullptr;
};

// The current conditions found in one response.
struct ConditionsRecord {
    ServiceText temperature;
    ServiceText feelsLike;
    ServiceText weatherText;
    ServiceText weatherSym;
    ServiceText uvIndex;
};

// The place the service named for `location`, as "City, ST", once it has
// sent both the city and the state; nothing until then.
std::optional<std::string> place_name(const WeatherLocation& location);

// Open-Meteo's part of `location`, made with the table's place at first use.
OpenMeteoLocation& open_meteo_part(WeatherLocation& location);

// The zipcode's place from the table, whether Open-Meteo used the location
// yet or not; nothing when the table has no such zipcode.
std::optional<ZipcodePlace> table_place(const WeatherLocation& location);

// What an Open-Meteo entry is called: "City, ST" from the table, else the
// zipcode.
std::string table_place_label(const WeatherLocation& location);

// Head of the location list, in creation order; null when empty.
WeatherLocation* location_list_head();

// The first location whose zipcode equals `zipcode` exactly (removed ones
// included), or null.
WeatherLocation* find_location(const char* zipcode);

// find_location, or a new record holding a copy of `zipcode` appended at the
// tail. `added` tells which.
WeatherLocation* find_or_add_location(const char* zipcode, bool* added = nullptr);

// Empties the list for a new run. The records stay allocated, because a
// connection still being released may point at one; they go at release.
void location_list_restart();

// Frees every record ever created (at unload, once no thread uses them).
void location_list_release();
