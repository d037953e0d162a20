// A pattern searched over a whole subject by RegexObject and over the same
// subject fed in pieces to a RegexStream, each answer written out as text.
// Shared by tests/regex/regex_stream_test and fuzz/byte_search_fuzz.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "regex/regex_object.h"
#include "regex/regex_stream.h"
#include "regex_test_util.h"

namespace kivo::test {

// "created" or "failed", then each match's group texts in brackets (empty
// for a group that took no part, as the stream answers it).
inline std::string renderObject(std::string_view pattern, std::string_view subject,
                                const Flags& f) {
    RegexObject re;
    std::string out = createWith(re, pattern, subject, f) ? "created" : "failed";
    for (int i = 1; i <= re.matchCount(); ++i) {
        out += "[";
        for (int g = 1; g <= re.submatchCount(); ++g) {
            out += (g > 1 ? "," : "") + re.submatchText(i, g);
        }
        out += "]";
    }
    return out;
}

struct Fed {
    std::string rendered;
    size_t mostHeld = 0;
};

// The same from a stream fed the subject in pieces of the given lengths,
// cycling through them.
inline Fed feedStream(std::string_view pattern, std::string_view subject, const Flags& f,
                      const std::vector<size_t>& pieces) {
    RegexStream stream(pattern, f.caseSensitive, f.multiline, f.global, f.expandQuotes);
    Fed fed;
    for (size_t at = 0, i = 0; at < subject.size(); ++i) {
        const size_t length = std::max<size_t>(1, pieces[i % pieces.size()]);
        stream.append(subject.substr(at, length));
        at += length;
        fed.mostHeld = std::max(fed.mostHeld, stream.heldBytes());
    }
    fed.rendered = stream.finish() ? "created" : "failed";
    for (int i = 1; i <= stream.matchCount(); ++i) {
        fed.rendered += "[";
        for (int g = 1; g <= stream.groupCount(); ++g) {
            fed.rendered += (g > 1 ? "," : "") + std::string(stream.submatchText(i, g));
        }
        fed.rendered += "]";
    }
    return fed;
}

}  // namespace kivo::test
