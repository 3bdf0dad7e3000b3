/*
 * Pins down how a web address is checked, quoted and built before a browser is started with it.
 * The forecast address made from a place goes back through the check and the quoting, so the
 * builder cannot drift away from what they accept.
 */
#include <gtest/gtest.h>

#include "skyvane/places/page_address.h"

TEST(PageAddress, OnlyWebAddressesOpen) {
    const struct {
        const char* address;
        bool web;
    } cases[] = {
        {"http://wx.test/forecast", true},
        {"HTTPS://wx.test/", true},
        {"Http://x", true},
        {"file:///c:/windows/system32/calc.exe", false},
        {"C:\\Windows\\notepad.exe", false},
        {"ftp://wx.test/", false},
        {"http:/wx.test", false},
        {"javascript:alert(1)", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_web_address(c.address), c.web) << (c.address ? c.address : "null");
}

TEST(PageAddress, QuotedAsOneArgument) {
    EXPECT_EQ(quoted_address("http://wx.test/a b?x=1&y=2"), "\"http://wx.test/a b?x=1&y=2\"");
    EXPECT_EQ(quoted_address("http://wx.test/x\\"), "\"http://wx.test/x\\\\\"");
    EXPECT_EQ(quoted_address("http://wx.test/\" --evil \""), std::nullopt);
    EXPECT_EQ(quoted_address("http://wx.test/\r\nx"), std::nullopt);
}

// The result is upper-cased and ends after .exe, with its closing quote if it had one. Without
// .exe, as in open.cmd, the whole command stays.
TEST(PageAddress, BrowserCommandCut) {
    const struct {
        const char* command;
        const char* cut;
    } cases[] = {
        {"\"C:\\Program Files\\Browser\\browser.exe\" -osint -url \"%1\"",
         "\"C:\\PROGRAM FILES\\BROWSER\\BROWSER.EXE\""},
        {"C:\\Browser\\browser.exe %1", "C:\\BROWSER\\BROWSER.EXE"},
        {"C:\\Browser\\browser.exe", "C:\\BROWSER\\BROWSER.EXE"},
        {"\"C:\\Browser\\browser.exe\"", "\"C:\\BROWSER\\BROWSER.EXE\""},
        {"C:\\Browser\\open.cmd --new %1", "C:\\BROWSER\\OPEN.CMD --NEW %1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_browser_command(c.command), c.cut) << c.command;
}

TEST(PageAddress, PremiumPage) { EXPECT_EQ(premium_page_address("wx.example.test"), "http://wx.example.test/premium"); }

TEST(PageAddress, ForecastPageForThePlace) {
    // Places count in ten-thousandths of a degree: 398000 is 39.8000.
    EXPECT_EQ(forecast_page_address({398000, -896495}),
              "https://forecast.weather.gov/MapClick.php?lat=39.8000&lon=-89.6495");
    EXPECT_TRUE(is_web_address(forecast_page_address({-5, 5}).c_str()));
    EXPECT_TRUE(quoted_address(forecast_page_address({423535, -711329})).has_value());
}
