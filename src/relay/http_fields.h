// Reading and checking HTTP heads on their way through the relay, both
// ways: a request head from the page and an answer head from a site. Only
// fields whose name is a token and whose value holds no CR, LF or NUL pass;
// a field folded over lines does not. Toolkit-free.
#pragma once

#include <optional>
#include <string_view>

#include "relay/page_server.h"

namespace kivo {

// True for a field name: one or more token characters.
bool isFieldName(std::string_view name);
// True for a field value that can go on the wire as one line: no CR, LF,
// NUL or other control character but horizontal tab.
bool isFieldValue(std::string_view value);

// A request head as the page sent it, its blank line included: the request
// line ("METHOD /target HTTP/1.x") and the fields. nullopt when anything of
// it is malformed (a bare CR or LF, a folded line, a field that is not one).
std::optional<PageRequestHead> parseRequestHead(std::string_view head);

struct SiteAnswerHead {
    int status = 0;
    // The fields that are well formed; a malformed line is left out, and so
    // is a field that a folded line continues.
    HeaderFields fields;
};

// The answer head a site sent (status line, fields, each line ended by
// CRLF); nullopt when its status line is not one.
std::optional<SiteAnswerHead> parseAnswerHead(std::string_view head);

// A Content-Length value: digits only, at most max; nullopt for any other.
std::optional<long long> parseContentLength(std::string_view text, long long max);

// The value of the first field of that name (any case) in fields.
std::optional<std::string_view> fieldValue(const HeaderFields& fields, std::string_view name);

}  // namespace kivo
