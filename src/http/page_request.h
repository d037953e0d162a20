// One HTTP or HTTPS request with default header lines, caller-held cookies,
// an optional proxy and redirect control.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>

#include "http/request_limits.h"
#include "http/response_status.h"
#include "text/text.h"

namespace kivo {

class HttpClient;

// The request line's verb, and whether a body goes with it.
enum class RequestMethod {
    get,          // no body
    post,         // the body of postBytes, else of postText
    getWithBody,  // GET carrying the body as post does
};

// The optional parameters of PageRequest, in their order. In/out and out texts
// are the caller's own variables (null: omitted, a scratch value is used).
struct RequestArgs {
    RequestMethod method = RequestMethod::get;
    Text postText;                    // body as text, used when postBytes is empty
    Text* cookies = nullptr;          // in/out: sent as a Cookie line, merged with the response's
    Text* responseCookies = nullptr;  // out: the cookies the response set
    Text* headers = nullptr;          // in/out: caller's header lines, completed with the defaults
    Text* location = nullptr;         // in/out: the Location value, else the raw header text
    bool noRedirect = false;          // true: the redirect response itself is read
    Bytes* postBytes = nullptr;       // in/out: body as bytes; filled from postText when empty
    std::optional<Text> proxy;        // absent: direct; supplied: see PageRequest
    Text* rawHeaders = nullptr;       // out: header block of the final response, "\r\n" lines

    // Extensions.
    // Set from another thread to abandon the transfer; it then ends within
    // about 100 ms with an empty result.
    const std::atomic<bool>* cancel = nullptr;
    // out: why the request got no complete response (the client's error text);
    // empty when the body arrived whole.
    Text* error = nullptr;
    RequestLimits limits{};
    // The client to go through; null uses the production client. One request
    // at a time per client.
    HttpClient* client = nullptr;
    // When set, the body is handed here a piece at a time as it arrives, on
    // the requesting thread, and not kept: the answer is then empty. Lets a
    // caller work on a page of many megabytes while it downloads. Pieces come
    // as the client delivers them (a text is not cut at a zero byte here);
    // when the request then fails (error set, rawHeaders empty), they were
    // pieces of a body that did not arrive whole.
    std::function<void(std::string_view piece)> bodyPieces;
    // out: the final response's status code, reason and line, read from
    // rawHeaders; code 0 when no complete response arrived.
    ResponseStatus* status = nullptr;
};

// Performs the request and answers the response body (empty on failure).
//
// Proxy: absent gives a direct connection that ignores the proxy environment;
// supplied and non-empty names the proxy for plain-http addresses; supplied and
// empty uses the system settings (http_proxy, https_proxy, no_proxy).
//
// A request that got no complete response (nothing arrived, or the transfer
// broke off, hit a limit or was cancelled) answers an empty body, leaves
// rawHeaders empty and fills error; one that got a response leaves its status
// line first in rawHeaders.
Bytes PageRequest(const Text& url, const RequestArgs& args = {});

// PageRequest answered as text: the body up to its first zero byte. An
// omitted proxy is passed on as a supplied empty one.
Text PageRequestText(const Text& url, const RequestArgs& args = {});

}  // namespace kivo
