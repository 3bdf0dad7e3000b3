#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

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
// leading zero, a negative latitude's neighbours, the two zipcodes GeoNames
// lists twice (the place is kept, the Navy post office left out), one that
// only GeoNames' text file holds (84048), and one of each territory, from the
// Census Bureau's centroids, which name no place.
const PlaceCase kPlaces[] = {
    {"00501", "Holtsville", "NY", 408154, -730451},
    {"02134", "Allston", "MA", 423535, -711329},
    {"62701", "Springfield", "IL", 398000, -896495},
    {"10001", "New York", "NY", 407484, -739967},
    {"33101", "Miami", "FL", 257791, -801978},
    {"99553", "Akutan", "AK", 541430, -1657854},
    {"99950", "Ketchikan", "AK", 553422, -1316478},
    {"96860", "Jbphh", "HI", 213160, -1578677},
    {"96863", "Mcbh Kaneohe Bay", "HI", 213160, -1578677},
    {"84048", "Lehi", "UT", 404086, -1119308},
    {"00601", "", "PR", 181806, -667500},
    {"00802", "", "VI", 183429, -649251},
    {"96910", "", "GU", 134529, 1447472},
    {"96799", "", "AS", -143229, -1707523},
    {"96950", "", "MP", 151869, 1457544},
};

// The states, DC, the Marshall Islands (GeoNames files them with the US) and
// the five territories.
const std::set<std::string> kStateCodes = {
    "AK", "AL", "AR", "AS", "AZ", "CA", "CO", "CT", "DC", "DE", "FL", "GA", "GU", "HI", "IA", "ID", "IL", "IN", "KS",
    "KY", "LA", "MA", "MD", "ME", "MH", "MI", "MN", "MO", "MP", "MS", "MT", "NC", "ND", "NE", "NH", "NJ", "NM", "NV",
    "NY", "OH", "OK", "OR", "PA", "PR", "RI", "SC", "SD", "TN", "TX", "UT", "VA", "VI", "VT", "WA", "WI", "WV", "WY"};

}  // namespace

TEST(ZipcodeTable, KnownPlaces) {
    for (const PlaceCase& c : kPlaces) {
        SCOPED_TRACE(c.zipcode);
        const std::optional<ZipcodePlace> place = find_zipcode_place(c.zipcode);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->zipcode, c.zipcode);
        EXPECT_EQ(place->city, c.city);
        EXPECT_EQ(place->stateCode, c.state);
        EXPECT_EQ(place->coordinates.latitudeE4, c.latitudeE4);
        EXPECT_EQ(place->coordinates.longitudeE4, c.longitudeE4);
    }
}

TEST(ZipcodeTable, TextsThatAreNoKnownZipcode) {
    for (const char* text : {"99999", "00000", "00500", "99951", "6270", "627011", "6270a", "", " 62701", "62701 ",
                             "09001", "96201", "34001"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(find_zipcode_place(text).has_value());
    }
}

TEST(ZipcodeTable, EveryZipcodeFoundOnceInOrder) {
    // Walking all five-digit texts finds exactly the table's count, each a
    // place of a state, DC or a territory and none a military mail code;
    // only the territories' zipcodes go without a name.
    int found = 0;
    std::map<std::string, int> perState;
    char text[6];
    for (int n = 0; n < 100000; ++n) {
        std::snprintf(text, sizeof text, "%05d", n);
        const std::optional<ZipcodePlace> place = find_zipcode_place(text);
        if (!place) continue;
        ++found;
        ++perState[place->stateCode];
        EXPECT_FALSE(is_military_zipcode(text)) << text;
        EXPECT_TRUE(kStateCodes.contains(place->stateCode)) << text << " " << place->stateCode;
        const bool territory = std::set<std::string>{"PR", "VI", "GU", "AS", "MP"}.contains(place->stateCode);
        EXPECT_EQ(place->city.empty(), territory) << text;
        EXPECT_LE(std::abs(place->coordinates.latitudeE4), 900000) << text;
        EXPECT_LE(std::abs(place->coordinates.longitudeE4), 1800000) << text;
    }
    EXPECT_EQ(found, zipcode_count());
    EXPECT_EQ(found, 41128);
    EXPECT_EQ(perState.size(), kStateCodes.size());
    EXPECT_EQ(perState["PR"] + perState["VI"] + perState["GU"] + perState["AS"] + perState["MP"], 149);
}

TEST(ZipcodeTable, MilitaryMailCodesByTheirPrefixes) {
    for (const char* text : {"09001", "09899", "34001", "34099", "96201", "96699"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(is_military_zipcode(text));
    }
    for (const char* text :
         {"08999", "09901", "33999", "34101", "96199", "96799", "96860", "0900", "090011", "0900a", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(is_military_zipcode(text));
    }
}

TEST(ZipcodeTable, LabelsAndCoordinateTexts) {
    EXPECT_EQ(place_label(*find_zipcode_place("62701")), "Springfield, IL");
    EXPECT_EQ(place_label(*find_zipcode_place("00601")), "00601, PR");
    EXPECT_EQ(place_label(*find_zipcode_place("96910")), "96910, GU");
    EXPECT_EQ(coordinate_text(398000), "39.8000");
    EXPECT_EQ(coordinate_text(-896495), "-89.6495");
    EXPECT_EQ(coordinate_text(-5), "-0.0005");
    EXPECT_EQ(coordinate_text(0), "0.0000");
}
