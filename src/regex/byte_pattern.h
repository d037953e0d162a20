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

#include <memory>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace kivo {

class BytePattern {
  public:
    // pcrePattern: the ASCII-only form from translatePattern. nullptr when
    // PCRE2 rejects it.
    static std::unique_ptr<BytePattern> compile(std::string_view pcrePattern, bool ignoreCase);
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
    bool jit_ = false;
};

// A search by a BytePattern over a subject that may still be arriving: feed()
// searches what has arrived and keeps the matches that no byte still to come
// can change (PCRE2's hard partial matching tells where a match might still
// grow or start); finish() completes the search over the whole subject. The
// matches are those that searchAll finds over the whole subject.
class ByteSearch {
  public:
    // sizeHint: the subject's expected size, for the search limits.
    ByteSearch(const BytePattern& pattern, bool global, size_t sizeHint);
    ~ByteSearch();
    ByteSearch(const ByteSearch&) = delete;
    ByteSearch& operator=(const ByteSearch&) = delete;

    // received: the subject so far; each call's begins with the last one's.
    // False once the search has given up (as searchAll answers false).
    bool feed(std::string_view received);
    // subject: the whole subject, beginning with what was fed.
    bool finish(std::string_view subject);

    // Per match, the offsets that searchAll appends.
    std::vector<int>& offsets() { return offsets_; }

  private:
    enum class Step { more, stop, failed };
    bool run(std::string_view subject, bool whole);
    Step searchFrom(std::string_view subject, bool whole);

    struct State;
    const BytePattern& pattern_;
    bool global_;
    std::unique_ptr<State> state_;
    std::vector<int> offsets_;
    size_t start_ = 0;    // where the search goes on
    bool ended_ = false;  // no further match (global off and one found, or the end reached)
    bool failed_ = false;
};

}  // namespace kivo
