// US zipcodes to places: GeoNames' postal codes, shipped inside the DLL, so
// that a zipcode names its place and its coordinates without a request. Pure.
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
    std::string city;       // "Springfield"
    std::string stateCode;  // "IL"; empty for the military post offices
    Coordinates coordinates;
};

// The place of a zipcode of exactly five digits; nothing for any other text
// or for a zipcode the table does not hold.
std::optional<ZipcodePlace> find_zipcode_place(std::string_view zipcode);

// Whether `text` is five decimal digits.
bool is_five_digit_zipcode(std::string_view text);

// "City, ST", or the city alone when there is no state code.
std::string place_label(const ZipcodePlace& place);

// A coordinate as decimal degrees, "39.7990", "-89.6440".
std::string coordinate_text(std::int32_t valueE4);

// How many zipcodes the table holds.
int zipcode_count();
