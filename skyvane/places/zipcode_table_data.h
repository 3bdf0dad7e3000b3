// The generated zipcode table (zipcode_table_data.cpp, written by
// tools/make_zipcode_table.py, whose notes describe the encoding). Read only
// through zipcode_table.h. Pure.
#pragma once

#include <cstdint>

namespace zipcode_data {

extern const int kCount;
extern const int kFirstHigh;  // the first index whose zipcode is 65536 or more
extern const char kStates[];  // two letters per state index; index 0 unused
extern const int kStateCount;
extern const std::uint16_t kZipLow[];   // kCount low halves, sorted within each run
extern const unsigned char kRecords[];  // 9 bytes per zipcode
extern const int kNamesBytes;
extern const unsigned char kNames[];  // 6-bit codes

}  // namespace zipcode_data
