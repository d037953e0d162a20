// The status of a response, read from the first line of its header block, so
// that callers judge a response by its code and never parse wire text.
#pragma once

#include <string_view>

#include "text/text.h"

namespace kivo {

struct ResponseStatus {
    // The status code; 0 when no response arrived or its first line is not
    // an HTTP status line.
    int code = 0;
    // The reason phrase ("Not Found"); empty when the line has none.
    Text reason;
    // The whole status line as it arrived ("HTTP/1.1 404 Not Found").
    Text line;
};

// The status of the response whose header block (lines ended by "\r\n",
// status line first) is rawHeaders.
ResponseStatus responseStatus(std::string_view rawHeaders);

}  // namespace kivo
