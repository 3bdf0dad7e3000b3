/*
 * Holds the one process-wide copy; its pointers are null until set.
 */
#include "core/prefs_frame.h"

namespace {

PrefsFrame g_frame;

}  // namespace

void set_prefs_frame(const PrefsFrame& frame) { g_frame = frame; }

const PrefsFrame& prefs_frame() { return g_frame; }
