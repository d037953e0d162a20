#include "relay/xml_outline.h"

#include <algorithm>

#include "relay/xml_references.h"
#include "text/ascii.h"

namespace kivo {
namespace {

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes above ASCII are parts of UTF-8 letters, which names may hold.
bool isNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return isAsciiAlpha(u) || c == '_' || c == ':' || u >= 0x80;
}

bool isNameChar(char c) {
    return isNameStart(c) || isAsciiDigit(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

// Control characters other than tab and line ends are not XML at all.
bool hasControlBytes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 && !isXmlSpace(c);
    });
}

class OutlineReader {
  public:
    explicit OutlineReader(std::string_view document) : doc_(document) {}

    std::optional<XmlOutline> read();

  private:
    bool at(std::string_view text) const { return doc_.substr(pos_).starts_with(text); }
    bool skipSpace();
    bool skipPast(std::string_view end);
    bool skipComment() { return skipPast("-->"); }
    bool skipProcessingInstruction(bool declarationAllowed);
    bool skipDoctype();
    bool skipInternalSubset();
    bool skipMisc();
    std::string_view readName();
    bool readStartTag(XmlElement& element, bool& empty);
    bool readAttributeValue(std::string& value);
    bool readEndTag(std::string_view name);
    bool readText();
    bool readRoot(XmlOutline& outline);

    std::string_view doc_;
    std::size_t pos_ = 0;
};

// True when anything was skipped.
bool OutlineReader::skipSpace() {
    const std::size_t start = pos_;
    while (pos_ < doc_.size() && isXmlSpace(doc_[pos_])) {
        ++pos_;
    }
    return pos_ > start;
}

bool OutlineReader::skipPast(std::string_view end) {
    const std::size_t found = doc_.find(end, pos_);
    if (found == doc_.npos) {
        return false;
    }
    pos_ = found + end.size();
    return true;
}

// At "<?": a processing instruction; its target "xml" only as the
// declaration at the document's very start.
bool OutlineReader::skipProcessingInstruction(bool declarationAllowed) {
    pos_ += 2;
    const std::string_view target = readName();
    if (target.empty() || (equalsIgnoringAsciiCase(target, "xml") && !declarationAllowed)) {
        return false;
    }
    return (at("?>") || skipSpace()) && skipPast("?>");
}

// At "<!DOCTYPE": skipped whole, quoted literals and the internal subset
// included, so that nothing in it counts.
bool OutlineReader::skipDoctype() {
    pos_ += 9;
    if (!skipSpace()) {
        return false;
    }
    while (pos_ < doc_.size()) {
        const char c = doc_[pos_];
        if (c == '"' || c == '\'') {
            ++pos_;
            if (!skipPast(std::string_view(&c, 1))) {
                return false;
            }
        } else if (c == '[') {
            ++pos_;
            if (!skipInternalSubset()) {
                return false;
            }
        } else {
            ++pos_;
            if (c == '>') {
                return true;
            }
        }
    }
    return false;
}

// After "[": up to and past its "]", past comments, instructions and
// literals that may hold "]" or ">".
bool OutlineReader::skipInternalSubset() {
    while (pos_ < doc_.size()) {
        const char c = doc_[pos_];
        if (at("<!--")) {
            if (!skipComment()) {
                return false;
            }
        } else if (at("<?")) {
            if (!skipProcessingInstruction(false)) {
                return false;
            }
        } else if (c == '"' || c == '\'') {
            ++pos_;
            if (!skipPast(std::string_view(&c, 1))) {
                return false;
            }
        } else {
            ++pos_;
            if (c == ']') {
                return true;
            }
        }
    }
    return false;
}

// Blanks, comments and processing instructions, as may stand around the
// root; false at anything else that is not well formed there.
bool OutlineReader::skipMisc() {
    for (;;) {
        skipSpace();
        if (at("<!--")) {
            if (!skipComment()) {
                return false;
            }
        } else if (at("<?")) {
            if (!skipProcessingInstruction(false)) {
                return false;
            }
        } else {
            return true;
        }
    }
}

std::string_view OutlineReader::readName() {
    const std::size_t start = pos_;
    if (pos_ < doc_.size() && isNameStart(doc_[pos_])) {
        ++pos_;
        while (pos_ < doc_.size() && isNameChar(doc_[pos_])) {
            ++pos_;
        }
    }
    return doc_.substr(start, pos_ - start);
}

