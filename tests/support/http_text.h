// Canned responses for raw servers and the parts of a request they received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::test {

// "HTTP/1.1 200 OK" with a GBK HTML Content-Type, the Content-Length of
// body, "Connection: close", extraHeaders ("Name: value\r\n" lines) and body.
std::string okResponse(std::string_view body, std::string_view extraHeaders = "");

// The request head's lines, without their "\r\n".
std::vector<std::string> requestLines(const std::string& request);
// The request body (after the blank line).
std::string requestBody(const std::string& request);

}  // namespace kivo::test
