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

HFONT make_font(int weight) {
    LOGFONTA font = message_font();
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
