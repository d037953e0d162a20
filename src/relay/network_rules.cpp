#include "relay/network_rules.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "text/ascii.h"

namespace kivo {
namespace {

bool isPrivateIpv4(std::uint32_t a) {
    const auto in = [a](std::uint32_t net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    return in(0x00000000, 8) ||   // "this" network, 0.0.0.0
           in(0x7f000000, 8) ||   // loopback
           in(0x0a000000, 8) ||   // private
           in(0xac100000, 12) ||  // private
           in(0xc0a80000, 16) ||  // private
           in(0x64400000, 10) ||  // shared address space (carrier-grade NAT)
           in(0xa9fe0000, 16);    // link-local
}

bool isPrivateIpv6(const std::array<unsigned char, 16>& a) {
    const bool zeroPrefix = std::all_of(a.begin(), a.begin() + 10, [](auto b) { return b == 0; });
    const bool mapped = zeroPrefix && a[10] == 0xff && a[11] == 0xff;
    const bool compatible = zeroPrefix && a[10] == 0 && a[11] == 0;
    if (mapped || compatible) {
        // ::1 and :: are loopback and unspecified; the rest carry IPv4.
        const std::uint32_t v4 = (std::uint32_t{a[12]} << 24) | (std::uint32_t{a[13]} << 16) |
                                 (std::uint32_t{a[14]} << 8) | a[15];
        return (compatible && v4 <= 1) || isPrivateIpv4(v4);
    }
    return (a[0] & 0xfe) == 0xfc ||                  // unique local, fc00::/7
           (a[0] == 0xfe && (a[1] & 0xc0) == 0x80);  // link-local, fe80::/10
}

std::optional<std::array<unsigned char, 16>> ipv6Of(std::string_view text) {
    std::array<unsigned char, 16> bytes{};
    const std::string copy(text.substr(0, text.find('%')));  // without a zone
    if (::inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

// inet_aton also takes the short and numeric spellings ("127.1",
// "0x7f000001") that resolvers and proxies accept.
std::optional<std::uint32_t> ipv4Of(std::string_view text) {
    in_addr address{};
    const std::string copy(text);
    if (::inet_aton(copy.c_str(), &address) == 0) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

// Comments out of the way, so that a commented-out rule grants nothing.
std::string withoutComments(std::string_view xml) {
    std::string out;
    std::size_t pos = 0;
    while (pos < xml.size()) {
        const std::size_t start = xml.find("<!--", pos);
        out.append(xml.substr(pos, start == xml.npos ? xml.npos : start - pos));
        if (start == xml.npos) {
            break;
        }
        const std::size_t end = xml.find("-->", start + 4);
        pos = end == xml.npos ? xml.size() : end + 3;
    }
    return out;
}

// The value of attribute name in a tag's text ("<tag a='1' b=\"2\"/>").
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
    std::size_t pos = 0;
    while ((pos = tag.find('=', pos)) != tag.npos) {
        std::size_t nameEnd = pos;
        while (nameEnd > 0 && (tag[nameEnd - 1] == ' ' || tag[nameEnd - 1] == '\t' ||
                               tag[nameEnd - 1] == '\r' || tag[nameEnd - 1] == '\n')) {
            --nameEnd;
        }
        std::size_t nameStart = nameEnd;
        while (nameStart > 0 && tag[nameStart - 1] != ' ' && tag[nameStart - 1] != '\t' &&
               tag[nameStart - 1] != '\r' && tag[nameStart - 1] != '\n') {
            --nameStart;
        }
        std::size_t valueStart = tag.find_first_not_of(" \t\r\n", pos + 1);
        if (valueStart == tag.npos || (tag[valueStart] != '"' && tag[valueStart] != '\'')) {
            return std::nullopt;
        }
        const std::size_t valueEnd = tag.find(tag[valueStart], valueStart + 1);
        if (valueEnd == tag.npos) {
            return std::nullopt;
        }
        if (tag.substr(nameStart, nameEnd - nameStart) == name) {
            return tag.substr(valueStart + 1, valueEnd - valueStart - 1);
        }
        pos = valueEnd + 1;
    }
    return std::nullopt;
}

// domain as a policy writes it matches host: "*", "*.suffix" (the suffix
// itself too) or the host itself.
bool domainMatches(std::string_view domain, std::string_view host) {
    if (domain == "*") {
        return true;
    }
    if (domain.starts_with("*.")) {
        const std::string_view suffix = domain.substr(1);
        return equalsIgnoringAsciiCase(host, suffix.substr(1)) ||
               (host.size() > suffix.size() &&
                equalsIgnoringAsciiCase(host.substr(host.size() - suffix.size()), suffix));
    }
    return equalsIgnoringAsciiCase(domain, host);
}

}  // namespace

bool isPrivateNetworkAddress(std::string_view numericAddress) {
    if (const auto v6 = ipv6Of(numericAddress)) {
        return isPrivateIpv6(*v6);
    }
    const auto v4 = ipv4Of(numericAddress);
    return v4 && isPrivateIpv4(*v4);
}

bool isPrivateNetworkHost(std::string_view host) {
    if (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    if (host.starts_with('[') && host.ends_with(']')) {
        const auto v6 = ipv6Of(host.substr(1, host.size() - 2));
        return !v6 || isPrivateIpv6(*v6);  // what cannot be read is not let through
    }
    constexpr std::string_view localhost = "localhost";
    if (equalsIgnoringAsciiCase(host, localhost) ||
        (host.size() > localhost.size() &&
         equalsIgnoringAsciiCase(host.substr(host.size() - localhost.size() - 1), ".localhost"))) {
        return true;
    }
    const auto v4 = ipv4Of(host);
    return v4 && isPrivateIpv4(*v4);
}

bool isShownContent(std::string_view contentType, std::string_view firstBytes) {
    const std::string_view bare = trimAsciiBlanks(contentType.substr(0, contentType.find(';')));
    if (startsWithIgnoringAsciiCase(bare, "image/") ||
        startsWithIgnoringAsciiCase(bare, "audio/") ||
        startsWithIgnoringAsciiCase(bare, "video/") ||
        startsWithIgnoringAsciiCase(bare, "application/x-shockwave-flash")) {
        return true;
    }
    const auto starts = [firstBytes](std::string_view magic) {
        return firstBytes.starts_with(magic);
    };
    const bool mp3Frame = firstBytes.size() >= 2 &&
                          static_cast<unsigned char>(firstBytes[0]) == 0xff &&
                          (static_cast<unsigned char>(firstBytes[1]) & 0xe0) == 0xe0;
    const bool mp4 = firstBytes.size() >= 8 && firstBytes.substr(4, 4) == "ftyp";
    return starts("FWS") || starts("CWS") || starts("ZWS") || starts("FLV\x01") || mp4 ||
           starts("ID3") || mp3Frame || starts("\xff\xd8\xff") || starts("\x89PNG\r\n\x1a\n") ||
           starts("GIF87a") || starts("GIF89a");
}

bool crossDomainAllows(std::string_view policy, const RelayOrigin& movieOrigin,
                       const RelayOrigin& target) {
    const std::string xml = withoutComments(policy);
    if (xml.find("<cross-domain-policy") == std::string::npos) {
        return false;
    }
    bool allowed = false;
    const std::string_view host = movieOrigin.host;
    std::size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        const std::size_t end = xml.find('>', pos);
        if (end == std::string::npos) {
            break;
        }
        const std::string_view tag = std::string_view(xml).substr(pos, end - pos + 1);
        pos = end + 1;
        const std::string_view name = tag.substr(1, tag.find_first_of(" \t\r\n/>", 1) - 1);
        if (name == "site-control") {
            if (attribute(tag, "permitted-cross-domain-policies") == std::string_view("none")) {
                return false;
            }
            continue;
        }
        if (name != "allow-access-from") {
            continue;
        }
        const std::optional<std::string_view> domain = attribute(tag, "domain");
        if (!domain || !domainMatches(*domain, host)) {
            continue;
        }
        // An https host's data goes to an http movie only when it says so.
        if (target.secure && !movieOrigin.secure &&
            attribute(tag, "secure") != std::string_view("false")) {
            continue;
        }
        allowed = true;
    }
    return allowed;
}

}  // namespace kivo
