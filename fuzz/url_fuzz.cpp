// The address and marker routines on any bytes: no crash, and the answers
// keep the few rules that callers lean on.
//
// Input: the address, the left and right markers, then the rest as the text
// that textBetween cuts and headerValue reads.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz_check.h"
#include "http/header_list.h"
#include "http/url.h"
#include "text/text_pieces.h"

namespace kivo {
namespace {

using fuzz::fail;
using fuzz::hex;
using fuzz::isAscii;
using fuzz::number;

bool hasUpperCase(std::string_view t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool isBlank(std::string_view t, size_t i) {
    return t[i] == ' ';
}

// The part of a host after a leading bracketed IPv6 literal, whose colons and
// dots belong to the one address.
std::string_view afterLiteral(std::string_view host) {
    const size_t close = host.find(']');
    return host.starts_with('[') && close != host.npos ? host.substr(close + 1) : host;
}

// A literal followed by nothing but a port.
bool isWholeLiteral(std::string_view host) {
    const std::string_view rest = afterLiteral(host);
    return rest.size() < host.size() && (rest.empty() || rest.front() == ':');
}

void checkHost(const std::string& url) {
    const bool ascii = isAscii(url);
    for (int flags = 0; flags < 4; ++flags) {
        const bool lastTwo = flags & 1, keepPort = flags & 2;
        const Text host = urlHost(url, lastTwo, keepPort);
        const auto broken = [&](const char* rule) {
            fail(rule, {{"url", hex(url)},
                        {"lastTwoLabels", number(lastTwo)},
                        {"keepPort", number(keepPort)},
                        {"host", hex(host)}});
        };
        if (!ascii) {
            continue;  // a two-byte character may hide any byte as its trail
        }
        if (hasUpperCase(host)) {
            broken("urlHost answered upper-case letters");
        }
        if (host.find('/') != std::string::npos) {
            broken("urlHost answered a slash");
        }
        const std::string_view rest = afterLiteral(host);
        if (!keepPort && rest.find(':') != std::string::npos) {
            broken("urlHost without keepPort answered a colon after the address");
        }
        if (lastTwo && !isWholeLiteral(host) && std::count(host.begin(), host.end(), '.') > 1) {
            broken("urlHost with lastTwoLabels answered more than two labels");
        }
        if (!lastTwo && host.substr(0, host.find_first_of("?#")).find('@') != std::string::npos) {
            broken("urlHost kept user information");
        }
    }
    // Dropping the port only ever cuts the host short.
    const Text withPort = urlHost(url, false, true);
    const Text withoutPort = urlHost(url, false, false);
    if (!withPort.starts_with(withoutPort)) {
        fail("urlHost without the port is no prefix of the host with it",
             {{"url", hex(url)}, {"withPort", hex(withPort)}, {"withoutPort", hex(withoutPort)}});
    }
    const int port = urlPort(url);
    if (ascii && afterLiteral(withPort).find(':') == std::string::npos && port != 80 &&
        port != 443) {
        fail("urlPort without a port in the host is neither 80 nor 443",
             {{"url", hex(url)}, {"port", number(port)}});
    }
}

// Credentials come out of the address whole: without them it names the same
// server, and with none nothing changes.
void checkCredentials(const std::string& url) {
    const std::optional<UrlCredentials> credentials = urlCredentials(url);
    const Text without = urlWithoutCredentials(url);
    const auto broken = [&](const char* rule) {
        fail(rule, {{"url", hex(url)}, {"without", hex(without)}});
    };
    if (!credentials) {
        if (without != url) {
            broken("urlWithoutCredentials changed an address without credentials");
        }
        return;
    }
    if (without.size() >= url.size()) {
        broken("urlWithoutCredentials removed nothing");
    }
    // Only for an address that starts with its scheme: in others what passes
    // for user information may hide the scheme, and the default port looks
    // at the first bytes whatever they are.
    const Text scheme = toLowerCase(url.substr(0, 8));
    const bool startsWithScheme = scheme.starts_with("http://") || scheme == "https://";
    if (isAscii(url) && startsWithScheme &&
        urlHost(without, false, true) != urlHost(url, false, true)) {
        broken("the address without credentials names another server");
    }
}

// Every line of a header text travels in the header list as written and in
// order, or the text is refused as a whole.
void checkHeaderList(const std::string& text) {
    const HeaderListPlan plan = planHeaderList(text);
    const auto broken = [&](const char* rule) {
        fail(rule, {{"text", hex(text)}, {"problem", hex(plan.problem)}});
    };
    if (!plan.problem.empty()) {
        if (!plan.entries.empty()) {
            broken("a refused header text left entries");
        }
        return;
    }
    std::string carried;
    for (const Text& entry : plan.entries) {
        const bool alone = entry.find_first_of("\r\n") == Text::npos;
        if (sentAsWritten(entry)) {
            carried += (carried.empty() ? "" : "\r\n") + entry;
        } else if (alone && entry.ends_with(';')) {  // sent as "Name:"
            carried += (carried.empty() ? "" : "\r\n") + entry.substr(0, entry.size() - 1) + ":";
        } else if (!entry.ends_with(':') || entry.find_first_of("\r\n") != Text::npos) {
            broken("an entry is neither sent as written nor a removal");
        }
    }
    std::string expected;
    const std::string_view whole = std::string_view(text).substr(0, text.find('\0'));
    size_t pos = 0;
    while (pos < whole.size()) {
        const size_t end = std::min(whole.find_first_of("\r\n", pos), whole.size());
        const std::string_view line = whole.substr(pos, end - pos);
        if (line.find_first_not_of(" \t") != line.npos) {
            expected += (expected.empty() ? "" : "\r\n") + std::string(line);
        }
        pos = end + 1;
    }
    if (carried != expected) {
        broken("the header list does not carry the lines as written");
    }
}

void checkPath(const std::string& url) {
    const Text path = urlPath(url);
    if (path.empty() || path[0] != '/') {
        fail("urlPath does not start with a slash", {{"url", hex(url)}, {"path", hex(path)}});
    }
    if (path != "/" && !std::string_view(url).ends_with(path)) {
        fail("urlPath is not the end of the address", {{"url", hex(url)}, {"path", hex(path)}});
    }
}

void checkBetween(const std::string& text, const std::string& left, const std::string& right,
                  int start, bool ignoreCase) {
    const Text between = textBetween(text, left, right, start, ignoreCase);
    if (between.empty()) {
        return;
    }
    const auto broken = [&](const char* rule) {
        fail(rule, {{"text", hex(text)},
                    {"left", hex(left)},
                    {"right", hex(right)},
                    {"start", number(start)},
                    {"ignoreCase", number(ignoreCase)},
                    {"between", hex(between)}});
    };
    if (text.find(between) == std::string::npos) {
        broken("textBetween answered bytes that are not in the text");
    }
    // Something between two markers means the left one was found.
    const bool quoteWord = left.find('#') != std::string::npos;
    if (!quoteWord && findText(text, left, start, ignoreCase) == -1) {
        broken("textBetween answered text without finding its left marker");
    }
}

void checkHeaderValue(const std::string& line) {
    const Text value = headerValue(line);
    const auto broken = [&](const char* rule) {
        fail(rule, {{"line", hex(line)}, {"value", hex(value)}});
    };
    const int colon = findText(line, ":");
    if (colon == -1 && !value.empty()) {
        broken("headerValue answered a value for a line without a colon");
    }
    if (!value.empty()) {
        // The trimmed value still comes from after the colon.
        if (line.find(value, static_cast<size_t>(colon)) == std::string::npos) {
            broken("headerValue is not taken from after the colon");
        }
        if (isAscii(line) && (isBlank(value, 0) || isBlank(value, value.size() - 1))) {
            broken("headerValue kept a blank at either end");
        }
    }
}

}  // namespace
}  // namespace kivo

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo;
    if (size > 8192) {
        return 0;  // longer inputs only repeat what shorter ones reach
    }
    FuzzedDataProvider in(data, size);
    const bool ignoreCase = in.ConsumeBool();
    const int start =
        in.ConsumeBool() ? in.ConsumeIntegral<int>() : in.ConsumeIntegralInRange(-1, 64);
    const std::string url = in.ConsumeRandomLengthString(2048);
    const std::string left = in.ConsumeRandomLengthString(64);
    const std::string right = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRemainingBytesAsString();

    checkHost(url);
    checkPath(url);
    checkCredentials(url);
    checkHeaderList(text);
    checkBetween(text, left, right, start, ignoreCase);
    checkBetween(url, left, right, start, ignoreCase);
    checkHeaderValue(url);
    checkHeaderValue(text);
    return 0;
}
