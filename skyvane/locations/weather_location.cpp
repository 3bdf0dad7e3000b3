/*
 * Keeps the watched zipcodes in three structures at once: a vector that owns the records, a linked
 * list in creation order for walking, and a map from zipcode to record for lookup. A new location
 * enters all three together, and a restart drops it from the list and map while the vector still
 * owns it.
 */
#include "skyvane/locations/weather_location.h"

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

WeatherLocation* g_head = nullptr;
WeatherLocation* g_tail = nullptr;
// Owns every record, current and from earlier runs.
std::vector<std::unique_ptr<WeatherLocation>> g_records;
// The records of the current list by zipcode, so that a file of thousands
// of zipcodes is not one walk of the list per zipcode.
std::unordered_map<std::string, WeatherLocation*> g_byZipcode;

}  // namespace

// The table is searched once, when the part is made, and its result is kept even when nothing was
// found.
OpenMeteoLocation& open_meteo_part(WeatherLocation& location) {
    if (!location.openMeteo) {
        location.openMeteo = std::make_unique<OpenMeteoLocation>();
        location.openMeteo->tablePlace = find_zipcode_place(location.zipcode);
    }
    return *location.openMeteo;
}

std::optional<ZipcodePlace> table_place(const WeatherLocation& location) {
    // Leaves the location unchanged: until the Open-Meteo part exists, each call searches the
    // table again.
    return location.openMeteo ? location.openMeteo->tablePlace : find_zipcode_place(location.zipcode);
}

std::string table_place_label(const WeatherLocation& location) {
    const std::optional<ZipcodePlace> place = table_place(location);
    return place ? place_label(*place) : location.zipcode;
}

WeatherLocation* location_list_head() { return g_head; }

WeatherLocation* find_location(const char* zipcode) {
    if (zipcode == nullptr) return nullptr;
    const auto found = g_byZipcode.find(zipcode);
    return found != g_byZipcode.end() ? found->second : nullptr;
}

WeatherLocation* find_or_add_location(const char* zipcode, bool* added) {
    if (added != nullptr) *added = false;
    if (zipcode == nullptr) return nullptr;
    // A removed location is returned too, with its mark still set; clearing it is left to the
    // caller.
    if (WeatherLocation* found = find_location(zipcode)) return found;
    auto record = std::make_unique<WeatherLocation>();
    record->zipcode = zipcode;
    // The record is on the heap, so this pointer stays valid when the vector grows.
    WeatherLocation* location = record.get();
    g_records.push_back(std::move(record));
    if (g_tail == nullptr) {
        g_head = location;
    } else {
        g_tail->next = location;
    }
    g_tail = location;
    g_byZipcode.emplace(location->zipcode, location);
    if (added != nullptr) *added = true;
    return location;
}

void location_list_restart() {
    // Old records keep their next links, so a walk already standing on one can still go on.
    g_head = nullptr;
    g_tail = nullptr;
    g_byZipcode.clear();
}

void location_list_release() {
    location_list_restart();
    g_records.clear();
}

std::size_t distinct_table_places() {
    // Zipcodes sharing coordinates count once: three locations, two of them at the same place,
    // give 2.
    std::set<std::pair<std::int32_t, std::int32_t>> places;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next) {
        if (l->removed != 0) continue;
        if (const std::optional<ZipcodePlace> place = table_place(*l))
            places.insert({place->coordinates.latitudeE4, place->coordinates.longitudeE4});
    }
    return places.size();
}
