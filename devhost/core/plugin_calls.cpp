/*
 * Both call functions work the same way: a line is recorded, the plug-in's code runs inside a
 * PluginCallScope that names it, and a second line takes the result plus whatever the caller's
 * FieldsAfter adds. The two lines are written outside that scope, so host_origin names the plug-in
 * for them explicitly.
 */
#include "core/plugin_calls.h"

#include <cstdint>

#include "transcript/call_origin.h"
#include "transcript/transcript.h"

namespace {

LineOrigin host_origin(const LoadedPlugin& plugin) {
    LineOrigin origin;
    origin.hostThread = true;
    origin.plugin = plugin.fileName;
    return origin;
}

// Puts "event" ahead of the caller's fields, so {a, b} is written as {event, a, b}.
JsonFields with_event(const char* event, JsonFields fields) {
    JsonFields out;
    out.text("event", event);
    out.items.insert(out.items.end(), fields.items.begin(), fields.items.end());
    return out;
}

}  // namespace

long long handle_number(const void* pointer) {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(pointer));
}

int call_plugin_main(LoadedPlugin& plugin, const char* event, void* record, JsonFields in, const FieldsAfter& after) {
    transcript_record_from("plugin_main", with_event(event, std::move(in)), host_origin(plugin));
    int result;
    {
        PluginCallScope scope(plugin.fileName);
        result = plugin.main(event, record);
    }
    JsonFields out;
    out.text("event", event).number("result", result);
    if (after) after(result, out);
    transcript_record_from("plugin_main", out, host_origin(plugin));
    return result;
}

int call_plugin_callback(LoadedPlugin& plugin, HostCallback callback, const char* event, void* fourth, void* fifth,
                         JsonFields in, const FieldsAfter& after) {
    // "callback" marks the entry; the line named after the event follows
    // the return, with what went in and what came back.
    transcript_record_from("callback", with_event(event, in), host_origin(plugin));
    // With a null callback both lines are still written, the second with result 0.
    int result = 0;
    if (callback != nullptr) {
        PluginCallScope scope(plugin.fileName);
        result = callback(0, 0, event, fourth, fifth);
    }
    // The first line took a copy of these fields, so they can be moved now.
    JsonFields out = std::move(in);
    out.number("result", result);
    if (after) after(result, out);
    transcript_record_from(event, out, host_origin(plugin));
    return result;
}
