// The tray alerts the plug-ins raised and nobody closed yet. The host keeps
// each alert's data pointer for the plug-in until "alert_destroy". Pure.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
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
    // Keeps a copy of the record's texts; returns the alert's id.
    int add(const std::string& plugin, const AlertRecord& record);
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
    int nextId_ = 1;
    unsigned long version_ = 0;
};
