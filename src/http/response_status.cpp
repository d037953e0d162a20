/*
 * Splits the first header line into code and reason, and a line not starting with "HTTP/" keeps
 * only its raw text.
 */
#include "http/response_status.h"

namespace kivo {

ResponseStatus responseStatus(std::string_view rawHeaders) {
    ResponseStatus status;
    // With no "\r\n", the whole text counts as the line.
    const std::string_view line = rawHeaders.substr(0, rawHeaders.find("\r\n"));
    status.line = Text(line);
    const size_t blank = line.find(' ');
    if (!line.starts_with("HTTP/") || blank == std::string_view::npos) {
        return status;
    }
    // "HTTP/1.1 200 OK": the code, then the reason after the next blank.
    const std::string_view rest = line.substr(blank + 1);
    // For example, "HTTP/1.1 404 Not Found" gives rest "404 Not Found", code 404 and reason "Not
    // Found".
    status.code = toInteger(rest);
    if (const size_t reasonStart = rest.find(' '); reasonStart != std::string_view::npos) {
        status.reason = Text(rest.substr(reasonStart + 1));
    }
    return status;
}

}  // namespace kivo
