// The fast search: a pattern that can only ever match ASCII characters, run
// by PCRE2's 8-bit library straight over the GBK bytes, with no conversion.
//
// Such a pattern consumes only ASCII characters, and an ASCII byte at a
// character boundary is an ASCII character. So from a boundary the 8-bit
// search takes exactly the steps that the search over UTF-16 takes from the
// same character, and finds the same match (or none). The one difference: the
// 8-bit search also tries starts inside a two-byte character, whose trail
// byte (40-7E) can look like an ASCII letter; such a match is passed over and
// the search goes on from the next character, as the search over characters
// would. Offsets come out as byte offsets directly.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace kivo {

class BytePattern {
  public:
    // pcrePattern: the ASCII-only form from translatePattern. nullptr when
    // PCRE2 rejects it. inPieces: it will also search subjects that arrive in
    // pieces (ByteSearch).
    static std::unique_ptr<BytePattern> compile(std::string_view pcrePattern, bool ignoreCase,
                                                bool inPieces = false);
    ~BytePattern();
    BytePattern(const BytePattern&) = delete;
    BytePattern& operator=(const BytePattern&) = delete;

    int captureCount() const { return captureCount_; }

    // As CompiledPattern::searchAll over gbkToUtf16(gbk), but every offset is
    // a byte offset into gbk. False when a search limit was hit, PCRE2 failed,
    // or a match broke the ASCII-only promise; the caller then searches the
    // UTF-16 form instead.
    bool searchAll(std::string_view gbk, bool global, std::vector<int>& offsets) const;

  private:
    friend class ByteSearch;
    explicit BytePattern(pcre2_real_code_8* code);

    pcre2_real_code_8* code_;
    int captureCount_ = 0;
    size_t maxLookbehind_ = 0;  // in bytes: the pattern matches ASCII alone
    bool jit_ = false;
};

}  // namespace kivo
