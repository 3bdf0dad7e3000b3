// The weather service's web pages: a double-click on a location's entry opens
// its forecast, the entry's menu its home, forecast, current-conditions or the
// premium-services page, in the user's default browser.
#pragma once

#include "frame/host/host_abi.h"

// The ListCallback of every location entry; arg5 is the entry's zipcode text.
int VCALL weather_list_callback(int unused1, int unused2, const char* event, void* arg4, void* arg5);

// The MenuCallback of the entries' menu templates and of every item.
int VCALL weather_menu_callback(int unused1, int unused2, const char* event, void* arg4, void* arg5);

// Opens `address` (null: the browser's start page) in the browser named in the
// registry, or through the shell. Only http and https addresses are opened.
void open_weather_page(const char* address);
