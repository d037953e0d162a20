// Walking a GBK text a character at a time, as the character-aware text
// operations do. Internal to src/text.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivo::text_walk {

using Byte = unsigned char;

inline const Byte* bytesOf(std::string_view t) {
    return reinterpret_cast<const Byte*>(t.data());
}

// Size of the character that starts at i (i < t.size()): 2 for a byte >= 0x80
// followed by a non-NUL byte, else 1.
inline size_t charSize(std::string_view t, size_t i) {
    return static_cast<Byte>(t[i]) >= 0x80 && i + 1 < t.size() && t[i + 1] != '\0' ? 2 : 1;
}

}  // namespace kivo::text_walk
