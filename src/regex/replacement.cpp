#include "regex/replacement.h"

#include "text/ascii.h"

namespace kivo {
namespace {

class Substitution {
  public:
    Substitution(std::string_view subject, const MatchTable& matches, const GroupNames& names)
        : subject_(subject), matches_(matches), names_(names) {}

    // Appends the expansion of `replacement` for match m. '$' and the bytes
    // that may follow it are all below 0x40, so none of them can be the
    // second byte of a two-byte character and a byte-wise scan is safe.
    void append(Text& out, int m, std::string_view replacement) const {
        size_t p = 0;
        while (p < replacement.size()) {
            size_t dollar = replacement.find('$', p);
            if (dollar == std::string_view::npos || dollar + 1 >= replacement.size()) {
                out.append(replacement.substr(p));
                return;
            }
            out.append(replacement.substr(p, dollar - p));
            p = dollar + 1 + reference(out, m, replacement.substr(dollar + 1));
        }
    }

  private:
    std::string_view group(int m, int g) const {
        int start = matches_.start(m, g);
        if (start < 0) {
            return {};
        }
        return subject_.substr(start, matches_.end(m, g) - start);
    }

    // Expands the reference after a '$' (rest is the text after it) and
    // answers how many bytes of rest it used.
    size_t reference(Text& out, int m, std::string_view rest) const {
        switch (rest[0]) {
            case '$':
                out.push_back('$');
                return 1;
            case '&':
                out.append(group(m, 0));
                return 1;
            case '`':
                out.append(subject_.substr(0, matches_.start(m, 0)));
                return 1;
            case '\'':
                out.append(subject_.substr(matches_.end(m, 0)));
                return 1;
            case '<':
                return named(out, m, rest);
            default:
                if (isAsciiDigit(rest[0])) {
                    return numbered(out, m, rest);
                }
                out.push_back('$');
                return 0;
        }
    }

    // $n or $nn: two digits when both stand there and that group exists, as
    // script engines read it ("$10" with one group is group 1 and a '0').
    size_t numbered(Text& out, int m, std::string_view rest) const {
        size_t digits = rest.size() > 1 && isAsciiDigit(rest[1]) ? 2 : 1;
        int index = rest[0] - '0';
        if (digits == 2) {
            int two = index * 10 + (rest[1] - '0');
            if (two > matches_.groups) {
                digits = 1;
            } else {
                index = two;
            }
        }
        if (index >= 1 && index <= matches_.groups) {
            out.append(group(m, index));
        } else {
            out.push_back('$');
            out.append(rest.substr(0, digits));
        }
        return digits;
    }

    // $<name>, only when the pattern has named groups; an unknown name
    // expands to nothing.
    size_t named(Text& out, int m, std::string_view rest) const {
        size_t close = rest.find('>');
        if (names_.empty() || close == std::string_view::npos) {
            out.push_back('$');
            return 0;  // the '<' is copied as it stands
        }
        std::string_view name = rest.substr(1, close - 1);
        for (const auto& [groupName, number] : names_) {
            if (groupName == name) {
                out.append(group(m, number));
                break;
            }
        }
        return close + 1;
    }

    std::string_view subject_;
    const MatchTable& matches_;
    const GroupNames& names_;
};

}  // namespace

Text expandReplacement(std::string_view subject, const MatchTable& matches,
                       std::string_view replacement, const GroupNames& names) {
    const Substitution substitution(subject, matches, names);
    Text out;
    out.reserve(subject.size());
    size_t copied = 0;
    for (int m = 0; m < matches.count(); ++m) {
        size_t start = static_cast<size_t>(matches.start(m, 0));
        out.append(subject.substr(copied, start - copied));
        substitution.append(out, m, replacement);
        copied = static_cast<size_t>(matches.end(m, 0));
    }
    out.append(subject.substr(copied));
    return out;
}

}  // namespace kivo
