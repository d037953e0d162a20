/*
 * Decides whether a movie from one origin may read data from a target, using a cross-domain policy
 * document and X-Permitted-Cross-Domain-Policies headers. crossDomainAllows reads the document's
 * outline: a site-control that forbids policies denies everything, and otherwise any one matching
 * allow-access-from grants access. The header functions scan a raw header block, including folded
 * continuation lines, and check each comma-separated value.
 */
#include "relay/policy_file.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "relay/xml_outline.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// The unused bytes stay zero for IPv4, so the defaulted == compares the family and all 16 bytes.
struct Address {
    int family = AF_INET;
    std::array<unsigned char, 16> bytes{};

    bool operator==(const Address&) const = default;
};

// The address a host or a policy's domain spells: IPv4 in any spelling a
// resolver takes ("127.0.0.1", "127.1"), IPv6 with or without brackets;
// nullopt for a name.
std::optional<Address> addressOf(std::string_view text) {
    if (text.starts_with('[') && text.ends_with(']')) {
        text = text.substr(1, text.size() - 2);
    }
    // The copy gives inet_pton and inet_aton the terminating NUL they need.
    const std::string copy(text);
    Address address;
    if (copy.find(':') != copy.npos) {
        address.family = AF_INET6;
        if (::inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) != 1) {
            return std::nullopt;
        }
        return address;
    }
    in_addr v4{};
    if (copy.empty() || ::inet_aton(copy.c_str(), &v4) == 0) {
        return std::nullopt;
    }
    // s_addr is already in network order; its four bytes are copied as they lie in memory.
    std::copy_n(reinterpret_cast<const unsigned char*>(&v4.s_addr), 4, address.bytes.begin());
    return address;
}

// domain, as a policy writes it, names host. A wildcard stands for names
// only: "*.0.0.1" must not reach 127.0.0.1.
bool domainMatches(std::string_view domain, std::string_view host) {
    if (domain == "*") {
        return true;
    }
    // A host that is an address matches only a domain that is the same address; "*.0.0.1" is no
    // address, so it fails here.
    if (const std::optional<Address> hostAddress = addressOf(host)) {
        const std::optional<Address> named = addressOf(domain);
        return named && *named == *hostAddress;
    }
    if (domain.starts_with("*.")) {
        const std::string_view suffix = domain.substr(2);
        // A bare "*." matches nothing. "*.example.org" matches "example.org" itself, and also
        // "a.example.org": there the size check requires at least one character before the dot.
        if (suffix.empty() || equalsIgnoringAsciiCase(host, suffix)) {
            return !suffix.empty();
        }
        return host.size() > suffix.size() + 1 && host[host.size() - suffix.size() - 1] == '.' &&
               equalsIgnoringAsciiCase(host.substr(host.size() - suffix.size()), suffix);
    }
    // An exact name, compared ASCII case-insensitively.
    return equalsIgnoringAsciiCase(domain, host);
}

bool forbidsPolicies(std::string_view value) {
    value = trimAsciiBlanks(value);
    return equalsIgnoringAsciiCase(value, "none") ||
           equalsIgnoringAsciiCase(value, "none-this-response");
}

bool grants(const XmlElement& rule, const RelayOrigin& movieOrigin, const RelayOrigin& target) {
    const std::optional<std::string_view> domain = rule.attribute("domain");
    if (!domain || !domainMatches(*domain, movieOrigin.host)) {
        return false;
    }
    // An https host's data goes to an http movie only when it says so.
    if (target.secure && !movieOrigin.secure) {
        const std::optional<std::string_view> secure = rule.attribute("secure");
        return secure && equalsIgnoringAsciiCase(trimAsciiBlanks(*secure), "false");
    }
    return true;
}

// A header line's name: a token, so a status line has none.
std::optional<std::string_view> headerName(std::string_view line) {
    // A line with no colon, or a colon first, has no name. A blank inside the name rejects lines
    // such as a status line.
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == line.npos) {
        return std::nullopt;
    }
    const std::string_view name = line.substr(0, colon);
    if (name.find_first_of(" \t") != name.npos) {
        return std::nullopt;
    }
    return name;
}

}  // namespace

bool crossDomainAllows(std::string_view policy, const RelayOrigin& movieOrigin,
                       const RelayOrigin& target) {
    const std::optional<XmlOutline> outline = readXmlOutline(policy);
    // Unreadable XML or any other root element grants nothing.
    if (!outline || outline->root != "cross-domain-policy") {
        return false;
    }
    bool allowed = false;
    for (const XmlElement& child : outline->children) {
        if (child.name == "site-control") {
            const auto permitted = child.attribute("permitted-cross-domain-policies");
            // One forbidding site-control denies even when it comes after a granting rule.
            if (permitted && forbidsPolicies(*permitted)) {
                return false;
            }
        } else if (child.name == "allow-access-from") {
            allowed = allowed || grants(child, movieOrigin, target);
        }
    }
    return allowed;
}

bool policyHeaderForbids(std::string_view headerValue) {
    // pos <= size keeps the last item in the loop, even an empty one. Example: "all, none" gives
    // "all" and " none", and the trimmed "none" forbids.
    for (std::size_t pos = 0; pos <= headerValue.size();) {
        const std::size_t comma = std::min(headerValue.find(',', pos), headerValue.size());
        if (forbidsPolicies(headerValue.substr(pos, comma - pos))) {
            return true;
        }
        pos = comma + 1;
    }
    return false;
}

bool policyHeadersForbid(std::string_view headerBlock) {
    // A folded line is checked only while the line it continues was the policy header.
    bool inPolicyLine = false;  // a folded line continues the one before
    for (std::size_t pos = 0; pos < headerBlock.size();) {
        const std::size_t end = std::min(headerBlock.find('\n', pos), headerBlock.size());
        std::string_view line = headerBlock.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        std::string_view value;
        if (line.starts_with(' ') || line.starts_with('\t')) {
            // The whole folded line is checked; the blanks at its start are trimmed by
            // forbidsPolicies.
            value = inPolicyLine ? line : std::string_view();
        } else {
            const std::optional<std::string_view> name = headerName(line);
            inPolicyLine =
                name && equalsIgnoringAsciiCase(*name, "X-Permitted-Cross-Domain-Policies");
            // The value is everything after the colon.
            value = inPolicyLine ? line.substr(name->size() + 1) : std::string_view();
        }
        if (policyHeaderForbids(value)) {
            return true;
        }
    }
    return false;
}

}  // namespace kivo
