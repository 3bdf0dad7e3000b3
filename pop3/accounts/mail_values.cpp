#include "pop3/accounts/mail_values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/text/text_routines.h"

namespace {

int file_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Takes a heap text from the text routines into a string.
std::string adopted(char* text) {
    std::string out = text != nullptr ? text : "";
    std::free(text);
    return out;
}

}  // namespace

std::string password_to_file(const std::string& password) {
    std::vector<char> scrambled(password.size() + 1, '\0');
    scramble_password(password.c_str(), scrambled.data());
    std::string hex;
    hex.reserve(password.size() * 2);
    for (std::size_t i = 0; i < password.size(); ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(scrambled[i]));
        hex += pair;
    }
    return hex;
}

std::string password_from_file(const char* value) {
    std::string password;
    if (value == nullptr) return password;
    const std::size_t length = std::strlen(value);
    std::size_t keyPosition = 0;
    for (std::size_t i = 0; i < length; i += 2, ++keyPosition) {
        const int high = file_hex_digit(value[i]);
        const int low = i + 1 < length ? file_hex_digit(value[i + 1]) : 0;
        const unsigned char byte = static_cast<unsigned char>((high * 16 + low) ^ scramble_key_byte(keyPosition));
        if (byte != 0) password += static_cast<char>(byte);
    }
    return password;
}

std::string encoded_text(const std::string& text) { return adopted(url_encode(text.c_str())); }

std::string decoded_text(const char* text) { return adopted(url_decode(text != nullptr ? text : "")); }
