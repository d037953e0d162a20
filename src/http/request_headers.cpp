/*
 * Builds the request side of the header text: the agent a request announces and the default lines
 * appended to the caller's own header lines.
 */
#include "http/request_headers.h"

#include "http/url.h"
#include "text/text_pieces.h"

namespace kivo {

const std::string_view defaultAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 3Vek; .NET CLR 2.0.50727; "
    ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)";

Text requestAgent(std::string_view headers) {
    if (findText(headers, "User-Agent:", 0, /*ignoreCase=*/true) == -1) {
        return Text(defaultAgent);
    }
    Text agent = trimBothEnds(textBetween(headers, "User-Agent:", "\r\n"));
    if (agent.empty()) {
        // This is also reached when only a differently cased "user-agent:" line is present, since
        // the any-case test above passes but the exact-case cut finds nothing.
        agent = headerValue(headers);
    }
    return agent;
}

void completeHeaders(Text& headers, std::string_view url, std::string_view cookies) {
    if (findText(headers, "Referer:") == -1) {
        // There is no separator before Referer when headers are empty, and each later default line
        // brings its own leading "\r\n".
        headers += headers.empty() ? "Referer: " : "\r\nReferer: ";
        headers += urlWithoutCredentials(url);
    }
    if (findText(headers, "Accept:") == -1) {
        headers += "\r\nAccept: */*";
    }
    if (findText(headers, "Accept-Language:") == -1) {
        headers += "\r\nAccept-Language: zh-cn";
    }
    // Sent on GET too: some sites answer differently without it.
    if (findText(headers, "Content-Type:") == -1) {
        headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    if (!cookies.empty()) {
        headers += "\r\nCookie: ";
        headers += cookies;
    }
}

}  // namespace kivo
