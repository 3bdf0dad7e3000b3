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
#include <vector>

#include "skyvane/open_meteo/open_meteo_answer.h"
#include "skyvane/places/zipcode_table.h"
#include "skyvane/service/service_place.h"

// What only the Open-Meteo source keeps of a location: the zipcode's place
// from the table (absent when the table has no such zipcode: nothing is
// asked for it), the last reading and the tooltip last shown with it.
struct OpenMeteoLocation {
    std::optional<ZipcodePlace> tablePlace;
    std::optional<CurrentReading> reading;
    std::string shownTooltip;
};

// What the weather service told of the place (ServicePlace) is the
// location's own.
struct WeatherLocation : ServicePlace {
    std::string zipcode;
    // Made when Open-Meteo first uses the location, then kept (its reading
    // too, while another source is chosen); null for a location only the
    // weather service has served.
    std::unique_ptr<OpenMeteoLocation> openMeteo;
    // The lines the place's warnings add above its conditions, as its entry
    // shows them (empty: none).
    std::vector<std::string> warningLines;
    int removed = 0;  // 1: the user removed this zipcode
    WeatherLocation* next = nullptr;
};

// Open-Meteo's part of `location`, made with the table's place at first use.
OpenMeteoLocation& open_meteo_part(WeatherLocation& location);

// The zipcode's place from the table, whether Open-Meteo used the location
// yet or not; nothing when the table has no such zipcode.
std::optional<ZipcodePlace> table_place(const WeatherLocation& location);

// What an Open-Meteo entry is called: "City, ST" from the table, else the
// zipcode.
std::string table_place_label(const WeatherLocation& location);

// How many different places (by their coordinates) the watched locations
// that the table knows stand for: what Open-Meteo is asked for.
std::size_t distinct_table_places();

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
