/*
 * Uses one record for the host's count and then the removal, setting the ids again because the
 * count call was handed the same record.
 */
#include "frame/list/empty_section.h"

#include "frame/host/host_calls.h"

bool remove_section_if_empty(ListEntry& entry, int sectionId) {
    entry.sectionId = sectionId;
    if (host_call("listGetSectionCount", &entry) != 0) return false;
    entry.sectionId = sectionId;
    entry.groupId = -1;
    entry.placement = -1;
    entry.entryId = -1;
    host_call("listRemoveEntry", &entry);
    return true;
}
