// The plug-in's part of the contact list: the "My Web" section, the
// "Weather" group, and one entry per watched zipcode with its first texts.
#pragma once

#include <string>
#include <vector>

#include "frame/host/host_records.h"
#include "skyvane/locations/weather_connection.h"

// Creates the connection with its entry (and the section and group when
// missing), linked at the tail and due at the worker's next pass.
Connection* open_weather_connection(const char* zipcode);

// The same for many zipcodes, with every connection linked in one hold of
// the guard and the worker woken once; stops making more once `stop` says so
// (what was made is linked all the same).
void open_weather_connections(const std::vector<std::string>& zipcodes, bool (*stop)());

// Adds the "My Web" section in `entry` and keeps the id the host writes back.
void add_web_section(ListEntry& entry, int placement, int isGroup);

// Adds the "Weather" group in the section, reusing `entry`, and keeps its id.
void add_weather_group(ListEntry& entry, int placement);

// Makes sure the "My Web" section and the "Weather" group exist, reusing
// `entry` for both adds, as the entry add that follows does.
void ensure_section_and_group(ListEntry& entry);

// Removes the "My Web" section when the host reports it empty, reusing
// `entry` for the count and the removal.
void remove_web_section_if_empty(ListEntry& entry);
