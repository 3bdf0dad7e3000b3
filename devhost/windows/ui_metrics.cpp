#include "windows/ui_metrics.h"

#include <algorithm>

namespace {

LOGFONTA message_font() {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return metrics.lfMessageFont;
    LOGFONTA fallback{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof fallback, &fallback);
    return fallback;
}

// How many pixels a sample text inks in the font, drawn black on white.
int ink_of(const LOGFONTA& description) {
    static const char kSample[] = "My Mail Accounts";
    HFONT font = CreateFontIndirectA(&description);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, 400, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT all = {0, 0, 400, 100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 2, 2, kSample, sizeof kSample - 1);
    GdiFlush();
    int inked = 0;
    const auto* pixel = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < 400 * 100; ++i) inked += pixel[i * 4 + 1] < 128;
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DeleteObject(font);
    return inked;
}

// Whether the face draws a bold that looks bold at this size: some fonts
// have bold strokes only for their small sizes (Wine's Tahoma above about
// 12 pixels), and headings would lose their weight at a high DPI.
bool has_real_bold(LOGFONTA font) {
    font.lfWeight = FW_NORMAL;
    const int regular = ink_of(font);
    font.lfWeight = FW_BOLD;
    return ink_of(font) * 4 >= regular * 5;
}

// The message font, in another face where its own bold is not a real one.
LOGFONTA base_font() {
    LOGFONTA font = message_font();
    if (has_real_bold(font)) return font;
    for (const char* face : {"Segoe UI", "DejaVu Sans", "Arial"}) {
        LOGFONTA other = font;
        lstrcpynA(other.lfFaceName, face, LF_FACESIZE);
        if (has_real_bold(other)) return other;
    }
    return font;
}

HFONT make_font(int weight) {
    static const LOGFONTA base = base_font();
    LOGFONTA font = base;
    font.lfWeight = weight;
    return CreateFontIndirectA(&font);
}

// Measures with ui_font() selected into a screen DC.
template <typename Measure>
auto with_font_dc(Measure measure) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, ui_font());
    auto result = measure(dc);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return result;
}

// Dialog base units of the font, as Windows computes them for a dialog.
SIZE base_units() {
    static const SIZE units = with_font_dc([](HDC dc) {
        TEXTMETRICA metrics{};
        GetTextMetricsA(dc, &metrics);
        SIZE letters{};
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        GetTextExtentPoint32A(dc, kAlphabet, 52, &letters);
        return SIZE{(letters.cx / 26 + 1) / 2, metrics.tmHeight};
    });
    return units;
}

}  // namespace

HFONT ui_font() {
    static const HFONT font = make_font(FW_NORMAL);
    return font;
}

HFONT ui_bold_font() {
    static const HFONT font = make_font(FW_BOLD);
    return font;
}

int ui_dpi() {
    static const int dpi = [] {
        HDC dc = GetDC(nullptr);
        const int value = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
        return value > 0 ? value : 96;
    }();
    return dpi;
}

int ui_scaled(int pixelsAt96) { return MulDiv(pixelsAt96, ui_dpi(), 96); }

int ui_line_height() { return base_units().cy; }

SIZE ui_button_size(const char* const* labels, int count) {
    const SIZE units = base_units();
    SIZE size = {MulDiv(50, units.cx, 4), MulDiv(14, units.cy, 8)};
    with_font_dc([&](HDC dc) {
        for (int i = 0; i < count; ++i) {
            SIZE text{};
            GetTextExtentPoint32A(dc, labels[i], lstrlenA(labels[i]), &text);
            size.cx = std::max<LONG>(size.cx, text.cx + 2 * units.cx * 2);
        }
        return 0;
    });
    return size;
}
