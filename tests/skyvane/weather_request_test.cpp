/*
 * Checks the two HTTP requests sent to the weather service, the rule that picks between them, and
 * the treatment of values that go into them. Keys are percent-encoded so that they cannot end a
 * header or add a parameter, and a request too long to fit gives an empty string instead of a
 * shortened one. Host names are tested separately by is_plain_host_name.
 */
#include <gtest/gtest.h>

#include "frame/http/request_text.h"
#include "skyvane/service/weather_request.h"

TEST(WeatherRequest, InitializeRequestByteForByte) {
    EXPECT_EQ(initialize_request("wx.example.test", "62701"),
              "GET /wxsvc/initialize.asp?zipcode=62701&partner=skyvane HTTP/1.1\r\n"
              "Host: wx.example.test\r\n"
              "Accept:*/*\r\n"
              "Accept-Encoding: identity\r\n"
              "Referer: http://wx.example.test/wxsvc/initialize.asp?zipcode=62701&partner=skyvane\r\n"
              "\r\n");
}

TEST(WeatherRequest, ConditionsRequestByteForByte) {
    EXPECT_EQ(conditions_request("127.0.0.9", "SPR_IL", "KSPI"),
              "GET /wxsvc/curcon.asp?lockey=SPR_IL&obs=KSPI HTTP/1.1\r\n"
              "Host: 127.0.0.9\r\n"
              "Accept:*/*\r\n"
              "Accept-Encoding: identity\r\n"
              "Referer: http://127.0.0.9/wxsvc/curcon.asp?lockey=SPR_IL&obs=KSPI\r\n"
              "\r\n");
}

TEST(WeatherRequest, ValuesThatWouldChangeTheRequestAreEncoded) {
    const struct {
        const char* value;
        const char* sent;
    } cases[] = {
        {"02134", "02134"},
        {"12abc", "12abc"},
        {"a-b.c_d~e:f@g/h", "a-b.c_d~e:f@g/h"},
        {"1 2", "1%202"},
        {"k\r\nHost: evil", "k%0D%0AHost:%20evil"},
        {"a&obs=b", "a%26obs%3Db"},
        {"x#y", "x%23y"},
        {"50%", "50%25"},
        {"a+b", "a%2Bb"},
        {"q?\"<>", "q%3F%22%3C%3E"},
        {"\xB0\x7F", "%B0%7F"},
        {"", ""},
    };
    // Escapes use upper-case hex digits, one per byte: a line feed becomes %0A and the byte B0
    // becomes %B0. Letters, digits and - . _ ~ : @ / pass unchanged, while a percent sign is
    // itself encoded, so a value that already looks encoded is encoded again.
    for (const auto& c : cases) EXPECT_EQ(encode_request_value(c.value), c.sent) << c.value;
}

TEST(WeatherRequest, EncodedKeyKeepsTheRequestWhole) {
    const std::string request = conditions_request("h", "K\r\n\r\nGET /x", "O");
    // The first blank line found must be the last four bytes, which proves that the key could not
    // end the headers early.
    EXPECT_EQ(request.find("\r\n\r\n"), request.size() - 4);
    EXPECT_NE(request.find("lockey=K%0D%0A%0D%0AGET%20/x&obs=O HTTP/1.1\r\n"), std::string::npos);
}

TEST(WeatherRequest, RequestThatWouldNotFitIsNotBuilt) {
    EXPECT_EQ(initialize_request("h", std::string(1100, '1')), "");
    // The key is only 400 bytes as given, so the limit has to be applied after encoding.
    EXPECT_EQ(conditions_request("h", std::string(400, ' '), "o"), "");  // 1200 bytes once encoded
    EXPECT_NE(initialize_request("h", std::string(23, '1')), "");
}

TEST(WeatherRequest, KeysChooseTheRequest) {
    // A key never received differs from one received as empty. If a key is absent, the location
    // must be initialized first; if both are there but one is empty, there is nothing to ask for.
    const ServiceText none;
    const ServiceText empty = std::string();
    const ServiceText key = std::string("K");
    const struct {
        // These references bind to the three locals above, which must outlive the table.
        const ServiceText& locKey;
        const ServiceText& obs;
        WeatherRequestKind kind;
    } cases[] = {
        {none, none, WeatherRequestKind::Initialize}, {key, none, WeatherRequestKind::Initialize},
        {none, key, WeatherRequestKind::Initialize},  {key, key, WeatherRequestKind::CurrentConditions},
        {empty, key, WeatherRequestKind::Nothing},    {key, empty, WeatherRequestKind::Nothing},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_weather_request(c.locKey, c.obs), c.kind);
}

TEST(WeatherRequest, PlainHostNames) {
    EXPECT_TRUE(is_plain_host_name("wx.example.test"));
    EXPECT_TRUE(is_plain_host_name("127.0.0.9"));
    // Blanks, line breaks and slashes are refused because the name goes straight into the Host
    // line and the Referer URL.
    EXPECT_FALSE(is_plain_host_name(""));
    EXPECT_FALSE(is_plain_host_name("a b"));
    EXPECT_FALSE(is_plain_host_name("a\r\nX: y"));
    EXPECT_FALSE(is_plain_host_name("a/b"));
}
