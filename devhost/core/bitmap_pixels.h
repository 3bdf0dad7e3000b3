// Telling which of a plug-in's bitmap resources a bitmap handle shows, by
// comparing pixels: the plug-in hands over handles, the transcript names
// resource ids.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

struct BitmapPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 32-bit, top-down rows

    bool operator==(const BitmapPixels&) const = default;
};

struct BitmapResource {
    int id = 0;
    BitmapPixels pixels;
};

// The pixels of a bitmap handle; nothing for a null or unreadable handle.
std::optional<BitmapPixels> read_bitmap_pixels(HBITMAP bitmap);

// Every RT_BITMAP resource with a numeric id in the module, loaded and read.
std::vector<BitmapResource> load_bitmap_resources(HMODULE module);

// The id of the resource whose pixels the bitmap shows.
std::optional<int> match_bitmap(const std::vector<BitmapResource>& resources, HBITMAP bitmap);
