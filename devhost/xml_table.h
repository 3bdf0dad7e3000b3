// The development host's "xml" table works on Windows' own XmlLite reader.
// What it accepts, and how 8-bit documents reach a reader that only reads
// UTF-8 and UTF-16, is declared here; the slots are reached through
// xml_table() in tables.h.
#pragma once

#include <cstddef>
#include <string>

// A document nested deeper than this many elements is refused.
constexpr int kXmlMaxDepth = 256;
// A document with more nodes than this (elements, texts, the document node)
// is refused, so a hostile body cannot make the tree exhaust memory.
constexpr std::size_t kXmlMaxNodes = 100000;

// The document's bytes as the reader should see them in `out`: unchanged
// when they are UTF-8 (or declare an encoding the reader knows better),
// converted from Windows-1252 to UTF-8 with the declaration rewritten when
// they declare ISO-8859-1, windows-1252 or US-ASCII, or declare nothing and
// are not UTF-8. False when they declare UTF-8 and are not.
bool xml_bytes_for_reader(const std::string& bytes, std::string& out);

// Whether `bytes` is well-formed UTF-8.
bool is_utf8(const std::string& bytes);

// The number of documents parsed and not yet released.
std::size_t xml_documents_held();
