// The search of the weather service's answer: the host's XML tree is walked
// for twelve element names, at any depth and in any order. Pure.
#pragma once

#include "frame/host/host_records.h"
#include "skyvane/service/service_place.h"

// Levels below this depth are not visited: a hostile document cannot make the
// walk recurse without bound.
constexpr int kMaxWeatherTreeDepth = 200;

// The seven location fields take the first child text present while they are
// absent; the five conditions fields of `record` take the last child's text of
// the last matching element.
void walk_weather_tree(ServicePlace& location, ConditionsRecord& record, const XmlNode* node, int depth = 0);
