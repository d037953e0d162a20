// Random script-language patterns and GBK subjects for comparing the byte
// search with the search over UTF-16, shared by the differential test and its
// fuzz target. Both are driven by a chooser: pick(n) answers a number below n
// (a random generator in the test, the fuzzer's bytes in the fuzz target).
//
// Patterns come mostly from an ASCII grammar (so that most have an ASCII-only
// form) with the constructs that must keep them off the byte search mixed in.
// Subjects mix ASCII with two-byte characters whose trail byte reads as an
// ASCII letter, ordinary pairs, bytes that are no character, lone lead bytes
// and NUL bytes.
#pragma once

#include <string>
#include <string_view>

namespace kivo::test {

template <class Pick>
class AsciiPatternGrammar {
  public:
    explicit AsciiPatternGrammar(Pick& pick) : pick_(pick) {}

    std::string pattern() {
        groups_ = 0;
        return alternation(3);
    }

    std::string subject(int maxPieces) {
        static constexpr std::string_view kPieces[] = {
            "a",
            "b",
            "A",
            "B",
            "d",
            "D",
            "0",
            "1",
            " ",
            "_",
            "-",
            "\n",
            "\r",
            "ab",
            "aB",
            "\x81"
            "a",  // trail byte reads as 'a'
            "\x81"
            "A",
            "\xFE"
            "b",
            "\x95"
            "B",
            "\x81"
            "_",
            "\x81"
            "d",
            "\xB0\xA1",  // an ordinary pair
            "\xD6\xD0",
            "\x80",  // a single-byte code (U+20AC)
            "\xFF",  // no character
            "\x81"
            "0",  // a lead byte before a byte that ends no pair: two characters
            "\x81"
            "\x7F",
            "\x81"
            "\n",
            std::string_view("\0", 1),
        };
        std::string s;
        const int pieces = pick_(maxPieces + 1);
        for (int i = 0; i < pieces; ++i) {
            s += kPieces[pick_(std::size(kPieces))];
        }
        if (pick_(4) == 0) {
            s += "\x81";  // a lead byte cut off by the end
        }
        return s;
    }

  private:
    std::string alternation(int depth) {
        std::string out = sequence(depth);
        // Bounded, and ended by a chooser that only answers 0 any more.
        for (int i = 0; i < 3 && pick_(5) == 4; ++i) {
            out += "|" + sequence(depth);
        }
        return out;
    }

    std::string sequence(int depth) {
        std::string out;
        const int items = 1 + pick_(4);
        for (int i = 0; i < items; ++i) {
            out += quantified(depth);
        }
        return out;
    }

    std::string quantified(int depth) {
        static constexpr std::string_view kQuantifiers[] = {"*",  "+",  "?",  "{1,2}", "{2}",
                                                            "*?", "+?", "??", "{0,}"};
        const int kind = pick_(8);
        if (kind == 0) {
            return assertion();
        }
        std::string a = atom(depth);
        if (kind <= 2) {
            a += kQuantifiers[pick_(std::size(kQuantifiers))];
        }
        return a;
    }

    std::string assertion() {
        static constexpr std::string_view kAssertions[] = {"^", "$", "\\b", "\\B"};
        return std::string(kAssertions[pick_(std::size(kAssertions))]);
    }

    std::string atom(int depth) {
        static constexpr std::string_view kLiterals[] = {
            "a",    "b",     "A",      "d",      "0",       "1",   " ",   "_",
            "-",    "\\n",   "\\r",    "\\x41",  "\\u0062", "\\d", "\\w", "\\s",
            "[ab]", "[a-d]", "[A-Z_]", "[\\d-]", "[]",      "\\-"};
        static constexpr std::string_view kWide[] = {
            ".", "\\D", "\\W", "\\S", "[^a]", "[^]", "[\\Wa]", "\xD6\xD0", "[a\xD6\xD0]"};
        const int kind = pick_(depth > 0 ? 12 : 9);
        if (kind < 7) {
            return std::string(kLiterals[pick_(std::size(kLiterals))]);
        }
        if (kind == 7) {
            return std::string(kWide[pick_(std::size(kWide))]);
        }
        if (kind == 8) {
            return groups_ > 0 ? "\\" + std::to_string(1 + pick_(groups_)) : "a";
        }
        static constexpr std::string_view kOpeners[] = {
            "(", "(", "(?:", "(?=", "(?!", "(?<=", "(?<!"};
        const std::string_view opener = kOpeners[pick_(std::size(kOpeners))];
        if (opener == "(") {
            ++groups_;
        }
        return std::string(opener) + alternation(depth - 1) + ")";
    }

    Pick& pick_;
    int groups_ = 0;
};

}  // namespace kivo::test
