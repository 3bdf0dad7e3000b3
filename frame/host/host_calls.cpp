/*
 * Forwards service requests through the entry held in `g_frame`, adding the GUID from
 * `kDeliverable` to each.
 */
#include "frame/host/host_calls.h"

#include "frame/host/deliverable.h"
#include "frame/host/frame_state.h"

int host_call(const char* service, void* record) {
    const HostService service_entry = g_frame.hostService;
    if (service_entry == nullptr) return 0;
    return service_entry(kDeliverable.guid, service, record);
}

bool host_available() { return g_frame.hostService != nullptr; }
