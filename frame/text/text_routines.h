// Small text routines: an owned-text slot, replace-all for alert markup,
// percent encoding for free-text settings, and the password scrambler. Every
// returned text is a fresh malloc allocation the caller releases. Pure.
#pragma once

#include "frame/text/ascii.h"

#include <cstddef>
#include <string_view>

// Releases the slot's text (if any); the slot is empty afterwards.
void free_string(char** slot);

// 1 when the slot now holds a copy of `text`; 0 when `text` is null or the
// allocation failed (the slot is then empty).
int set_string(char** slot, const char* text);

// Every occurrence of `search` (not empty) replaced, left to right without
// overlap; replaced text is never searched again. Returns `text` itself when
// nothing matches; otherwise releases `text` and returns the new text.
char* replace_all(char* text, const char* search, const char* replacement);

// Letters, digits and "_" pass; every other byte becomes "%XX" (upper case).
char* url_encode(const char* text);

// "%XX" decoded with hex_pair_value (a zero byte is dropped); a trailing "%"
// ends the decoding; "+" stays "+".
char* url_decode(const char* text);

// 16 * digit(p[0]) + digit(p[1]), modulo 256, without validation.
unsigned char hex_pair_value(const char* p);

// destination[i] = source[i] XOR key(i) for every byte of source; no terminator.
int scramble_password(const char* source, char* destination);

// The scrambler's key byte for position i (the same rule for writer and reader).
// The 16-byte table is a build setting; positions 16 and beyond wrap around it.
unsigned char scramble_key_byte(std::size_t position);

// Whether a text holds CR, LF or NUL: such a text would end a line (or a
// record) early where it is sent, so none is ever put on the wire.
bool carries_line_break_or_nul(std::string_view text);
