/*
 * Checks the arithmetic that places a dialog, using plain numbers in place of real windows and
 * monitors. Each row gives center_position an optional parent rectangle, a dialog and the screen
 * metrics, and compares the corner it returns. A dialog with a parent is held within the screen
 * bounds, while one without is only centred.
 */
#include <gtest/gtest.h>

#include "skyvane/prefs/center_position.h"

TEST(CenterOnParent, Placements) {
    // Primary width and height, the monitor count, then left, top, width and height of the virtual
    // screen. The virtual values count only with more than one monitor.
    const ScreenMetrics single{1024, 768, 1, 0, 0, 1024, 768};
    // Two monitors, the second one left of the primary.
    const ScreenMetrics twoLeft{1024, 768, 2, -1280, 0, 2304, 1024};
    const WindowRect dialog{0, 0, 200, 100};
    const WindowRect page{300, 200, 700, 600};
    const WindowRect nearRight{900, 300, 1100, 500};
    const WindowRect nearTop{100, -300, 300, 10};
    const WindowRect onLeftMonitor{-1200, 100, -800, 500};
    // Too large for both edges at once, the dialog follows the right and bottom ones: 1024 - 3000
    // = -1976 and 768 - 2000 = -1232.
    const WindowRect huge{0, 0, 3000, 2000};
    const struct {
        const char* what;
        const WindowRect* parent;
        WindowRect dialog;
        ScreenMetrics metrics;
        DialogPosition expected;
    } cases[] = {
        {"centred on the page", &page, dialog, single, {400, 350}},
        {"no parent or minimised: primary screen", nullptr, dialog, single, {412, 334}},
        {"no parent, not clamped even when larger", nullptr, huge, single, {-988, -616}},
        {"near the right edge: moved left", &nearRight, dialog, single, {824, 350}},
        {"above the top: moved down", &nearTop, dialog, single, {100, 0}},
        {"larger than the bounds: bottom right on them", &page, huge, single, {-1976, -1232}},
        {"second monitor with negative left", &onLeftMonitor, dialog, twoLeft, {-1100, 250}},
        {"left of the virtual screen", &onLeftMonitor, WindowRect{0, 0, 600, 100}, twoLeft, {-1280, 250}},
        {"one monitor ignores the virtual screen",
         &onLeftMonitor,
         dialog,
         ScreenMetrics{1024, 768, 1, -1280, 0, 2304, 1024},
         {0, 250}},
        {"odd sizes truncate toward zero", &page, WindowRect{0, 0, 201, 101}, single, {400, 350}},
    };
    for (const auto& c : cases) {
        // The dialog's size is halved on its own: with width 201 on the page, 500 - 201 / 2 = 400,
        // whereas (1000 - 201) / 2 would give 399.
        const DialogPosition p = center_position(c.parent, c.dialog, c.metrics);
        EXPECT_EQ(p.x, c.expected.x) << c.what;
        EXPECT_EQ(p.y, c.expected.y) << c.what;
    }
}
