/*
 * Prepares a document's bytes for an XML reader by looking at its declaration and, where that does
 * not settle it, at the bytes themselves. A declared single-byte encoding leads to a rewritten
 * declaration and a conversion to UTF-8. A document without a declared encoding is converted only
 * if it is not valid UTF-8, and any other declared name goes through unchanged, except UTF-8 that
 * does not hold true. The code keeps no state between calls.
 */
#include "tables/xml_bytes.h"

#include <cctype>

#include "transcript/code_page.h"

namespace {

// ---- Encodings ----

bool equals_ignoring_case(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together, so "utf" does not equal "utf-8".
    return i == a.size() && b[i] == '\0';
}

// All of these names are read as Windows-1252, which agrees with ASCII and differs from ISO-8859-1
// only in 0x80 to 0x9F, where ISO-8859-1 has control characters.
bool is_single_byte_name(const std::string& name) {
    static const char* const kNames[] = {"iso-8859-1", "iso8859-1",    "iso_8859-1", "latin1",   "latin-1",
                                         "l1",         "windows-1252", "cp1252",     "us-ascii", "ascii"};
    for (const char* known : kNames)
        if (equals_ignoring_case(name, known)) return true;
    return false;
}

// Where the value of the declaration's encoding pseudo-attribute lies.
struct DeclaredEncoding {
    bool present = false;
    std::size_t valueStart = 0;
    std::size_t valueLength = 0;
};

// For <?xml version="1.0" encoding="latin1"?> the key is at 20, the opening quote at 29, and the
// value starts at 30 with length 6. Anything malformed counts as not declared.
DeclaredEncoding find_declared_encoding(const std::string& bytes) {
    DeclaredEncoding found;
    // The blank after "<?xml" is required, so that "<?xml-stylesheet" is not taken for a
    // declaration.
    if (bytes.compare(0, 5, "<?xml") != 0 || bytes.size() < 6 || !std::isspace(static_cast<unsigned char>(bytes[5])))
        return found;
    std::size_t end = bytes.find("?>");
    std::size_t key = bytes.find("encoding", 5);
    if (end == std::string::npos || key == std::string::npos || key > end) return found;
    std::size_t i = key + 8;
    while (i < end && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
    if (i >= end || bytes[i] != '=') return found;
    ++i;
    while (i < end && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
    if (i >= end || (bytes[i] != '"' && bytes[i] != '\'')) return found;
    std::size_t close = bytes.find(bytes[i], i + 1);
    if (close == std::string::npos || close > end) return found;
    found.present = true;
    found.valueStart = i + 1;
    found.valueLength = close - i - 1;
    return found;
}

}  // namespace

bool xml_bytes_for_reader(const std::string& bytes, std::string& out) {
    DeclaredEncoding declared = find_declared_encoding(bytes);
    std::string name = declared.present ? bytes.substr(declared.valueStart, declared.valueLength) : "";
    if (declared.present && is_single_byte_name(name)) {
        out = bytes;
        // Replaced before the conversion, because the offsets were measured in the unconverted
        // bytes and a converted character can take more than one byte.
        out.replace(declared.valueStart, declared.valueLength, "UTF-8");
        out = cp1252_to_utf8(out);
        return true;
    }
    bool utf8 = is_utf8(bytes);
    if (!declared.present) {
        // Plain ASCII is valid UTF-8 and stays as it is. A lone 0xE9 is not, so it is read as
        // Windows-1252 "é" and becomes 0xC3 0xA9.
        out = utf8 ? bytes : cp1252_to_utf8(bytes);
        return true;
    }
    // Wine's reader would quietly substitute what is not UTF-8; Windows'
    // refuses it, and so does the host, the same on both.
    if ((equals_ignoring_case(name, "utf-8") || equals_ignoring_case(name, "utf8")) && !utf8) return false;
    out = bytes;
    return true;
}
