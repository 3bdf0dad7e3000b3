// What the development host's proxy table offers beyond its slots (reached
// through proxy_table() in tables.h): its time limit and its clients.
#pragma once

#include <string>
#include <utility>
#include <vector>

// How long one slot call may wait for its proxy in all, when the plug-in's
// socket has no shorter time-out of its own (10 s unless set).
void proxy_table_set_wait(unsigned milliseconds);

// The (tag, client id) pairs registered so far, in order.
std::vector<std::pair<std::string, int>> registered_proxy_clients();
