#include "core/bitmap_pixels.h"

#include <mutex>

namespace {

// One memory DC for every read, made at the first: taking and releasing the
// screen's DC for each entry's icon cost more than the rest of the host's
// list add together (about 60 µs a call under Wine). A DC is not for two
// threads at once, hence the lock.
std::mutex g_readerLock;

HDC reading_dc() {
    static const HDC dc = CreateCompatibleDC(nullptr);
    return dc;
}

BOOL CALLBACK collect_bitmap_id(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    if (IS_INTRESOURCE(name))
        reinterpret_cast<std::vector<int>*>(param)->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
    return TRUE;
}

}  // namespace

std::optional<BitmapPixels> read_bitmap_pixels(HBITMAP bitmap) {
    if (bitmap == nullptr) return std::nullopt;
    BITMAP info{};
    if (GetObjectA(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return std::nullopt;
    // Icons and page pictures are small; anything huge is not one of them.
    if (info.bmWidth > 4096 || info.bmHeight > 4096) return std::nullopt;

    BitmapPixels out;
    out.width = info.bmWidth;
    out.height = info.bmHeight;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = out.width;
    header.bmiHeader.biHeight = -out.height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    int lines = 0;
    {
        std::lock_guard<std::mutex> guard(g_readerLock);
        lines = GetDIBits(reading_dc(), bitmap, 0, static_cast<UINT>(out.height), out.pixels.data(), &header,
                          DIB_RGB_COLORS);
    }
    if (lines != out.height) return std::nullopt;
    for (auto& pixel : out.pixels) pixel &= 0x00FFFFFF;  // the unused byte is not part of the picture
    return out;
}

std::vector<BitmapResource> load_bitmap_resources(HMODULE module) {
    std::vector<int> ids;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(2) /* RT_BITMAP */, collect_bitmap_id,
                       reinterpret_cast<LONG_PTR>(&ids));
    std::vector<BitmapResource> resources;
    for (int id : ids) {
        HBITMAP bitmap =
            static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        if (bitmap == nullptr) continue;
        if (auto pixels = read_bitmap_pixels(bitmap)) resources.push_back({id, std::move(*pixels)});
        DeleteObject(bitmap);
    }
    return resources;
}

std::optional<int> match_bitmap(const std::vector<BitmapResource>& resources, HBITMAP bitmap) {
    auto pixels = read_bitmap_pixels(bitmap);
    if (!pixels) return std::nullopt;
    for (const auto& resource : resources)
        if (resource.pixels == *pixels) return resource.id;
    return std::nullopt;
}
