// The condition icons and the preferences page bitmap, loaded from our own
// resources at "start" (each only while it is not loaded yet) and deleted at
// "unload".
#pragma once

#include "frame/host/host_abi.h"

void load_weather_bitmaps();
void delete_weather_bitmaps();

// The loaded bitmap with that resource id; null when it is not loaded.
OpaqueHandle weather_bitmap(int resourceId);
