/*
 * Keeps the watched locations as a chain linked through next, in the order they were added, while
 * a vector owns the records. Lookups walk only the chain, so after location_list_restart an old
 * record stays allocated but is no longer found, and the same zipcode then gets a new record.
 */
#include "weather_location.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

WeatherLocation* g_head = nullptr;
WeatherLocation* g_tail = nullptr;
// Owns every record, current and from earlier runs.
std::vector<std::unique_ptr<WeatherLocation>> g_records;

}  // namespace

std::optional<std::string> place_name(const WeatherLocation& location) {
    if (!location.cityName || !location.stateCode) return std::nullopt;
    return *location.cityName + ", " + *location.stateCode;
}

std::string table_place_label(const WeatherLocation& location) {
    return location.tablePlace ? place_label(*location.tablePlace) : location.zipcode;
}

WeatherLocation* location_list_head() { return g_head; }

WeatherLocation* find_location(const char* zipcode) {
    if (zipcode == nullptr) return nullptr;
    for (WeatherLocation* l = g_head; l != nullptr; l = l->next) {
        if (l->zipcode == zipcode) return l;
    }
    return nullptr;
}

WeatherLocation* find_or_add_location(const char* zipcode, bool* added) {
    if (added != nullptr) *added = false;
    if (zipcode == nullptr) return nullptr;
    if (WeatherLocation* found = find_location(zipcode)) return found;
    auto record = std::make_unique<WeatherLocation>();
    record->zipcode = zipcode;
    record->tablePlace = find_zipcode_place(record->zipcode);
    // Taken before the move, which leaves record null. Growth of the vector moves only the owning
    // pointers, so the addresses held by the chain stay valid.
    WeatherLocation* location = record.get();
    g_records.push_back(std::move(record));
    if (g_tail == nullptr) {
        g_head = location;
    } else {
        g_tail->next = location;
    }
    g_tail = location;
    if (added != nullptr) *added = true;
    return location;
}

void location_list_restart() {
    g_head = nullptr;
    g_tail = nullptr;
}

void location_list_release() {
    // The chain is cut first, so that head and tail do not point at freed records.
    location_list_restart();
    g_records.clear();
}
