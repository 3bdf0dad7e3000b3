// How a document's bytes reach an XML reader that only reads UTF-8 and
// UTF-16 (Wine's XmlLite): 8-bit documents are converted and their
// declaration rewritten. Pure: no <windows.h>.
#pragma once

#include <string>

// The document's bytes as the reader should see them in `out`: unchanged
// when they are UTF-8 (or declare an encoding the reader knows better),
// converted from Windows-1252 to UTF-8 with the declaration rewritten when
// they declare ISO-8859-1, windows-1252 or US-ASCII, or declare nothing and
// are not UTF-8. False when they declare UTF-8 and are not.
bool xml_bytes_for_reader(const std::string& bytes, std::string& out);
