#include "weather_connection.h"

#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "frame/host_calls.h"
#include "frame/list_entry.h"
#include "frame/message_box.h"
#include "frame/text_routines.h"
#include "resources/resource.h"
#include "weather_bitmaps.h"
#include "weather_pages.h"
#include "weather_settings.h"

WeatherListIds g_weather;

const ProxyClient kWeatherProxy{1002, "PLUG-IN: SKYVANE", false};

namespace {

constexpr std::uint16_t kServicePort = 80;

// A critical section that lives as long as the library: the guard is taken
// from the first "start" until the last connection is released at "unload".
class ListLock {
public:
    ListLock() { InitializeCriticalSection(&section_); }
    ~ListLock() { DeleteCriticalSection(&section_); }
    void enter() { EnterCriticalSection(&section_); }
    void leave() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

ListLock& list_lock()
{
    static ListLock lock;
    return lock;
}

Connection* g_head = nullptr;  // guarded by ListGuard

void append_connection(Connection* c)
{
    ListGuard guard;
    Connection** tail = &g_head;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = c;
}

bool attempt_connect(Connection& c)
{
    return proxy_connect(c, kWeatherProxy, c.sock, c.serverAddress) == 0 || net_last_error() == kWouldBlock;
}

// The route of the first attempt: the proxy resolves the name, or each
// address of the service host in turn, then the fallback address.
bool start_first_attempt(Connection& c, const WeatherService& service)
{
    if (route_leaves_name_to_proxy(kWeatherProxy)) {
        c.serverAddress = make_server_address(0, kServicePort);
        return attempt_connect(c);
    }
    for (std::uint32_t address : net_resolve(service.serviceHost.c_str())) {
        c.serverAddress = make_server_address(address, kServicePort);
        if (attempt_connect(c)) return true;
    }
    const unsigned long fallback = inet_addr(service.serviceFallbackAddress.c_str());
    if (service.serviceFallbackAddress.empty() || fallback == INADDR_NONE) return false;
    c.serverAddress = make_server_address(static_cast<std::uint32_t>(fallback), kServicePort);
    return attempt_connect(c);
}

int add_location_entry(const Connection& c)
{
    ListEntry entry = list_entry_blank();
    ensure_section_and_group(entry);
    OwnedListIcon icon = list_icon_make(weather_bitmap(IDB_SUN));
    OwnedMenuTemplate menu = list_menu_template_make(weather_menu_callback, c.zipcode.c_str());
    if (!icon || !menu) return -1;
    list_entry_entry_add(entry, {.sectionId = g_weather.webSectionId, .groupId = g_weather.weatherGroupId,
                                 .placement = -1, .text = c.zipcode.c_str(), .tooltip = c.zipcode.c_str(),
                                 .data = c.zipcode.c_str(), .callback = weather_list_callback,
                                 .icon = icon.get(), .menu = menu.get()});
    return host_call("listAddEntry", &entry);
}

void free_connection(Connection* c)
{
    net_close(c->sock);
    delete c;
}

}  // namespace

ListGuard::ListGuard()
{
    list_lock().enter();
}

ListGuard::~ListGuard()
{
    list_lock().leave();
}

void add_web_section(ListEntry& entry, int placement, int isGroup)
{
    list_entry_section_add(entry, "web", "My Web", "This group holds all of your web information.", placement,
                           isGroup);
    host_call("listAddEntry", &entry);
    g_weather.webSectionId = entry.sectionId;
}

void add_weather_group(ListEntry& entry, int placement)
{
    list_entry_group_add(entry, g_weather.webSectionId, "Weather", placement, g_weather.expanded);
    g_weather.weatherGroupId = host_call("listAddEntry", &entry);
}

void ensure_section_and_group(ListEntry& entry)
{
    if (g_weather.webSectionId == -1) add_web_section(entry, -1, 0);
    if (g_weather.weatherGroupId == -1) add_weather_group(entry, -1);
}

void remove_web_section_if_empty(ListEntry& entry)
{
    entry.sectionId = g_weather.webSectionId;
    if (host_call("listGetSectionCount", &entry) == 0) {
        entry.sectionId = g_weather.webSectionId;
        entry.groupId = -1;
        entry.placement = -1;
        entry.entryId = -1;
        host_call("listRemoveEntry", &entry);
        g_weather.webSectionId = -1;
    }
}

Connection* open_weather_connection(const char* zipcode)
{
    if (zipcode == nullptr) return nullptr;
    auto* c = new Connection;
    c->id = next_connection_id();
    c->sock = net_socket();
    if (c->sock == kInvalidSocket) {
        show_info("Fatal error: Couldn't create socket!");
        delete c;
        return nullptr;
    }
    c->zipcode = zipcode;
    {
        ListGuard guard;
        c->location = find_or_add_location(zipcode);
        c->location->removed = 0;
    }
    c->lastCheck = now_seconds();
    c->attemptStartedMs = monotonic_ms();
    c->attemptVisits = 0;
    net_set_blocking(c->sock, false);
    c->entryId = add_location_entry(*c);

    if (start_first_attempt(*c, weather_service())) {
        c->state = kConnecting;
    } else {
        reset_connection(*c);
    }
    append_connection(c);
    return c;
}

void reset_connection(Connection& c)
{
    net_close(c.sock);
    c.sock = kInvalidSocket;
    c.state = kIdle;
    response_reset(c);
    c.line.clear();
}

void remove_connection(Connection* c)
{
    {
        ListGuard guard;
        Connection** link = &g_head;
        while (*link != nullptr && *link != c) link = &(*link)->next;
        if (*link == nullptr) return;
        *link = c->next;
    }
    free_connection(c);
}

Connection* find_weather_connection(const char* zipcode)
{
    for (Connection* c = g_head; c != nullptr; c = c->next) {
        if (c->removeRequested == 0 && ascii_iequals(c->zipcode.c_str(), zipcode)) return c;
    }
    return nullptr;
}

Connection* first_connection()
{
    ListGuard guard;
    return g_head;
}

Connection* next_connection(const Connection* c)
{
    ListGuard guard;
    return c->next;
}

bool removal_requested(const Connection& c)
{
    ListGuard guard;
    return c.removeRequested != 0;
}

void remove_marked_connections()
{
    std::vector<Connection*> removed;
    {
        ListGuard guard;
        Connection** link = &g_head;
        while (*link != nullptr) {
            Connection* c = *link;
            if (c->removeRequested != 0) {
                *link = c->next;
                removed.push_back(c);
            } else {
                link = &c->next;
            }
        }
    }
    for (Connection* c : removed) free_connection(c);
}

void mark_all_connections_removed()
{
    ListGuard guard;
    for (Connection* c = g_head; c != nullptr; c = c->next) c->removeRequested = 1;
}

void release_all_connections()
{
    Connection* c;
    {
        ListGuard guard;
        c = g_head;
        g_head = nullptr;
    }
    while (c != nullptr) {
        Connection* next = c->next;
        free_connection(c);
        c = next;
    }
}

std::uint64_t monotonic_ms()
{
    return GetTickCount64();
}
