// A tree of the host's XML records (XmlNode, XmlLink of host_records.h) built
// from a forgiving markup, so that the weather walk can be fuzzed on trees of
// any shape without the host's XML reader:
//
//   <Name>      an element node with the tag Name; its children follow
//   </...>      ends the innermost open element (the name is not checked)
//   <Name/>     an element without children
//   <?>         a node with no text (like the document node); children follow
//   <!>         a text node whose text is empty
//   <#>         a child link whose node is null
//   other text  a text node with that character data
//
// Elements still open at the end are closed; a stray "<" is text. Every
// record lives as long as the MarkupTree.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "frame/host/host_records.h"

class MarkupTree {
public:
    explicit MarkupTree(std::string_view markup);
    MarkupTree(const MarkupTree&) = delete;
    MarkupTree& operator=(const MarkupTree&) = delete;

    // The document node: no text, the top-level nodes as its children.
    const XmlNode* root() const { return root_; }

private:
    XmlNode* new_node(const char* text);
    const char* keep_text(std::string_view text);

    std::deque<XmlNode> nodes_;
    std::deque<XmlLink> links_;
    std::deque<std::string> texts_;
    XmlNode* root_ = nullptr;
};
