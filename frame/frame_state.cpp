#include "plugin_frame.h"

FrameState g_frame;
