// How the fuzz targets read their input. A target's input is readable text
// in which the byte 0x1E (the ASCII record separator, never sent by our
// peers) marks where the network cut the stream into separate receives, or
// separates the fields of a record. Keeps the seed files in the corpus
// editable by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr char kCut = '\x1E';

inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The pieces between separators, in order; an input without one is a single
// piece. Empty pieces are kept: a field may be empty.
inline std::vector<std::string_view> split_at_cuts(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t cut = text.find(kCut);
        pieces.push_back(text.substr(0, cut));
        if (cut == std::string_view::npos) return pieces;
        text.remove_prefix(cut + 1);
    }
}

// Aborts the run with a message when a property of the code under test does
// not hold: libFuzzer records the input as a crash.
[[noreturn]] void fuzz_property_failed(const char* what, const char* file, int line);
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : fuzz_property_failed(#condition, __FILE__, __LINE__))
