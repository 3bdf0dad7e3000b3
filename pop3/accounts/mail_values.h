// How the values of pop3.ini are written and read back: the scrambled
// password as upper-case hexadecimal, and the percent-encoded free texts.
// Pure.
#pragma once

#include <string>

// The password scrambled byte by byte and written as "%02X" pairs: exactly
// twice as long as the password.
std::string password_to_file(const std::string& password);

// Undoes password_to_file. Only "0"-"9" and "A"-"F" are digits, anything else
// (lower case included) counts as 0; an odd last character pairs with 0; a
// pair that gives a zero byte adds nothing but still uses its key position.
std::string password_from_file(const char* value);

// url_encode / url_decode of the text routines, as owned strings.
std::string encoded_text(const std::string& text);
std::string decoded_text(const char* text);
