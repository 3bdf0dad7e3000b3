// The host's "events" table: slot 3 registers a named host event, slot 0
// fires one. Slots 1, 2 and 4 are there for the layout; a call to one is
// written to the transcript so that it does not go unseen.
#pragma once

// The five slots, in the order of EventFunctions.
void** events_table();
