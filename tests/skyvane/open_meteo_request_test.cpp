/*
 * Checks how an address setting is parsed and how it is joined with coordinates into an HTTP GET
 * request. parse_open_meteo_url yields scheme, host, port and path, or nothing for a URL it
 * refuses; open_meteo_target adds the query to the path, and open_meteo_request wraps that target
 * in a request line and headers. open_meteo_places_that_fit tells how many leading places keep the
 * target within kMaxOpenMeteoTarget.
 */
#include <gtest/gtest.h>

#include "skyvane/open_meteo/open_meteo_request.h"

namespace {

const Coordinates kSpringfield{398000, -896495};
const Coordinates kAllston{423535, -711329};

}  // namespace

TEST(OpenMeteoRequest, DefaultAddressOnePlace) {
    const std::optional<OpenMeteoAddress> address = parse_open_meteo_url(kDefaultOpenMeteoUrl);
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->https);
    EXPECT_EQ(address->host, "api.open-meteo.com");
    EXPECT_EQ(address->port, 443);
    // Compared as a whole, since order and line ends matter: the empty line at the end closes the
    // headers. Host carries no port because 443 is the default for https.
    EXPECT_EQ(open_meteo_request(*address, {kSpringfield}, "Skyvane/1.0"),
              "GET /v1/forecast?latitude=39.8000&longitude=-89.6495"
              "&current=temperature_2m,apparent_temperature,weather_code,is_day,uv_index"
              "&daily=temperature_2m_max,temperature_2m_min,precipitation_probability_max&forecast_days=1"
              "&temperature_unit=fahrenheit&timezone=auto HTTP/1.1\r\n"
              "Host: api.open-meteo.com\r\n"
              "User-Agent: Skyvane/1.0\r\n"
              "Accept: application/json\r\n"
              "Accept-Encoding: identity\r\n"
              "Connection: close\r\n\r\n");
}

TEST(OpenMeteoRequest, SeveralPlacesCommaSeparatedInOrder) {
    const OpenMeteoAddress address = *parse_open_meteo_url("http://127.0.0.1:8443/v1/forecast");
    // Latitudes and longitudes travel in two separate lists, so a place is paired only by its
    // position in both; the order given must survive in each.
    EXPECT_EQ(open_meteo_target(address, {kAllston, kSpringfield}),
              "/v1/forecast?latitude=42.3535,39.8000&longitude=-71.1329,-89.6495"
              "&current=temperature_2m,apparent_temperature,weather_code,is_day,uv_index"
              "&daily=temperature_2m_max,temperature_2m_min,precipitation_probability_max&forecast_days=1"
              "&temperature_unit=fahrenheit&timezone=auto");
    EXPECT_NE(open_meteo_request(address, {kAllston}, "x").find("\r\nHost: 127.0.0.1:8443\r\n"), std::string::npos);
}

TEST(OpenMeteoRequest, Addresses) {
    // Refused rows leave the remaining columns unused. The scheme is matched in any case while the
    // host keeps its spelling, and a missing port becomes 443 or 80 by scheme. Ports 0 and 65536
    // lie just outside the valid range. A query or fragment is refused because the target appends
    // its own "?", and a space or line break would split the request line.
    const struct {
        const char* url;
        bool ok;
        bool https;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"https://api.open-meteo.com/v1/forecast", true, true, "api.open-meteo.com", 443, "/v1/forecast"},
        {"HTTP://Meteo.Example:8080/v1/forecast", true, false, "Meteo.Example", 8080, "/v1/forecast"},
        {"https://meteo.example", true, true, "meteo.example", 443, "/"},
        {"http://127.0.0.1/", true, false, "127.0.0.1", 80, "/"},
        {"ftp://meteo.example/v1/forecast", false, false, "", 0, ""},
        {"meteo.example/v1/forecast", false, false, "", 0, ""},
        {"https://meteo.example/v1/forecast?x=1", false, false, "", 0, ""},
        {"https://meteo.example/v1/forecast#a", false, false, "", 0, ""},
        {"https://user@meteo.example/", false, false, "", 0, ""},
        {"https://meteo.example/v1 forecast", false, false, "", 0, ""},
        {"https://meteo.example/v1\r\nX: y", false, false, "", 0, ""},
        {"https://meteo.example:0/", false, false, "", 0, ""},
        {"https://meteo.example:65536/", false, false, "", 0, ""},
        {"https://meteo.example:/", false, false, "", 0, ""},
        {"https:///v1/forecast", false, false, "", 0, ""},
        {"", false, false, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<OpenMeteoAddress> a = parse_open_meteo_url(c.url);
        ASSERT_EQ(a.has_value(), c.ok);
        // A refused URL has no address to dereference.
        if (!c.ok) continue;
        EXPECT_EQ(a->https, c.https);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->path, c.path);
    }
}

TEST(OpenMeteoRequest, AsManyPlacesAsFitOneTarget) {
    const OpenMeteoAddress address = *parse_open_meteo_url(kDefaultOpenMeteoUrl);
    std::vector<Coordinates> many;
    // Every coordinate here has the same width, such as -10.0000 and -170.0000, so each further
    // place adds 19 characters with its two commas.
    for (int i = 0; i < 500; ++i) many.push_back({-100000 - i, -1700000 - i});
    const std::size_t fit = open_meteo_places_that_fit(address, many);
    ASSERT_GT(fit, 50u);  // fifty zipcodes go in one request
    ASSERT_LT(fit, many.size());
    // The range with fit + 1 stays inside the vector because fit was asserted to be below its
    // size. The two targets bracket the limit, proving that fit is the largest number and not
    // merely one that works.
    const std::vector<Coordinates> first(many.begin(), many.begin() + fit);
    const std::vector<Coordinates> oneMore(many.begin(), many.begin() + fit + 1);
    EXPECT_LE(open_meteo_target(address, first).size(), kMaxOpenMeteoTarget);
    EXPECT_GT(open_meteo_target(address, oneMore).size(), kMaxOpenMeteoTarget);
    EXPECT_EQ(open_meteo_places_that_fit(address, {}), 0u);
    EXPECT_EQ(open_meteo_places_that_fit(address, {kSpringfield}), 1u);
}
