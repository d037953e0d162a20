// XML's references ("&amp;", "&#60;", "&#x3c;") in text and attribute
// values. Toolkit-free.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivo {

// Appends to out what the reference at text's start ("&amp;...") stands
// for, UTF-8 encoded, and answers the reference's length; 0 for a reference
// that is unknown, names no XML character or is not closed within its
// longest spelling. Entities a DOCTYPE declares are never expanded: they
// are unknown here.
std::size_t decodeXmlReference(std::string_view text, std::string& out);

}  // namespace kivo
