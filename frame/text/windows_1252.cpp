#include "frame/text/windows_1252.h"

#include <cstdint>

std::string windows_1252_from_utf8(std::string_view utf8, std::size_t maxBytes) {
    std::string shown;
    for (std::size_t i = 0; i < utf8.size() && shown.size() < maxBytes;) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(utf8[i + k]) >> 6) == 2;
        if (!valid) {
            shown += '?';
            ++i;
            continue;
        }
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (code < 0x20 || code == 0x7F)
            shown += ' ';
        else if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
            shown += static_cast<char>(code);
        else
            shown += '?';
        i += length;
    }
    return shown;
}
