// What every fuzz target does with a finding: name the broken rule, show the
// values involved (as hex, since they are raw GBK bytes) and abort, so that
// libFuzzer keeps the input as a crash artefact.
#pragma once

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kivo::fuzz {

using Shown = std::pair<const char*, std::string>;

inline std::string hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

inline std::string hex(std::u16string_view units) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t u : units) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += kDigits[(u >> shift) & 15];
        }
        out += ' ';
    }
    return out;
}

inline std::string number(long long n) {
    return std::to_string(n);
}

[[noreturn]] inline void fail(const char* rule, std::initializer_list<Shown> values) {
    std::fprintf(stderr, "\n*** finding: %s\n", rule);
    for (const auto& [name, value] : values) {
        std::fprintf(stderr, "    %s = %s\n", name, value.c_str());
    }
    std::fflush(stderr);
    std::abort();
}

inline bool isAscii(std::string_view t) {
    return std::all_of(t.begin(), t.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace kivo::fuzz
