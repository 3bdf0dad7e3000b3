/*
 * Gives `g_frame` its storage; its pointers are null before "load".
 */
#include "frame/host/frame_state.h"

FrameState g_frame;
