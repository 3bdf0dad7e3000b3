// The removal of a plug-in's contact-list section once it holds nothing,
// written once for both plug-ins.
#pragma once

#include "frame/host/host_records.h"

// Asks the host how many entries the section `sectionId` holds, reusing
// `entry` for the count and the removal; when none, removes the section and
// returns true (the caller forgets its id).
bool remove_section_if_empty(ListEntry& entry, int sectionId);
