/*
 * Holds the plug-in's bitmaps in one table, which load_weather_bitmaps fills, weather_bitmap reads
 * and delete_weather_bitmaps empties. The table keeps ownership of the handles, so a caller of
 * weather_bitmap must not delete what it gets, nor use it after the deletion.
 */
#include "skyvane/shown/weather_bitmaps.h"

#include <windows.h>

#include "frame/host/frame_state.h"
#include "skyvane/resources/resource.h"

namespace {

struct LoadedBitmap {
    int id;
    HBITMAP handle;
};

// Every condition icon, the snowflake included although no weather symbol
// shows it, and the 48 by 48 page bitmap.
LoadedBitmap g_bitmaps[] = {
    {IDB_SUN, nullptr},
    {IDB_MOON, nullptr},
    {IDB_CLOUD, nullptr},
    {IDB_SUN_BEHIND_CLOUD, nullptr},
    {IDB_MOON_BEHIND_CLOUD, nullptr},
    {IDB_SUN_SMALL_CLOUDS, nullptr},
    {IDB_MOON_SMALL_CLOUDS, nullptr},
    {IDB_RAIN, nullptr},
    {IDB_SUN_CLOUD_RAIN, nullptr},
    {IDB_SNOWFLAKE, nullptr},
    {IDB_STORM, nullptr},
    {IDB_PREFS_PAGE, nullptr},
};

}  // namespace

void load_weather_bitmaps() {
    for (LoadedBitmap& bitmap : g_bitmaps) {
        // Loading again skips handles already held and retries those that failed.
        if (bitmap.handle == nullptr) bitmap.handle = LoadBitmapA(g_frame.instance, MAKEINTRESOURCEA(bitmap.id));
    }
}

void delete_weather_bitmaps() {
    for (LoadedBitmap& bitmap : g_bitmaps) {
        if (bitmap.handle != nullptr) DeleteObject(bitmap.handle);
        // Reset so that a second call deletes nothing twice and a later load can fill the table
        // again.
        bitmap.handle = nullptr;
    }
}

// An unknown id and a bitmap that is not loaded both give nullptr.
OpaqueHandle weather_bitmap(int resourceId) {
    for (const LoadedBitmap& bitmap : g_bitmaps) {
        if (bitmap.id == resourceId) return bitmap.handle;
    }
    return nullptr;
}
