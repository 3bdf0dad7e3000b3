// Every call from the host into a plug-in: on the host thread, with the
// plug-in marked as the one being called, and a transcript line before the
// call (what goes in) and one after it (what came back, with "result").
// Whatever the plug-in does during the call lies between the two.
#pragma once

#include <functional>

#include "core/loaded_plugin.h"
#include "transcript/transcript_sink.h"

// Adds what the call gave back to the line written after it.
using FieldsAfter = std::function<void(int result, JsonFields& out)>;

// plugin_main(event, record); the lines are "plugin_main" with "event".
int call_plugin_main(LoadedPlugin& plugin, const char* event, void* record, JsonFields in,
                     const FieldsAfter& after = {});

// A callback placed in a host record: a "callback" line with "event" before
// the call, and one named after the event when it returns.
// `fourth` and `fifth` are the event-dependent arguments.
int call_plugin_callback(LoadedPlugin& plugin, HostCallback callback, const char* event, void* fourth, void* fifth,
                         JsonFields in, const FieldsAfter& after = {});

// A number for a pointer or handle in the transcript (0 for null).
long long handle_number(const void* pointer);