// At "<" and a name: the tag with its attributes; empty is set for "/>".
bool OutlineReader::readStartTag(XmlElement& element, bool& empty) {
    ++pos_;
    element.name = readName();
    if (element.name.empty()) {
        return false;
    }
    for (;;) {
        const bool spaced = skipSpace();
        if (at("/>") || at(">")) {
            empty = at("/>");
            pos_ += empty ? 2 : 1;
            break;
        }
        const std::string_view name = readName();
        if (!spaced || name.empty()) {
            return false;
        }
        skipSpace();
        if (!at("=")) {
            return false;
        }
        ++pos_;
        skipSpace();
        std::string value;
        if (!readAttributeValue(value)) {
            return false;
        }
        element.attributes.emplace_back(name, std::move(value));
    }
    // Sorted names show a repeated one next to itself, in n log n.
    std::vector<std::string_view> names;
    for (const auto& [name, value] : element.attributes) {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// A quoted value, its references decoded and its blanks made spaces.
bool OutlineReader::readAttributeValue(std::string& value) {
    if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) {
        return false;
    }
    const char quote = doc_[pos_++];
    const std::size_t end = doc_.find(quote, pos_);
    if (end == doc_.npos) {
        return false;
    }
    const std::string_view raw = doc_.substr(pos_, end - pos_);
    pos_ = end + 1;
    for (std::size_t i = 0; i < raw.size();) {
        if (raw[i] == '<') {
            return false;
        }
        if (raw[i] == '&') {
            const std::size_t length = decodeXmlReference(raw.substr(i), value);
            if (length == 0) {
                return false;
            }
            i += length;
        } else {
            value += isXmlSpace(raw[i]) ? ' ' : raw[i];
            ++i;
        }
    }
    return true;
}

// At "</": the end tag of the element called name.
bool OutlineReader::readEndTag(std::string_view name) {
    pos_ += 2;
    if (readName() != name) {
        return false;
    }
    skipSpace();
    if (!at(">")) {
        return false;
    }
    ++pos_;
    return true;
}

// Character data up to the next "<": its references must be known.
bool OutlineReader::readText() {
    const std::size_t end = std::min(doc_.find('<', pos_), doc_.size());
    const std::string_view text = doc_.substr(pos_, end - pos_);
    pos_ = end;
    if (text.find("]]>") != text.npos) {
        return false;
    }
    std::string scratch;
    for (std::size_t i = text.find('&'); i != text.npos; i = text.find('&', i)) {
        const std::size_t length = decodeXmlReference(text.substr(i), scratch);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// At the root's "<": the root element to its end, keeping its name and its
// direct children. Open elements wait on a list, not on the call stack.
bool OutlineReader::readRoot(XmlOutline& outline) {
    std::vector<std::string> open;
    do {
        if (pos_ >= doc_.size()) {
            return false;
        }
        bool ok = true;
        if (at("</")) {
            ok = !open.empty() && readEndTag(open.back());
            if (ok) {
                open.pop_back();
            }
        } else if (at("<!--")) {
            ok = skipComment();
        } else if (at("<![CDATA[")) {
            ok = skipPast("]]>");
        } else if (at("<?")) {
            ok = skipProcessingInstruction(false);
        } else if (at("<!")) {
            ok = false;
        } else if (at("<")) {
            XmlElement element;
            bool empty = false;
            ok = readStartTag(element, empty);
            if (ok && !empty) {
                open.push_back(element.name);
            }
            if (ok && outline.root.empty()) {
                outline.root = std::move(element.name);
            } else if (ok && open.size() == (empty ? 1 : 2)) {
                outline.children.push_back(std::move(element));
            }
        } else {
            ok = !open.empty() && readText();
        }
        if (!ok) {
            return false;
        }
    } while (!open.empty());
    return true;
}

std::optional<XmlOutline> OutlineReader::read() {
    if (at("\xef\xbb\xbf")) {
        pos_ += 3;
    }
    if (hasControlBytes(doc_) || (at("<?") && !skipProcessingInstruction(true))) {
        return std::nullopt;
    }
    bool doctype = false;
    for (;;) {
        if (!skipMisc()) {
            return std::nullopt;
        }
        if (!at("<!DOCTYPE")) {
            break;
        }
        if (doctype || !skipDoctype()) {
            return std::nullopt;
        }
        doctype = true;
    }
    XmlOutline outline;
    if (!at("<") || at("<!") || !readRoot(outline) || !skipMisc() || pos_ != doc_.size()) {
        return std::nullopt;
    }
    return outline;
}

}  // namespace

std::optional<std::string_view> XmlElement::attribute(std::string_view name) const {
    for (const auto& [n, value] : attributes) {
        if (n == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<XmlOutline> readXmlOutline(std::string_view document) {
    return OutlineReader(document).read();
}

}  // namespace kivo
