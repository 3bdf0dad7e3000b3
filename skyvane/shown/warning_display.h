// What the Weather Service's warnings show on the plug-in's entries: the
// lines above an entry's conditions, and the tray alert of a new warning,
// whose click opens the forecast page of its point.
#pragma once

#include <string>
#include <vector>

#include "frame/host/host_abi.h"
#include "skyvane/locations/weather_connection.h"
#include "skyvane/places/zipcode_table.h"

// The tooltip to send for `c`: `base` (its conditions or its notice) with
// the warning lines of its location above the conditions. Takes the list
// guard.
std::string entry_tooltip(const Connection& c, const std::string& base);

// The location of `c` shows `lines` now: with `send`, its entry's tooltip
// (an Open-Meteo entry's: its notice, its reading or its place) is sent again
// when they differ from what it showed. Worker only.
void show_warning_lines(Connection& c, const std::vector<std::string>& lines, bool send);

// Raises the tray alert `text` (alert markup) for a warning at `point`.
void raise_warning_alert(const std::string& text, const Coordinates& point);

// The alert's callback: "alert_linkClick" opens the point's forecast page,
// "alert_destroy" releases the data.
int VCALL warning_alert_callback(int unused1, int unused2, const char* event, void* kind, void* data);
