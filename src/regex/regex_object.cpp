#include "regex/regex_object.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "regex/match_table.h"
#include "regex/replacement.h"
#include "regex/script_pattern.h"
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

// t cut at its first NUL byte, in place; a large remainder is given back.
// The first `clean` bytes are known to hold none.
void cutBeforeNul(Text& t, size_t clean) {
    clean = std::min(clean, t.size());
    const void* zero = std::memchr(t.data() + clean, 0, t.size() - clean);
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

struct RegexObject::Options {
    bool caseSensitive, multiline, global, expandQuotes;
    bool operator==(const Options&) const = default;
};

std::shared_ptr<const RegexObject::Engine> RegexObject::makeEngine(std::string_view pattern,
                                                                   const Options& o) {
    auto engine = std::make_shared<Engine>();
    engine->pattern = o.expandQuotes ? replaceSubtext(beforeNul(pattern), kQuoteMarker, "\"")
                                     : Text(beforeNul(pattern));
    engine->compiled = compileScriptPattern(engine->pattern, !o.caseSensitive, o.multiline);
    if (engine->compiled.wide) {
        engine->names = gbkGroupNames(*engine->compiled.wide);
    }
    return engine;
}

struct RegexObject::Feeding {
    Text pattern;  // as given to beginFeed
    Options options;
    std::shared_ptr<const Engine> engine;
    std::unique_ptr<ByteSearch> search;  // null when the subject cannot be fed
    // The subject as last fed, up to its first NUL when one has arrived.
    const char* data = nullptr;
    size_t size = 0;
    bool sawNul = false;

    // Whether subject is the buffer that was fed (moved, perhaps grown).
    bool fedInto(const Text& subject) const {
        return search && subject.data() == data && subject.size() >= size;
    }
};

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;

RegexObject::RegexObject(const RegexObject& other)
    : engine_(other.engine_), matches_(other.matches_), subject_(other.subject_) {}

RegexObject& RegexObject::operator=(const RegexObject& other) {
    if (this != &other) {
        engine_ = other.engine_;
        matches_ = other.matches_;
        subject_ = other.subject_;
        feeding_.reset();
    }
    return *this;
}

void RegexObject::beginFeed(std::string_view pattern, bool caseSensitive, bool multiline,
                            bool global, bool expandQuotes) {
    feeding_.reset();
    try {
        auto feeding = std::make_unique<Feeding>();
        feeding->pattern = Text(pattern);
        feeding->options = {caseSensitive, multiline, global, expandQuotes};
        feeding->engine = makeEngine(pattern, feeding->options);
        if (const BytePattern* ascii = feeding->engine->compiled.ascii.get()) {
            feeding->search = std::make_unique<ByteSearch>(*ascii, global, 0);
        }
        feeding_ = std::move(feeding);
    } catch (...) {  // out of memory: create() searches as usual
    }
}

void RegexObject::feed(std::string_view received) {
    Feeding* f = feeding_.get();
    if (f == nullptr || !f->search || f->sawNul || received.size() < f->size) {
        return;
    }
    // Only the new bytes are looked at for a NUL: while they are still in the cache.
    const size_t from = f->size;
    if (const void* zero = std::memchr(received.data() + from, 0, received.size() - from)) {
        received = received.substr(
            0, static_cast<size_t>(static_cast<const char*>(zero) - received.data()));
        f->sawNul = true;
    }
    try {
        if (!f->search->feed(received)) {
            f->search.reset();  // a search limit: create() searches afresh
            return;
        }
    } catch (...) {
        f->search.reset();
        return;
    }
    f->data = received.data();
    f->size = received.size();
}

bool RegexObject::create(std::string_view pattern, std::string_view subject, bool caseSensitive,
                         bool multiline, bool global, bool expandQuotes) {
    return search(
        pattern, [subject](const Feeding*) { return copyBeforeNul(subject); },
        Options{caseSensitive, multiline, global, expandQuotes});
}

bool RegexObject::createTaking(std::string_view pattern, Text&& subject, bool caseSensitive,
                               bool multiline, bool global, bool expandQuotes) {
    return search(
        pattern,
        [&subject](const Feeding* feeding) {
            cutBeforeNul(subject, feeding && feeding->fedInto(subject) ? feeding->size : 0);
            return std::move(subject);
        },
        Options{caseSensitive, multiline, global, expandQuotes});
}

template <class TakeSubject>
bool RegexObject::search(std::string_view pattern, TakeSubject&& takeSubject,
                         const Options& options) {
    std::unique_ptr<Feeding> feeding = std::move(feeding_);
    if (feeding && (feeding->pattern != pattern || !(feeding->options == options))) {
        feeding.reset();
    }
    engine_.reset();
    matches_.reset();
    subject_.clear();
    try {
        std::shared_ptr<const Engine> engine =
            feeding ? feeding->engine : makeEngine(pattern, options);
        engine_ = engine;
        subject_ = takeSubject(feeding.get());
        if (!engine->compiled.wide) {
            return false;
        }
        std::optional<MatchTable> table;
        if (feeding && feeding->fedInto(subject_) && feeding->search->finish(subject_)) {
            table = MatchTable{engine->compiled.ascii->captureCount(),
                               std::move(feeding->search->offsets())};
        } else {
            table = searchGbk(engine->compiled, subject_, options.global);
        }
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
