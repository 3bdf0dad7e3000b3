/*
 * Keeps the open alerts in the order they were added, under one mutex that every method takes.
 * Adding an alert moves the plug-in's earlier one to a second list, which a caller drains with
 * take_replaced, so the lock is free again before anyone acts on it. The shared pointers keep an
 * alert and its kind text alive after the store has dropped it.
 */
#include "core/alert_store.h"

#include <algorithm>

int AlertStore::add(const std::string& plugin, const AlertRecord& record) {
    auto alert = std::make_shared<Alert>();
    alert->plugin = plugin;
    // A std::string cannot be built from null, so a missing text stays an empty optional.
    if (record.text != nullptr) alert->text = record.text;
    alert->kindGiven = record.kind != nullptr;
    if (alert->kindGiven) alert->kind = record.kind;
    alert->enabled = record.enabled;
    alert->callback = record.callback;
    alert->data = record.data;
    std::lock_guard<std::mutex> guard(lock_);
    alert->id = nextId_++;
    for (auto it = alerts_.begin(); it != alerts_.end();) {
        if ((*it)->plugin == plugin) {
            // If one plug-in adds alerts 1, 2 and 3 before the list is drained, it holds (1, 2)
            // and (2, 3).
            replaced_.emplace_back(*it, alert->id);
            it = alerts_.erase(it);
        } else {
            ++it;
        }
    }
    alerts_.push_back(alert);
    ++version_;
    return alert->id;
}

std::vector<std::pair<AlertRef, int>> AlertStore::take_replaced() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::pair<AlertRef, int>> out;
    out.swap(replaced_);
    return out;
}

AlertRef AlertStore::newest() const {
    std::lock_guard<std::mutex> guard(lock_);
    return alerts_.empty() ? nullptr : alerts_.back();
}

AlertRef AlertStore::find(int id) const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& alert : alerts_)
        if (alert->id == id) return alert;
    return nullptr;
}

bool AlertStore::forget(int id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find_if(alerts_.begin(), alerts_.end(), [&](const AlertRef& a) { return a->id == id; });
    if (it == alerts_.end()) return false;
    alerts_.erase(it);
    ++version_;
    return true;
}

std::vector<AlertRef> AlertStore::of_plugin(const std::string& plugin) const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<AlertRef> out;
    for (const auto& alert : alerts_)
        if (alert->plugin == plugin) out.push_back(alert);
    return out;
}

std::vector<AlertRef> AlertStore::all() const {
    std::lock_guard<std::mutex> guard(lock_);
    return alerts_;
}

unsigned long AlertStore::version() const {
    std::lock_guard<std::mutex> guard(lock_);
    return version_;
}
