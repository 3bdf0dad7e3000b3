// UTF-8 from a web service shown in the Windows-1252 texts the host takes
// (tooltips, alerts). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Latin-1 characters keep their byte, every other character (and every byte
// that is no UTF-8) becomes "?", a control a blank; at most `maxBytes` bytes.
std::string windows_1252_from_utf8(std::string_view utf8, std::size_t maxBytes);
