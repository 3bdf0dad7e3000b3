/*
 * Opens web pages for a location, from a double-click on its entry or from its menu. Both
 * callbacks carry the zipcode as text; it is looked up under the guard and the address copied out,
 * so no lock is held while the browser starts. The source in effect decides which menu items are
 * built and which page a double-click opens. Every address ends in open_weather_page, which checks
 * it, tries the registered browser and then falls back to the shell.
 */
#include "skyvane/shown/weather_pages.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/list/menu.h"
#include "skyvane/locations/weather_connection.h"
#include "skyvane/locations/weather_location.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/places/page_address.h"

namespace {

// Each item carries its number in its data, and select_menu_item switches on it; all items share
// one name, so the number alone tells them apart.
enum MenuItemId : int {
    kHomeItem = 4000,
    kForecastItem = 4001,
    kCurrentConditionsItem = 4002,
    kPremiumItem = 4003,
    kOpenMeteoHomeItem = 4004,
    kPlaceForecastItem = 4005,
};

constexpr const char* kItemName = "weather-home";
constexpr DWORD kCommandBufferSize = 260;

// A page of the location named by `zipcode`, copied while the worker may be
// filling it in. Nothing when no location has that zipcode.
std::optional<ServiceText> location_page(const char* zipcode, ServiceText WeatherLocation::*page) {
    ListGuard guard;
    const WeatherLocation* location = find_location(zipcode);
    if (location == nullptr) return std::nullopt;
    // Two kinds of absence leave here: nothing at all for an unknown zipcode, and an empty
    // ServiceText for a known location whose page has not been filled in.
    return location->*page;
}

void open_location_page(const char* zipcode, ServiceText WeatherLocation::*page) {
    const std::optional<ServiceText> address = location_page(zipcode, page);
    if (!address) return;
    // A known location without a page address still opens the browser, at its start page; an
    // unknown one has already returned.
    open_weather_page(*address ? (*address)->c_str() : nullptr);
}

// The default value of HKEY_CLASSES_ROOT\http\shell\open\command, when it
// can be read whole into its buffer.
std::optional<std::string> browser_command() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char buffer[kCommandBufferSize] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer - 1;  // room for a terminator the value may lack
    const LONG read = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::nullopt;
    // On success `size` is the number of bytes read, so a value of 40 bytes is closed at
    // buffer[40]. At most 259 bytes are asked for, which leaves the last index, 259, free; a
    // longer value fails the read and gives nothing.
    buffer[size < sizeof buffer ? size : sizeof buffer - 1] = '\0';
    return std::string(buffer);
}

// Open-Meteo: the forecast page for the zipcode's place, when the table
// knows it.
std::optional<std::string> place_forecast(const char* zipcode) {
    // The lookup and the address are both done under the guard; the returned string is independent
    // of the location.
    ListGuard guard;
    const WeatherLocation* location = find_location(zipcode);
    if (location == nullptr) return std::nullopt;
    const std::optional<ZipcodePlace> place = table_place(*location);
    if (!place) return std::nullopt;
    return forecast_page_address(place->coordinates);
}

void open_place_forecast(const char* zipcode) {
    if (const std::optional<std::string> address = place_forecast(zipcode)) open_weather_page(address->c_str());
}

// ShellExecute reports success as a value above 32; 32 and below are error codes.
bool started(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result) > 32; }

