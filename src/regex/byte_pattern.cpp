#include "regex/byte_pattern.h"

#include <cstdint>

#include "regex/byte_search.h"
#include "regex/pcre2_search_state.h"

namespace kivo {
namespace {

// As the 16-bit form is compiled, less UTF: the default character tables
// (the C locale) give \d, \w, \s and case folding to ASCII alone, as the
// 16-bit library does without PCRE2_UCP.
constexpr uint32_t kCompileOptions = PCRE2_NEVER_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_DOLLAR_ENDONLY;

}  // namespace

std::unique_ptr<BytePattern> BytePattern::compile(std::string_view pcrePattern, bool ignoreCase,
                                                  bool inPieces) {
    pcre2_code_8* code =
        compilePcre2<8>(pcrePattern, kCompileOptions | (ignoreCase ? PCRE2_CASELESS : 0u));
    if (!code) {
        return nullptr;
    }
    std::unique_ptr<BytePattern> compiled(new BytePattern(code));
    compiled->captureCount_ = static_cast<int>(patternFact<8>(code, PCRE2_INFO_CAPTURECOUNT));
    compiled->maxLookbehind_ = patternFact<8>(code, PCRE2_INFO_MAXLOOKBEHIND);
    // A search in pieces uses partial matching, which has a JIT mode of its own.
    compiled->jit_ = pcre2_jit_compile_8(
                         code, PCRE2_JIT_COMPLETE | (inPieces ? PCRE2_JIT_PARTIAL_HARD : 0u)) == 0;
    return compiled;
}

BytePattern::BytePattern(pcre2_code_8* code) : code_(code) {}

BytePattern::~BytePattern() {
    pcre2_code_free_8(code_);
}

bool BytePattern::searchAll(std::string_view gbk, bool global, std::vector<int>& offsets) const {
    ByteSearch search(*this, global);
    return search.run(gbk, 0, true, gbk.size(), offsets) == ByteSearch::Status::done;
}

}  // namespace kivo
