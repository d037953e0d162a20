/*
 * Checks HTTP head text at the level of lines and fields. A page's request head is all or nothing:
 * any bare CR or LF, folded line, bad request line or bad field rejects it. A site's answer head
 * only needs a usable status; bad lines are dropped one by one. Both split lines with headLines
 * and fields with splitField, which needs a token name directly before the colon and a
 * control-free value. fieldValue and PageRequestHead::field look names up without regard to case.
 */
#include "relay/http_fields.h"

#include <algorithm>
#include <vector>

#include "http/response_status.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// The HTTP token alphabet: letters, digits and these marks; spaces, colons and separators such as
// "(" or "," are excluded.
bool isTokenChar(unsigned char c) {
    static constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return isAsciiAlpha(c) || isAsciiDigit(c) || marks.find(static_cast<char>(c)) != marks.npos;
}

// The lines of a head, split at CRLF; the blank line and what follows left out.
std::vector<std::string_view> headLines(std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < head.size()) {
        const std::size_t end = head.find("\r\n", pos);
        // Stops at the blank line ending the head or at text with no further CRLF. For "GET /
        // HTTP/1.1\r\nHost: a\r\n\r\nbody" this gives two lines, and a final line lacking CRLF is
        // dropped.
        if (end == std::string_view::npos || end == pos) {
            break;
        }
        lines.push_back(head.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

struct Field {
    std::string_view name;
    std::string_view value;
};

std::optional<Field> splitField(std::string_view line) {
    const std::size_t colon = line.find(':');
    // The name runs right up to the colon, so "Host : a" fails: a space is not a token character.
    if (colon == std::string_view::npos || !isFieldName(line.substr(0, colon))) {
        return std::nullopt;
    }
    const std::string_view value = trimAsciiBlanks(line.substr(colon + 1));
    if (!isFieldValue(value)) {
        return std::nullopt;
    }
    return Field{line.substr(0, colon), value};
}

bool isFolded(std::string_view line) {
    // A line starting with a space or tab continues the previous field (obsolete line folding).
    return line.starts_with(' ') || line.starts_with('\t');
}

}  // namespace

bool isFieldName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isTokenChar(static_cast<unsigned char>(c));
    });
}

bool isFieldValue(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        // Tab is the only control byte allowed; bytes from 0x80 up pass, and so does an empty
        // value.
        return (b < 0x20 && b != '\t') || b == 0x7f;
    });
}

std::optional<PageRequestHead> parseRequestHead(std::string_view head) {
    // Every line ends in CRLF: a lone CR or LF anywhere is not a head.
    for (std::size_t i = 0; i < head.size(); ++i) {
        const bool crlf = head[i] == '\r' && i + 1 < head.size() && head[i + 1] == '\n';
        // For "a\r\r\n", the first CR is not followed by LF, so the head is rejected before any
        // line is split.
        if ((head[i] == '\r' && !crlf) || (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))) {
            return std::nullopt;
        }
    }
    const std::vector<std::string_view> lines = headLines(head);
    if (lines.empty()) {
        return std::nullopt;
    }
    const std::string_view requestLine = lines.front();
    const std::size_t methodEnd = requestLine.find(' ');
    // Splitting at the first and last space lets a target with an inner space through here; the
    // find(' ') check below rejects it. With one space, targetEnd equals methodEnd and the head is
    // rejected.
    const std::size_t targetEnd = requestLine.rfind(' ');
    if (methodEnd == std::string_view::npos || targetEnd <= methodEnd) {
        return std::nullopt;
    }
    PageRequestHead parsed;
    parsed.method = std::string(requestLine.substr(0, methodEnd));
    parsed.target = std::string(requestLine.substr(methodEnd + 1, targetEnd - methodEnd - 1));
    const std::string_view version = requestLine.substr(targetEnd + 1);
    if (!isFieldName(parsed.method) || !parsed.target.starts_with('/') ||
        parsed.target.find(' ') != std::string::npos || !isFieldValue(parsed.target) ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A folded line rejects the whole request, the same as a malformed field.
        const std::optional<Field> field = isFolded(lines[i]) ? std::nullopt : splitField(lines[i]);
        if (!field) {
            return std::nullopt;
        }
        parsed.fields.emplace_back(field->name, field->value);
    }
    // An HTTP/1.0 request without Connection gets an explicit close, since that version does not
    // keep the connection open by default.
    if (version == "HTTP/1.0" && !parsed.field("Connection")) {
        parsed.fields.emplace_back("Connection", "close");
    }
    return parsed;
}

std::optional<SiteAnswerHead> parseAnswerHead(std::string_view head) {
    SiteAnswerHead answer;
    answer.status = responseStatus(head).code;
    const std::vector<std::string_view> lines = headLines(head);
    if (answer.status < 100 || answer.status > 599 || lines.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (isFolded(lines[i])) {
            // The field it continues is not what the site meant either.
            if (!answer.fields.empty() && i > 1 && splitField(lines[i - 1])) {
                answer.fields.pop_back();
            }
            continue;
        }
        if (const std::optional<Field> field = splitField(lines[i])) {
            answer.fields.emplace_back(field->name, field->value);
        }
    }
    return answer;
}

std::optional<long long> parseContentLength(std::string_view text, long long max) {
    return parseAsciiDecimal(text, max);
}

std::optional<std::string_view> fieldValue(const HeaderFields& fields, std::string_view name) {
    for (const auto& [n, v] : fields) {
        if (equalsIgnoringAsciiCase(n, name)) {
            // The view points into fields, so it is valid only while that entry lives and is
            // unchanged.
            return std::string_view(v);
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> PageRequestHead::field(std::string_view name) const {
    return fieldValue(fields, name);
}

}  // namespace kivo
