// Texts between the code pages the host meets: Windows-1252 (what the
// plug-ins read and write), UTF-8 (the transcript, the script files, XML
// documents) and UTF-16 (what XmlLite hands back). Pure: no <windows.h>, so
// it also builds natively under the sanitizers and for the fuzzers.
#pragma once

#include <string>
#include <string_view>

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short. An empty text is.
bool is_utf8(std::string_view bytes);

// The Windows-1252 bytes as UTF-8. The five bytes the code page leaves
// undefined keep their values as code points, as Windows itself maps them.
std::string cp1252_to_utf8(std::string_view cp1252);

// A UTF-8 text (well-formed, see is_utf8) in Windows-1252: a character the
// code page has no byte for becomes '?', as Windows' default character.
std::string utf8_to_cp1252(std::string_view utf8);

// UTF-16 code units in Windows-1252, likewise ('?' for what it lacks, one
// per character; a lone surrogate is a character it lacks).
std::string utf16_to_cp1252(std::u16string_view utf16);
