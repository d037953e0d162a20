#include "regex/regex_object.h"

#include <cstring>
#include <optional>

#include "regex/match_table.h"
#include "regex/replacement.h"
#include "regex/script_pattern.h"
#include "text/codepage.h"

namespace kivo {
namespace {

// Nothing after a NUL byte of a text carries meaning.
std::string_view beforeNul(std::string_view t) {
    return t.substr(0, t.find('\0'));
}

// t up to its first NUL byte, copied a piece at a time so that each piece is
// still in the cache when it is copied: subjects run to many megabytes.
Text copyBeforeNul(std::string_view t) {
    constexpr size_t kPiece = 64 * 1024;
    Text copy;
    copy.reserve(t.size());
    for (size_t at = 0; at < t.size(); at += kPiece) {
        const std::string_view piece = t.substr(at, kPiece);
        const size_t zero = piece.find('\0');
        copy.append(piece.substr(0, zero));
        if (zero != std::string_view::npos) {
            copy.shrink_to_fit();
            break;
        }
    }
    return copy;
}

// t cut at its first NUL byte, in place; a large remainder is given back.
void cutBeforeNul(Text& t) {
    const void* zero = t.empty() ? nullptr : std::memchr(t.data(), 0, t.size());
    if (zero != nullptr) {
        t.resize(static_cast<size_t>(static_cast<const char*>(zero) - t.data()));
        if (t.size() < t.capacity() / 2) {
            t.shrink_to_fit();
        }
    }
}

GroupNames gbkGroupNames(const CompiledPattern& compiled) {
    GroupNames names;
    for (auto& [name, number] : compiled.groupNames()) {
        names.emplace_back(utf16ToGbk(name), number);
    }
    return names;
}

}  // namespace

struct RegexObject::Engine {
    Text pattern;            // as written, even when rejected
    ScriptPattern compiled;  // its wide form is null for a rejected pattern
    GroupNames names;
};

struct RegexObject::Matches {
    MatchTable table;
};

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;

bool RegexObject::create(std::string_view pattern, std::string_view subject, bool caseSensitive,
                         bool multiline, bool global, bool expandQuotes) {
    return search(
        pattern, [subject] { return copyBeforeNul(subject); }, caseSensitive, multiline, global,
        expandQuotes);
}

bool RegexObject::createTaking(std::string_view pattern, Text&& subject, bool caseSensitive,
                               bool multiline, bool global, bool expandQuotes) {
    return search(
        pattern,
        [&subject] {
            cutBeforeNul(subject);
            return std::move(subject);
        },
        caseSensitive, multiline, global, expandQuotes);
}

template <class TakeSubject>
bool RegexObject::search(std::string_view pattern, TakeSubject&& takeSubject, bool caseSensitive,
                         bool multiline, bool global, bool expandQuotes) {
    engine_.reset();
    matches_.reset();
    subject_.clear();
    try {
        auto engine = std::make_shared<Engine>();
        engine->pattern = patternAsWritten(pattern, expandQuotes);
        engine->compiled = compileScriptPattern(
            engine->pattern, {.ignoreCase = !caseSensitive, .multiline = multiline});
        if (engine->compiled.wide) {
            engine->names = gbkGroupNames(*engine->compiled.wide);
        }
        engine_ = engine;
        subject_ = takeSubject();
        if (!engine->compiled.wide) {
            return false;
        }
        std::optional<MatchTable> table = searchGbk(engine->compiled, subject_, global);
        if (!table) {
            return false;
        }
        matches_ = std::make_shared<Matches>(Matches{std::move(*table)});
        return true;
    } catch (...) {  // out of memory: a failed search like any other
        matches_.reset();
        return false;
    }
}

Text RegexObject::getPattern() const {
    try {
        return engine_ ? engine_->pattern : Text();
    } catch (...) {  // out of memory: RegexObject reports nothing, the empty text stands for it
        return {};
    }
}

Text RegexObject::replace(std::string_view replacement) const {
    if (!engine_ || !matches_) {
        return {};
    }
    try {
        return expandReplacement(subject_, matches_->table, beforeNul(replacement), engine_->names);
    } catch (...) {  // out of memory: RegexObject reports nothing, the empty text stands for it
        return {};
    }
}

int RegexObject::matchCount() const {
    return matches_ ? matches_->table.count() : 0;
}

Text RegexObject::matchText(int matchIndex, int* position) const {
    return groupText(matchIndex, 0, position);
}

Text RegexObject::submatchText(int matchIndex, int submatchIndex, int* position) const {
    // Group 0 is the whole match, which only matchText answers.
    return groupText(matchIndex, submatchIndex < 1 ? -1 : submatchIndex, position);
}

Text RegexObject::groupText(int matchIndex, int group, int* position) const {
    if (position) {
        *position = -1;
    }
    if (!matches_ || matchIndex < 1 || matchIndex > matches_->table.count() || group < 0 ||
        group > matches_->table.groups) {
        return {};
    }
    const MatchTable& table = matches_->table;
    const int start = table.start(matchIndex - 1, group);
    if (start < 0) {
        return {};  // the group took no part in the match
    }
    try {
        Text text = subject_.substr(static_cast<size_t>(start),
                                    static_cast<size_t>(table.end(matchIndex - 1, group) - start));
        if (position) {
            *position = start;
        }
        return text;
    } catch (...) {  // out of memory: RegexObject reports nothing, the empty text stands for it
        return {};
    }
}

int RegexObject::submatchCount() const {
    return matches_ && matches_->table.count() > 0 ? matches_->table.groups : 0;
}

}  // namespace kivo
