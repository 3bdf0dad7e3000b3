/*
 * Keeps the list of weather connections that the worker serves: one kind for locations, found by
 * zipcode, and one each for Open-Meteo and warnings. Connections are created on the heap and then
 * linked into the list. Ending one first sets removeRequested; the lookups here treat a marked
 * connection as gone, and remove_marked_connections has the list deal with the marks later.
 * Reading state is attached to a connection only when an answer needs it.
 */
#include "skyvane/locations/weather_connection.h"

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "frame/engine/connection_engine.h"
#include "frame/engine/connection_list.h"
#include "frame/engine/worker_thread.h"
#include "skyvane/locations/weather_settings.h"

namespace {

// Linked at the tail under the list guard, walked by the worker without it.
ConnectionList<Connection, ListGuard> g_connections;

}  // namespace

// The connection comes back unlinked; the worker does not see it until the caller passes it to one
// of the link functions.
Connection* new_location_connection(const char* zipcode) {
    auto* c = new Connection;
    c->id = next_connection_id();
    c->zipcode = zipcode;
    ListGuard guard;
    c->location = find_or_add_location(zipcode);
    // A location found again may still be flagged as removed; clearing the flag under the same
    // guard puts it back in use.
    c->location->removed = 0;
    return c;
}

// The first attempt, on the worker's next pass, resolves the service host
// (or leaves the name to the proxy), then the fallback address; later
// attempts go where it went.
void link_weather_connection(Connection* c) {
    g_connections.link(c, LinkAt::Tail);
    worker_wake();
}

// Links the whole batch and wakes the worker once. An empty batch does neither.
void link_weather_connections(const std::vector<Connection*>& batch) {
    if (batch.empty()) return;
    g_connections.link_all(batch, LinkAt::Tail);
    worker_wake();
}

// Does nothing while a live connection of this kind exists. One already marked for removal does
// not count, so a new one can open before the old one is gone.
void open_open_meteo_connection() {
    {
        ListGuard guard;
        if (g_connections.find(
                [](const Connection& c) { return c.openMeteo && load_shared(c.removeRequested) == 0; }) != nullptr)
            return;
    }
    auto* c = new Connection;
    c->id = next_connection_id();
    c->openMeteo = true;
    // Due at once: the schedule decides when it really asks.
    g_connections.link(c, LinkAt::Tail);
}

void open_warnings_connection() {
    {
        ListGuard guard;
        if (g_connections.find([](const Connection& c) { return c.warnings && load_shared(c.removeRequested) == 0; }) !=
            nullptr)
            return;
    }
    auto* c = new Connection;
    c->id = next_connection_id();
    c->warnings = true;
    // Due at once: the schedule decides when it really asks.
    g_connections.link(c, LinkAt::Tail);
}

// True only for the call that set the mark; with no live warnings connection left, a repeat
// returns false.
bool end_warnings_connection() {
    ListGuard guard;
    Connection* c =
        g_connections.find([](const Connection& c) { return c.warnings && load_shared(c.removeRequested) == 0; });
    if (c == nullptr) return false;
    store_shared(c->removeRequested, 1);
    return true;
}

// Created on first use. The reference is valid only until forget_response, which destroys the
// whole reading.
AnswerReading& answer_reading(Connection& c) {
    if (!c.reading) c.reading = std::make_unique<AnswerReading>();
    return *c.reading;
}

// Null until answer_reading has been called, and again after forget_response.
const ResponseState* response_read(const Connection& c) { return c.reading ? &c.reading->response : nullptr; }

void forget_response(Connection& c) { c.reading.reset(); }

void remove_connection(Connection* c) { g_connections.remove(c); }

Connection* find_weather_connection(const char* zipcode) {
    if (zipcode == nullptr) return nullptr;
    return g_connections.find([zipcode](const Connection& c) {
        // Marked connections are passed over, so a zipcode being removed can be added again at
        // once.
        return load_shared(c.removeRequested) == 0 && !c.openMeteo && c.zipcode == zipcode;
    });
}

Connection* first_connection() { return g_connections.first(); }

Connection* next_connection(const Connection* c) { return g_connections.next(*c); }

bool removal_requested(const Connection& c) { return load_shared(c.removeRequested) != 0; }

void remove_marked_connections() { g_connections.remove_marked(); }

std::vector<int> end_location_connections() {
    std::vector<int> entryIds;
    {
        ListGuard guard;
        for (Connection* c = g_connections.first(); c != nullptr; c = g_connections.next(*c)) {
            if (load_shared(c->removeRequested) != 0) continue;
            if (c->entryId != -1) entryIds.push_back(c->entryId);
            // The ids are handed to the caller and cleared here under the guard, so a late
            // show_unreachable finds -1 and leaves the host alone. The walk tests only the mark,
            // not the kind of connection.
            c->entryId = -1;
            store_shared(c->removeRequested, 1);
        }
    }
    // The worker is woken after the guard is released, so it need not wait for it.
    worker_wake();
    return entryIds;
}

void mark_all_connections_removed() { g_connections.mark_all(); }

void release_all_connections() { g_connections.release_all(); }
