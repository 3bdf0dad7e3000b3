/*
 * Turns a five-digit zipcode into a city, state and coordinates by looking it up in constant
 * generated arrays. find_zipcode_place checks the text, find_index gives the number's position,
 * and the same position selects the nine-byte record. The record's first three bytes lead to the
 * state letters and the packed name, the other six hold the coordinates. No state changes between
 * calls, so they may come in any order.
 */
#include "skyvane/places/zipcode_table.h"

#include <algorithm>
#include <cstdio>

#include "frame/text/ascii.h"
#include "skyvane/places/zipcode_table_data.h"

namespace {

constexpr int kRecordBytes = 9;
constexpr int kNameOffsetBits = 18;
// A stored code is a one-based position here: 1 is the space, 4 is 'A', 30 is 'a'. Reordering the
// string would garble every name.
constexpr char kAlphabet[] = " '-ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kAlphabetSize = sizeof kAlphabet - 1;

std::uint32_t read24(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16;
}

std::int32_t signed24(std::uint32_t value) {
    return static_cast<std::int32_t>(value & 0x800000 ? value | 0xFF000000u : value);
}

// The name whose first code is at `offset`; the table's own data always ends
// a name within its bytes, and reading stops at the last byte regardless.
std::string read_name(std::uint32_t offset) {
    std::string name;
    for (std::uint32_t i = offset;; ++i) {
        const std::uint32_t bit = 6 * i;
        const std::uint32_t byte = bit / 8;
        if (byte + 1 >= static_cast<std::uint32_t>(zipcode_data::kNamesBytes)) break;
        // A code can straddle two bytes, so both are joined first: code 1 starts at bit 6 and
        // takes two bits from byte 0 and four from byte 1.
        const unsigned pair = zipcode_data::kNames[byte] | zipcode_data::kNames[byte + 1] << 8;
        const unsigned code = (pair >> (bit % 8)) & 63;
        if (code == 0 || code > kAlphabetSize) break;
        name += kAlphabet[code - 1];
    }
    return name;
}

// The index of `zipcode` in the table, by binary search in its run, or -1.
int find_index(int zipcode) {
    // Only the low 16 bits are stored, so the run supplies the missing bit: 90210 is sought as
    // 24674 in the high run, apart from the real 24674 in the low one.
    const bool high = zipcode >= 65536;
    const std::uint16_t* first = zipcode_data::kZipLow + (high ? zipcode_data::kFirstHigh : 0);
    const std::uint16_t* last = zipcode_data::kZipLow + (high ? zipcode_data::kCount : zipcode_data::kFirstHigh);
    const auto low = static_cast<std::uint16_t>(zipcode & 0xFFFF);
    const std::uint16_t* found = std::lower_bound(first, last, low);
    // lower_bound stops at the first value not less than the one sought, which may be a different
    // zipcode.
    if (found == last || *found != low) return -1;
    return static_cast<int>(found - zipcode_data::kZipLow);
}

}  // namespace

bool is_five_digit_zipcode(std::string_view text) {
    return text.size() == 5 && std::all_of(text.begin(), text.end(), is_ascii_digit);
}

bool is_military_zipcode(std::string_view text) {
    if (!is_five_digit_zipcode(text)) return false;
    // The leading zero vanishes in the number: "09001" gives 90.
    const int prefix = (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
    return (prefix >= 90 && prefix <= 98) || prefix == 340 || (prefix >= 962 && prefix <= 966);
}

std::string military_zipcode_words(std::string_view zipcode) {
    return std::string(zipcode) + " is a military mail code, not a place: it has no weather.";
}

std::optional<ZipcodePlace> find_zipcode_place(std::string_view zipcode) {
    if (!is_five_digit_zipcode(zipcode)) return std::nullopt;
    int number = 0;
    for (char c : zipcode) number = number * 10 + (c - '0');
    const int index = find_index(number);
    if (index < 0) return std::nullopt;
    const unsigned char* record = zipcode_data::kRecords + kRecordBytes * index;
    const std::uint32_t place = read24(record);
    const std::uint32_t state = place >> kNameOffsetBits;
    ZipcodePlace found;
    found.zipcode = zipcode;
    found.city = read_name(place & ((1u << kNameOffsetBits) - 1));
    // With index 0 or one past the table, stateCode stays empty.
    if (state > 0 && state < static_cast<std::uint32_t>(zipcode_data::kStateCount))
        found.stateCode.assign(zipcode_data::kStates + 2 * state, 2);
    found.coordinates.latitudeE4 = signed24(read24(record + 3));
    found.coordinates.longitudeE4 = signed24(read24(record + 6));
    return found;
}

std::string place_label(const ZipcodePlace& place) {
    return (place.city.empty() ? place.zipcode : place.city) + ", " + place.stateCode;
}

std::string coordinate_text(std::int32_t valueE4) {
    // Widened before negating, because the lowest 32-bit value has no positive counterpart.
    const std::int64_t magnitude = valueE4 < 0 ? -static_cast<std::int64_t>(valueE4) : valueE4;
    char text[24];
    // The sign is printed apart, since the whole part of -5000 is 0 and would lose it: the text is
    // "-0.5000".
    std::snprintf(text, sizeof text, "%s%lld.%04lld", valueE4 < 0 ? "-" : "", static_cast<long long>(magnitude / 10000),
                  static_cast<long long>(magnitude % 10000));
    return text;
}

int zipcode_count() { return zipcode_data::kCount; }
