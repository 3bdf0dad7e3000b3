// US zipcodes to places: GeoNames' postal codes for the states and DC, the
// Census Bureau's ZCTA centroids for the territories, shipped inside the DLL,
// so that a zipcode names its place and its coordinates without a request.
// Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Coordinates in ten-thousandths of a degree, as the data gives them.
struct Coordinates {
    std::int32_t latitudeE4 = 0;
    std::int32_t longitudeE4 = 0;
    bool operator==(const Coordinates&) const = default;
};

struct ZipcodePlace {
    std::string zipcode;    // "62701"
    std::string city;       // "Springfield"; empty where the source names no place (the territories)
    std::string stateCode;  // "IL", "PR"
    Coordinates coordinates;
};

// The place of a zipcode of exactly five digits; nothing for any other text
// or for a zipcode the table does not hold.
std::optional<ZipcodePlace> find_zipcode_place(std::string_view zipcode);

// Whether `text` is five decimal digits.
bool is_five_digit_zipcode(std::string_view text);

// Whether `text` is five digits that the USPS gives its military post
// offices (APO, FPO, DPO: 090-098, 340, 962-966). Such a code is no place:
// the table holds none.
bool is_military_zipcode(std::string_view text);

// What is said of a military code where a place is wanted: "09001 is a
// military mail code, not a place: it has no weather."
std::string military_zipcode_words(std::string_view zipcode);

// "City, ST", or "ZIPCODE, ST" for a place the source does not name.
std::string place_label(const ZipcodePlace& place);

// A coordinate as decimal degrees, "39.7990", "-89.6440".
std::string coordinate_text(std::int32_t valueE4);

// How many zipcodes the table holds.
int zipcode_count();
