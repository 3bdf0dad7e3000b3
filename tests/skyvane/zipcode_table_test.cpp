#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "skyvane/places/zipcode_table.h"

namespace {

struct PlaceCase {
    const char* zipcode;
    const char* city;
    const char* state;
    std::int32_t latitudeE4;
    std::int32_t longitudeE4;
};

// The first and the last zipcode, both sides of the 65536 boundary, a
// leading zero, a negative latitude's neighbours, and the two zipcodes the
// package lists twice (the record with a state code is kept).
const PlaceCase kPlaces[] = {
    {"00501", "Holtsville", "NY", 408154, -730451},  {"02134", "Allston", "MA", 423535, -711329},
    {"62701", "Springfield", "IL", 398000, -896495}, {"10001", "New York", "NY", 407484, -739967},
    {"33101", "Miami", "FL", 257791, -801978},       {"99553", "Akutan", "AK", 541430, -1657854},
    {"99950", "Ketchikan", "AK", 553422, -1316478},  {"96860", "Jbphh", "HI", 213160, -1578677},
    {"09001", "APO AA", "", 381105, 156613},
};

}  // namespace

TEST(ZipcodeTable, KnownPlaces) {
    for (const PlaceCase& c : kPlaces) {
        SCOPED_TRACE(c.zipcode);
        const std::optional<ZipcodePlace> place = find_zipcode_place(c.zipcode);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->city, c.city);
        EXPECT_EQ(place->stateCode, c.state);
        EXPECT_EQ(place->coordinates.latitudeE4, c.latitudeE4);
        EXPECT_EQ(place->coordinates.longitudeE4, c.longitudeE4);
    }
}

TEST(ZipcodeTable, TextsThatAreNoKnownZipcode) {
    for (const char* text : {"99999", "00000", "00500", "99951", "6270", "627011", "6270a", "", " 62701", "62701 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(find_zipcode_place(text).has_value());
    }
}

TEST(ZipcodeTable, EveryZipcodeFoundOnceInOrder) {
    // Walking all five-digit texts finds exactly the table's count, each
    // with a name and a state code of two letters or none.
    int found = 0;
    char text[6];
    for (int n = 0; n < 100000; ++n) {
        std::snprintf(text, sizeof text, "%05d", n);
        const std::optional<ZipcodePlace> place = find_zipcode_place(text);
        if (!place) continue;
        ++found;
        EXPECT_FALSE(place->city.empty()) << text;
        EXPECT_TRUE(place->stateCode.empty() || place->stateCode.size() == 2) << text;
        EXPECT_LE(std::abs(place->coordinates.latitudeE4), 900000) << text;
        EXPECT_LE(std::abs(place->coordinates.longitudeE4), 1800000) << text;
    }
    EXPECT_EQ(found, zipcode_count());
    EXPECT_EQ(found, 41487);
}

TEST(ZipcodeTable, LabelsAndCoordinateTexts) {
    EXPECT_EQ(place_label(*find_zipcode_place("62701")), "Springfield, IL");
    EXPECT_EQ(place_label(*find_zipcode_place("09001")), "APO AA");
    EXPECT_EQ(coordinate_text(398000), "39.8000");
    EXPECT_EQ(coordinate_text(-896495), "-89.6495");
    EXPECT_EQ(coordinate_text(-5), "-0.0005");
    EXPECT_EQ(coordinate_text(0), "0.0000");
}
