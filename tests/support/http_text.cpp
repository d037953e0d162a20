/*
 * Builds raw HTTP response text and splits a received request into head lines and body at the
 * first blank line.
 */
#include "http_text.h"

namespace kivo::test {

std::string okResponse(std::string_view body, std::string_view extraHeaders) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=gbk\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n" + std::string(extraHeaders) +
           "\r\n" + std::string(body);
}

std::vector<std::string> requestLines(const std::string& request) {
    std::vector<std::string> lines;
    const size_t headEnd = request.find("\r\n\r\n");
    const std::string_view head(request.data(),
                                headEnd == std::string::npos ? request.size() : headEnd);
    size_t pos = 0;
    // The <= yields a last empty line when the head ends in "\r\n", and one empty line for an
    // empty request.
    while (pos <= head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos) {
            end = head.size();
        }
        lines.emplace_back(head.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

std::string requestBody(const std::string& request) {
    const size_t headEnd = request.find("\r\n\r\n");
    // With no blank line the request counts as having no body.
    return headEnd == std::string::npos ? std::string() : request.substr(headEnd + 4);
}

}  // namespace kivo::test
