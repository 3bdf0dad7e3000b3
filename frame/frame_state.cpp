/*
 * Defines `g_frame`, one object that lives as long as the module.
 */
#include "frame_state.h"

FrameState g_frame;