// The items of the source in effect. Open-Meteo has a home page and, for a
// place the table knows, a forecast page; it has no other pages to offer.
std::vector<MenuEntry*> menu_items(const MenuData* data) {
    if (weather_source() == WeatherSource::OpenMeteo) {
        std::vector<MenuEntry*> items = {
            menu_item_make("Open-Meteo Home", kItemName, kOpenMeteoHomeItem, weather_menu_callback, data)};
        // The address is built here only to learn whether there is one, and built again when the
        // item is chosen. Without data there is no zipcode, so only the home item is offered.
        if (data != nullptr && place_forecast(data->key)) {
            items.push_back(menu_separator_make());
            items.push_back(
                menu_item_make("Local Forecast", kItemName, kPlaceForecastItem, weather_menu_callback, data));
        }
        return items;
    }
    return {
        menu_item_make("Skyvane Home", kItemName, kHomeItem, weather_menu_callback, data),
        menu_item_make("Skyvane Premium Services", kItemName, kPremiumItem, weather_menu_callback, data),
        menu_separator_make(),
        menu_item_make("Local Forecast", kItemName, kForecastItem, weather_menu_callback, data),
        menu_item_make("Current Conditions", kItemName, kCurrentConditionsItem, weather_menu_callback, data),
    };
}

MenuEntry* build_menu_items(const MenuEntry* templ) {
    const MenuData* data = templ != nullptr ? templ->data : nullptr;
    const std::vector<MenuEntry*> items = menu_items(data);
    bool complete = true;
    // All items are checked before any is judged missing, and those that exist are still appended
    // below, so that one tree holds everything that has to be freed.
    for (MenuEntry* item : items) complete = complete && item != nullptr;
    MenuEntry* first = nullptr;
    for (MenuEntry* item : items) {
        if (item != nullptr) menu_item_append(&first, item);
    }
    if (complete) return first;
    // Out of memory: no menu rather than half of one.
    for (MenuEntry* item = first; item != nullptr; item = item->next) menu_data_free(item->data);
    menu_tree_free(first);
    return nullptr;
}

void select_menu_item(const MenuEntry* item) {
    if (item == nullptr || item->data == nullptr) return;
    const MenuData& data = *item->data;
    switch (data.itemId) {
    case kHomeItem: open_location_page(data.key, &WeatherLocation::homePage); break;
    case kForecastItem: open_location_page(data.key, &WeatherLocation::forecastPage); break;
    case kCurrentConditionsItem: open_location_page(data.key, &WeatherLocation::curCondPage); break;
    // The temporary address lives until the end of this statement, which covers the call.
    case kPremiumItem: open_weather_page(premium_page_address(weather_service().premiumHost).c_str()); break;
    case kOpenMeteoHomeItem: open_weather_page(kOpenMeteoHomePage); break;
    case kPlaceForecastItem: open_place_forecast(data.key); break;
    default: break;
    }
}

}  // namespace

int VCALL weather_list_callback(int, int, const char* event, void*, void* arg5) {
    if (event != nullptr && std::strcmp(event, "list_leftDoubleClick") == 0) {
        // The source is asked at the click, not when the entry was made, so an older entry follows
        // a change of source.
        if (weather_source() == WeatherSource::OpenMeteo)
            open_place_forecast(static_cast<const char*>(arg5));
        else
            open_location_page(static_cast<const char*>(arg5), &WeatherLocation::forecastPage);
    }
    return 0;
}

int VCALL weather_menu_callback(int, int, const char* event, void* arg4, void* arg5) {
    return menu_callback_dispatch({.open = build_menu_items, .select = select_menu_item}, event, arg4, arg5);
}

void open_weather_page(const char* address) {
    // The addresses come from the service's answers: nothing but web pages
    // opens, and an address never reaches the command line unquoted.
    std::optional<std::string> parameters;
    // A null address skips the checks and leaves `parameters` empty, which starts the browser
    // without an argument.
    if (address != nullptr) {
        if (!is_web_address(address)) return;
        parameters = quoted_address(address);
        if (!parameters) return;
    }
    if (const std::optional<std::string> command = browser_command()) {
        const std::string program = cut_browser_command(*command);
        if (started(ShellExecuteA(nullptr, nullptr, program.c_str(), parameters ? parameters->c_str() : nullptr,
                                  nullptr, SW_SHOWNORMAL)))
            return;
    }
    // Reached when no browser command could be read or the program did not start. A null address
    // has nothing to hand to the shell, so the call then ends without opening anything.
    if (address != nullptr) ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOW);
}
