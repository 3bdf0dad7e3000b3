/*
 * Answers each slot of the events table by writing a transcript record and returning a fixed
 * number. Registering puts the name in a set under a lock; firing looks the name up there only to
 * report it, so an unregistered name also gets 1, and no handler is called.
 */
#include "tables/events_table.h"

#include <mutex>
#include <set>
#include <string>

#include "frame/host/host_records.h"
#include "transcript/transcript_sink.h"

namespace {

std::mutex g_lock;
std::set<std::string> g_registered;

bool is_registered(const char* name) {
    std::lock_guard<std::mutex> guard(g_lock);
    // The null test comes first because count would build a std::string from the pointer, which is
    // undefined for null.
    return name != nullptr && g_registered.count(name) > 0;
}

int VCALL fire_event(int one, const char* name, void* a, void* b) {
    JsonFields fields;
    fields.number("one", one)
        .text("name", name)
        .boolean("registered", is_registered(name))
        .boolean("argsNull", a == nullptr && b == nullptr)
        .number("result", 1);
    transcript_record("fireEvent", fields);
    return 1;
}

int VCALL register_event(const char* name) {
    if (name != nullptr) {
        // The lock ends with this block, before the transcript is written; a repeated name leaves
        // the set unchanged.
        std::lock_guard<std::mutex> guard(g_lock);
        g_registered.insert(name);
    }
    JsonFields fields;
    fields.text("name", name).number("result", 1);
    transcript_record("registerEvent", fields);
    return 1;
}

int unused_slot(int slot) {
    JsonFields fields;
    fields.number("slot", slot).number("result", 0);
    transcript_record("eventsUnusedSlot", fields);
    return 0;
}

int VCALL slot1() { return unused_slot(1); }
int VCALL slot2() { return unused_slot(2); }
int VCALL slot4() { return unused_slot(4); }

EventFunctions g_table = {
    fire_event,     reinterpret_cast<void*>(slot1), reinterpret_cast<void*>(slot2),
    register_event, reinterpret_cast<void*>(slot4),
};

}  // namespace

void** events_table() { return reinterpret_cast<void**>(&g_table); }
