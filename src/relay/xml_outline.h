// The outline of a small XML document: its root element's name and its
// direct children with their attributes, as policy files are read. The
// reader takes well-formed documents only (one root, matched tags, unique
// attributes, known entities), and skips what grants nothing: comments,
// processing instructions, CDATA sections, a DOCTYPE with its internal
// subset, text, and elements below the root's children. It never recurses
// and reads each byte a bounded number of times. Toolkit-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

struct XmlElement {
    std::string name;
    // Names with their values, entities decoded, in document order.
    std::vector<std::pair<std::string, std::string>> attributes;

    // The value of attribute name; nullopt when the element has none.
    std::optional<std::string_view> attribute(std::string_view name) const;
};

struct XmlOutline {
    std::string root;
    std::vector<XmlElement> children;  // the root's direct children, in order
};

// The outline of document (UTF-8, with or without a byte order mark);
// nullopt when it is not a well-formed document.
std::optional<XmlOutline> readXmlOutline(std::string_view document);

}  // namespace kivo
