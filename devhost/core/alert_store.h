// The tray alerts the plug-ins raised and nobody closed yet. The host keeps
// each alert's data pointer for the plug-in until "alert_destroy". As a
// tray shows them, a plug-in has one alert at a time: a newer one takes the
// place of the one before it, which waits to be given back. Pure.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/host/host_records.h"

struct Alert {
    int id = 0;
    std::string plugin;
    std::optional<std::string> text;
    std::string kind;  // handed to the callback: our copy, alive as long as the alert
    bool kindGiven = false;
    int enabled = 0;
    AlertCallback callback = nullptr;
    char* data = nullptr;  // the plug-in's block, released by it at "alert_destroy"

    char* kind_pointer() { return kindGiven ? kind.data() : nullptr; }
};

using AlertRef = std::shared_ptr<Alert>;

class AlertStore {
public:
    // Keeps a copy of the record's texts; returns the alert's id. The
    // plug-in's alert open before it is replaced (see take_replaced).
    int add(const std::string& plugin, const AlertRecord& record);
    // The alerts replaced since the last call, oldest first, each with the
    // id of the alert that took its place; the store has forgotten them.
    std::vector<std::pair<AlertRef, int>> take_replaced();
    AlertRef newest() const;
    AlertRef find(int id) const;
    // Forgets the alert; false when it is already gone.
    bool forget(int id);
    std::vector<AlertRef> of_plugin(const std::string& plugin) const;
    std::vector<AlertRef> all() const;
    unsigned long version() const;

private:
    mutable std::mutex lock_;
    std::vector<AlertRef> alerts_;
    std::vector<std::pair<AlertRef, int>> replaced_;
    int nextId_ = 1;
    unsigned long version_ = 0;
};
