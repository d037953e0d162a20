/*
 * Builds the absolute address of a client request. The host is checked to hold only host-name
 * characters or a bracketed hex-and-colon literal, the port range is checked, and the path is
 * percent-encoded byte by byte.
 */
#include "http/request_target.h"

#include "text/ascii.h"

namespace kivo {
namespace {

// Plain ASCII tests: a locale must not let GBK bytes pass for letters.
bool isHostChar(unsigned char c) {
    return isAsciiDigit(c) || isAsciiAlpha(c) || c == '-' || c == '.' || c == '_';
}

bool isPlainHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    // "[]" is refused because at least one character must stand between the brackets. The content
    // is checked only for hex digits, ':' and '.'.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') {
            return false;
        }
        for (unsigned char c : host.substr(1, host.size() - 2)) {
            if (!isAsciiHexDigit(c) && c != ':' && c != '.') {
                return false;
            }
        }
        return true;
    }
    for (unsigned char c : host) {
        if (!isHostChar(c)) {
            return false;
        }
    }
    return true;
}

bool needsEscape(unsigned char c) {
    static constexpr std::string_view unsafe = "\"<>\\^`{|}";
    // Bytes up to and including the blank, DEL and above, and the listed delimiters are escaped.
    // '%' passes through, so escapes already in the path survive unchanged.
    return c <= 0x20 || c >= 0x7f || unsafe.find(static_cast<char>(c)) != unsafe.npos;
}

Text escapePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    Text out;
    if (!path.starts_with('/')) {
        out += '/';
    }
    for (unsigned char c : path) {
        if (needsEscape(c)) {
            out += '%';
            // For example, a blank (0x20) becomes "%20" and byte 0xE4 becomes "%E4".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::optional<Text> requestAddress(bool secure, std::string_view host, int port,
                                   std::string_view path) {
    if (!isPlainHost(host) || port < 0 || port > 65535) {
        return std::nullopt;
    }
    Text address = secure ? "https://" : "http://";
    address += host;
    const int defaultPort = secure ? 443 : 80;
    if (port != 0 && port != defaultPort) {
        // Two appends: GCC 12 at -O3 warns falsely on ":" + std::to_string.
        address += ':';
        address += std::to_string(port);
    }
    // An empty path becomes "/" here.
    address += escapePath(path);
    return address;
}

}  // namespace kivo
