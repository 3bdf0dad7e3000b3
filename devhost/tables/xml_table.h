// The development host's "xml" table works on Windows' own XmlLite reader.
// What it accepts is declared here (how 8-bit documents reach a reader that
// only reads UTF-8 and UTF-16 is in xml_bytes.h); the slots are reached
// through xml_table() in tables.h.
#pragma once

#include <cstddef>
#include <string>

// A document nested deeper than this many elements is refused.
constexpr int kXmlMaxDepth = 256;
// A document with more nodes than this (elements, texts, the document node)
// is refused, so a hostile body cannot make the tree exhaust memory.
constexpr std::size_t kXmlMaxNodes = 100000;

// The number of documents parsed and not yet released.
std::size_t xml_documents_held();
