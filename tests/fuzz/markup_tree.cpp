#include "markup_tree.h"

#include <vector>

namespace {

// An element still taking children, with the end of its child list: each
// list is appended at its tail, as the host builds it.
struct OpenNode {
    XmlNode* node;
    XmlLink** tail;
};

}  // namespace

MarkupTree::MarkupTree(std::string_view markup) {
    root_ = new_node(nullptr);
    std::vector<OpenNode> open{{root_, &root_->children}};
    const auto add = [&](XmlNode* child) {
        XmlLink& link = links_.emplace_back();
        link = XmlLink{};
        link.node = child;
        *open.back().tail = &link;
        open.back().tail = &link.next;
    };
    while (!markup.empty()) {
        const std::size_t close = markup.front() == '<' ? markup.find('>') : std::string_view::npos;
        if (close == std::string_view::npos) {
            // Character data up to the next "<"; a "<" without a ">" after it
            // makes the rest text.
            const std::size_t end = markup.front() == '<' ? std::string_view::npos : markup.find('<');
            const std::string_view data = markup.substr(0, end);
            add(new_node(keep_text(data)));
            markup.remove_prefix(data.size());
            continue;
        }
        const std::string_view tag = markup.substr(1, close - 1);
        markup.remove_prefix(close + 1);
        if (!tag.empty() && tag.front() == '/') {
            if (open.size() > 1) open.pop_back();
        } else if (tag == "!") {
            add(new_node(keep_text("")));
        } else if (tag == "#") {
            add(nullptr);
        } else if (!tag.empty() && tag.back() == '/') {
            add(new_node(keep_text(tag.substr(0, tag.size() - 1))));
        } else {
            XmlNode* node = new_node(tag == "?" ? nullptr : keep_text(tag));
            add(node);
            open.push_back({node, &node->children});
        }
    }
}

XmlNode* MarkupTree::new_node(const char* text) {
    XmlNode& node = nodes_.emplace_back();
    node = XmlNode{};
    node.text = text;
    return &node;
}

const char* MarkupTree::keep_text(std::string_view text) { return texts_.emplace_back(text).c_str(); }
