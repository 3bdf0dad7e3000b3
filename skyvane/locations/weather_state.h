// The state the weather plug-in's threads share beside its lists: the guard
// over the location list, the connection list and the fields both threads
// use, and the ids of the plug-in's contact-list section and group.
#pragma once

#include <atomic>

// The guard over the location list, the connection list and the fields both
// threads use (removeRequested, entryId, the location's texts, the settings).
// Held briefly: never across a wait, a receive or a host call.
class ListGuard {
public:
    ListGuard();
    ~ListGuard();
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;
};

// The contact-list values of the plug-in.
struct WeatherListIds {
    std::atomic<int> webSectionId{-1};
    std::atomic<int> weatherGroupId{-1};
    std::atomic<int> expanded{1};
};
extern WeatherListIds g_weather;
