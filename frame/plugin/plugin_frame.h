// The event dispatcher behind plugin_main. Each deliverable describes itself
// with a Deliverable record (host/deliverable.h) and forwards its two exports here.
#pragma once

#include <windows.h>

#include <string>

#include "frame/host/deliverable.h"
#include "frame/host/frame_state.h"
#include "frame/host/host_records.h"

// The dispatcher: event names compared ASCII case-insensitively. Returns 0.
int frame_plugin_main(const char* event, void* record);

// The attach hook: keeps the instance handle.
void frame_attach(HINSTANCE instance);
