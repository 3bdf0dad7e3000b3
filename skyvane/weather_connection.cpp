/*
 * Opens, finds and removes the connections that fetch weather for a zipcode, and adds their
 * entries to the host's list. Opening ties a new connection to its location, adds the list entry,
 * links the connection and then wakes the worker. The section and group ids in g_weather are
 * shared by all entries; -1 means the host has to be asked for a new one. The remaining functions
 * pass walking, marking and removal on to g_connections.
 */
#include "weather_connection.h"

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "frame/engine/connection_engine.h"
#include "frame/engine/connection_list.h"
#include "frame/engine/worker_thread.h"
#include "frame/host/host_calls.h"
#include "frame/host/message_box.h"
#include "frame/list/empty_section.h"
#include "frame/list/list_entry.h"
#include "frame/text/text_routines.h"
#include "resources/resource.h"
#include "weather_bitmaps.h"
#include "weather_pages.h"
#include "weather_settings.h"
#include "weather_worker.h"

namespace {

// Linked at the tail under the list guard, walked by the worker without it.
ConnectionList<Connection, ListGuard> g_connections;

// Gives the host's result for the new entry, or -1 without asking for the entry when its icon or
// menu could not be made. The section and group are ensured first because the entry names both
// ids.
int add_location_entry(const Connection& c) {
    ListEntry entry = list_entry_blank();
    ensure_section_and_group(entry);
    // The icon and menu owners stay in scope until the host call has returned, since the entry
    // carries only what get() gives.
    OwnedListIcon icon = list_icon_make(weather_bitmap(IDB_SUN));
    OwnedMenuTemplate menu = list_menu_template_make(weather_menu_callback, c.zipcode.c_str());
    if (!icon || !menu) return -1;
    list_entry_entry_add(entry, {.sectionId = g_weather.webSectionId,
                                 .groupId = g_weather.weatherGroupId,
                                 .placement = -1,
                                 .text = c.zipcode.c_str(),
                                 .tooltip = c.zipcode.c_str(),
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
    // A section's id is read back from the entry after the call, whereas a group's id is the
    // call's return value.
    g_weather.webSectionId = entry.sectionId;
}

void add_weather_group(ListEntry& entry, int placement) {
    list_entry_group_add(entry, g_weather.webSectionId, "Weather", placement, g_weather.expanded);
    g_weather.weatherGroupId = host_call("listAddEntry", &entry);
}

void ensure_section_and_group(ListEntry& entry) {
    // The section has to come first, because add_weather_group files the group under webSectionId.
    if (g_weather.webSectionId == -1) add_web_section(entry, -1, 0);
    if (g_weather.weatherGroupId == -1) add_weather_group(entry, -1);
}

void remove_web_section_if_empty(ListEntry& entry) {
    // Back at -1, the id makes the next ensure_section_and_group add the section again.
    if (remove_section_if_empty(entry, g_weather.webSectionId)) g_weather.webSectionId = -1;
}

Connection* open_weather_connection(const char* zipcode) {
    if (zipcode == nullptr) return nullptr;
    auto* c = new Connection;
    c->id = next_connection_id();
    c->zipcode = zipcode;
    {
        // The guard covers the location lookup and the clearing of `removed` together, and is let
        // go before add_location_entry calls the host.
        ListGuard guard;
        c->location = find_or_add_location(zipcode);
        c->location->removed = 0;
    }
    // Set before the link below, because the worker walks the list without the guard and may meet
    // the connection as soon as it is linked. If the entry could not be made this is -1, and the
    // connection is linked all the same.
    c->entryId = add_location_entry(*c);

    // The first attempt, on the worker's next pass, resolves the service host
    // (or leaves the name to the proxy), then the fallback address; later
    // attempts go where it went.
    g_connections.link(c, LinkAt::Tail);
    worker_wake();
    return c;
}

void forget_response(Connection& c) {
    response_reset(c);
    c.line.release();
}

void remove_connection(Connection* c) { g_connections.remove(c); }

Connection* find_weather_connection(const char* zipcode) {
    if (zipcode == nullptr) return nullptr;
    // A connection already marked for removal is passed over, so a zipcode being removed counts as
    // not found even while its old connection is still in the list.
    return g_connections.find(
        [zipcode](const Connection& c) { return load_shared(c.removeRequested) == 0 && c.zipcode == zipcode; });
}

Connection* first_connection() { return g_connections.first(); }

// `c` is dereferenced, so it must not be null.
Connection* next_connection(const Connection* c) { return g_connections.next(*c); }

bool removal_requested(const Connection& c) { return load_shared(c.removeRequested) != 0; }

void remove_marked_connections() { g_connections.remove_marked(); }

void mark_all_connections_removed() { g_connections.mark_all(); }

void release_all_connections() { g_connections.release_all(); }
