#include "regex/regex_object.h"

#include <climits>
#include <optional>

#include "regex/compiled_pattern.h"
#include "regex/gbk_positions.h"
#include "regex/match_table.h"
#include "regex/pattern_dialect.h"
#include "regex/replacement.h"
#include "text/codepage.h"

namespace kivo {
namespace {

// "#引号" in GBK, the marker that expandQuotes turns into a double quote.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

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

std::unique_ptr<CompiledPattern> compileScriptPattern(std::string_view pattern, bool ignoreCase,
                                                      bool multiline) {
    std::optional<std::u16string> pcre = toPcrePattern(gbkToUtf16(pattern), multiline);
    return pcre ? CompiledPattern::compile(*pcre, ignoreCase) : nullptr;
}

GroupNames gbkGroupNames(const CompiledPattern& compiled) {
    GroupNames names;
    for (auto& [name, number] : compiled.groupNames()) {
        names.emplace_back(utf16ToGbk(name), number);
    }
    return names;
}

// The search runs over UTF-16 (so that the engine sees characters, not GBK
// bytes) and its offsets are mapped back to bytes of the GBK subject, match by
// match as the search finds them. Only the offsets of matches and groups are
// mapped: a table of every unit's byte offset would cost more than the search.
std::optional<MatchTable> searchSubject(const CompiledPattern& compiled, std::string_view subject,
                                        bool global) {
    if (subject.size() >= static_cast<size_t>(INT_MAX)) {
        return std::nullopt;  // positions are 32-bit
    }
    const std::u16string units = gbkToUtf16(subject);
    GbkPositions positions(units);
    MatchTable table;
    table.groups = compiled.captureCount();
    if (!compiled.searchAll(units, global, table.offsets, [&positions](std::span<int> match) {
            positions.toByteOffsets(match);
        })) {
        return std::nullopt;
    }
    return table;
}

}  // namespace

struct RegexObject::Engine {
    Text pattern;                               // as written, even when rejected
    std::unique_ptr<CompiledPattern> compiled;  // null for a rejected pattern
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
    engine_.reset();
    matches_.reset();
    subject_.clear();
    try {
        auto engine = std::make_shared<Engine>();
        engine->pattern = expandQuotes ? replaceSubtext(beforeNul(pattern), kQuoteMarker, "\"")
                                       : Text(beforeNul(pattern));
        engine->compiled = compileScriptPattern(engine->pattern, !caseSensitive, multiline);
        if (engine->compiled) {
            engine->names = gbkGroupNames(*engine->compiled);
        }
        engine_ = engine;
        subject_ = copyBeforeNul(subject);
        if (!engine->compiled) {
            return false;
        }
        std::optional<MatchTable> table = searchSubject(*engine->compiled, subject_, global);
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
    } catch (...) {
        return {};
    }
}

Text RegexObject::replace(std::string_view replacement) const {
    if (!engine_ || !matches_) {
        return {};
    }
    try {
        return expandReplacement(subject_, matches_->table, beforeNul(replacement), engine_->names);
    } catch (...) {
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
    } catch (...) {
        return {};
    }
}

int RegexObject::submatchCount() const {
    return matches_ && matches_->table.count() > 0 ? matches_->table.groups : 0;
}

}  // namespace kivo
