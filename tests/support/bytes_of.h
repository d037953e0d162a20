// Bytes spelled as a string, for the byte answers of PageRequest.
#pragma once

#include <string_view>

#include "text/text.h"

namespace kivo::test {

inline Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace kivo::test
