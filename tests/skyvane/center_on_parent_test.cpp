// center_on_parent with real windows inside Wine: the rectangles and the
// screen metrics it gathers give the dialog its place.
#include <gtest/gtest.h>

#include <windows.h>

#include "skyvane/prefs/center_on_parent.h"

namespace {

// A popup with no caption or border, so the rectangle in screen coordinates is exactly the x, y, w
// and h passed in. STATIC is a class the system registers itself, and the window lives as long as
// this object.
class Window {
public:
    Window(int x, int y, int w, int h)
        : hwnd_(CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr)) {}
    ~Window() { DestroyWindow(hwnd_); }
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_;
};

POINT placed(HWND parent, HWND dialog) {
    // Far from the values the tests expect, so a call that returns 0 without writing the point
    // still fails the caller's checks.
    POINT p{-12345, -12345};
    EXPECT_EQ(center_on_parent(parent, dialog, &p), 0);
    return p;
}

}  // namespace

TEST(CenterOnParentWindow, CentredOnTheParent) {
    Window parent(100, 100, 400, 300);
    Window dialog(0, 0, 200, 100);
    ASSERT_NE(parent.get(), nullptr);
    // The parent's centre is (100 + 200, 100 + 150) = (300, 250), and half the dialog, (100, 50),
    // comes off it.
    const POINT p = placed(parent.get(), dialog.get());
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.y, 200);
}

TEST(CenterOnParentWindow, KeptOnTheScreenNearItsRightEdge) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    Window parent(screenWidth - 100, 100, 200, 200);
    Window dialog(0, 0, 300, 100);
    // The parent's centre lies on the right edge, so plain centring gives screenWidth - 150 and
    // leaves half of the 300 pixels outside; the dialog moves left until it ends at the edge.
    const POINT p = placed(parent.get(), dialog.get());
    EXPECT_EQ(p.x, screenWidth - 300);
    EXPECT_EQ(p.y, 150);
}

TEST(CenterOnParentWindow, MinimisedOrMissingParentCentresOnTheScreen) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    Window parent(100, 100, 400, 300);
    Window dialog(0, 0, 200, 100);
    ShowWindow(parent.get(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(parent.get()));
    // The cast gives both list elements the type HWND, without which the braced list has no common
    // type to deduce.
    for (HWND owner : {parent.get(), static_cast<HWND>(nullptr)}) {
        const POINT p = placed(owner, dialog.get());
        EXPECT_EQ(p.x, screenWidth / 2 - 100);
        EXPECT_EQ(p.y, screenHeight / 2 - 50);
    }
}
