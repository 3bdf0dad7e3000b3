/*
 * Puts each watched zipcode into the contact list and ties the row to its connection. A connection
 * is created first, its entry is added and the id stored in it, and only then is it linked. The
 * section and group ids live in g_weather, where -1 means absent; each level needs the id of the
 * one above, so the order is section, group, entry. With Open-Meteo the first texts can come from
 * a reading already held for the same place.
 */
#include "skyvane/shown/weather_entries.h"

#include <string>
#include <vector>

#include "frame/host/host_calls.h"
#include "frame/list/empty_section.h"
#include "frame/list/list_entry.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/locations/weather_state.h"
#include "skyvane/open_meteo/open_meteo_text.h"
#include "skyvane/resources/resource.h"
#include "skyvane/shown/warning_display.h"
#include "skyvane/shown/weather_bitmaps.h"
#include "skyvane/shown/weather_pages.h"

namespace {

// What a new entry shows: the zipcode until the service names the place;
// with Open-Meteo the table's place at once, or why nothing will come.
struct FirstTexts {
    std::string text;
    std::string tooltip;
    int bitmapId = IDB_SUN;
};

// The last reading for the coordinates of `l`: its own (kept while another
// source was chosen), or another listed location's at the same place, which
// is not asked again before its period.
const CurrentReading* known_reading(const OpenMeteoLocation& l) {
    // The caller must hold the guard and have checked that l.tablePlace is set, since the loop
    // reads its coordinates. The result points into a location's own reading, so it is used or
    // copied before the guard goes.
    if (l.reading) return &*l.reading;
    for (const WeatherLocation* other = location_list_head(); other != nullptr; other = other->next) {
        const OpenMeteoLocation* o = other->openMeteo.get();
        // The walk may meet `l` itself, but its reading is empty by now, so it is passed over.
        if (other->removed == 0 && o != nullptr && o->reading && o->tablePlace &&
            o->tablePlace->coordinates == l.tablePlace->coordinates)
            return &*o->reading;
    }
    return nullptr;
}

FirstTexts first_texts(const Connection& c, WeatherSource source) {
    if (source != WeatherSource::OpenMeteo) return {c.zipcode, c.zipcode};
    // Held until the return, because `known` may point into another location; the texts returned
    // are copies and outlive it.
    ListGuard guard;
    OpenMeteoLocation& l = open_meteo_part(*c.location);
    if (!l.tablePlace) return {c.zipcode, no_place_tooltip(c.zipcode)};
    const std::string label = place_label(*l.tablePlace);
    const CurrentReading* known = known_reading(l);
    if (known == nullptr) return {label, label};
    const OpenMeteoDisplay display = plan_open_meteo_display(label, *known);
    // A reading borrowed from another location becomes this one's own; when `known` is already
    // l.reading, it is assigned to itself.
    l.reading = *known;
    l.shownTooltip = display.tooltip;
    return {display.text, display.tooltip, display.bitmapId.value_or(IDB_SUN)};
}

// Returns what the host answers, or -1 when the icon or the menu could not be made; a section or
// group added on the way stays.
int add_location_entry(const Connection& c, WeatherSource source) {
    const FirstTexts texts = first_texts(c, source);
    const std::string tooltip = entry_tooltip(c, texts.tooltip);
    ListEntry entry = list_entry_blank();
    ensure_section_and_group(entry);
    OwnedListIcon icon = list_icon_make(weather_bitmap(texts.bitmapId));
    OwnedMenuTemplate menu = list_menu_template_make(weather_menu_callback, c.zipcode.c_str());
    if (!icon || !menu) return -1;
    list_entry_entry_add(entry, {.sectionId = g_weather.webSectionId,
                                 .groupId = g_weather.weatherGroupId,
                                 .placement = -1,
                                 .text = texts.text.c_str(),
                                 .tooltip = tooltip.c_str(),
                                 .data = c.zipcode.c_str(),
                                 .callback = weather_list_callback,
                                 .icon = icon.get(),
                                 .menu = menu.get()});
    return host_call("listAddEntry", &entry);
}

}  // namespace

void add_web_section(ListEntry& entry, int placement, int isGroup) {
    list_entry_section_add(entry, "web", "My Web", "This group holds all of your web information.", placement, isGroup);
    host_call("listAddEntry", &entry);
    g_weather.webSectionId = entry.sectionId;
}

void add_weather_group(ListEntry& entry, int placement) {
    list_entry_group_add(entry, g_weather.webSectionId, "Weather", placement, g_weather.expanded);
    // The group's id is the call's return value, whereas the section's is read back from the
    // record.
    g_weather.weatherGroupId = host_call("listAddEntry", &entry);
}

void ensure_section_and_group(ListEntry& entry) {
    if (g_weather.webSectionId == -1) add_web_section(entry, -1, 0);
    if (g_weather.weatherGroupId == -1) add_weather_group(entry, -1);
}

void remove_web_section_if_empty(ListEntry& entry) {
    // Back at -1, the next ensure_section_and_group adds the section again.
    if (remove_section_if_empty(entry, g_weather.webSectionId)) g_weather.webSectionId = -1;
}

Connection* make_location_connection(const char* zipcode, WeatherSource source) {
    Connection* c = new_location_connection(zipcode);
    // With Open-Meteo a location's connection only holds its entry (the
    // hooks never start it): the one Open-Meteo connection asks for all.
    c->entryId = add_location_entry(*c, source);
    return c;
}

Connection* open_weather_connection(const char* zipcode) {
    if (zipcode == nullptr) return nullptr;
    Connection* c = make_location_connection(zipcode, weather_source());
    // Linked last, so that whoever finds the connection in the list also finds its entry id.
    link_weather_connection(c);
    return c;
}

void open_weather_connections(const std::vector<std::string>& zipcodes, bool (*stop)()) {
    // Read once, so that the whole batch is made for one source.
    const WeatherSource source = weather_source();
    std::vector<Connection*> made;
    made.reserve(zipcodes.size());
    for (const std::string& zipcode : zipcodes) {
        if (stop()) break;
        made.push_back(make_location_connection(zipcode.c_str(), source));
    }
    link_weather_connections(made);
}
