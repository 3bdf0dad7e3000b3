#include "frame/http/request_text.h"

#include <cstring>
#include "frame/text/ascii.h"

namespace {

bool passes_unencoded(unsigned char c) {
    if (is_ascii_digit(static_cast<char>(c)) || is_ascii_letter(static_cast<char>(c))) return true;
    return c != '\0' && std::strchr("-._~!$'()*,;:@/", c) != nullptr;
}

}  // namespace

std::string encode_request_value(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (passes_unencoded(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

bool is_plain_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = is_ascii_digit(static_cast<char>(c)) || is_ascii_letter(static_cast<char>(c)) || c == '-' ||
                           c == '.' || c == '_' || c == ':';
        if (!plain) return false;
    }
    return true;
}
