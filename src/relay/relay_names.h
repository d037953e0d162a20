// The loopback names under which the player page sees the movie's sites.
//
// The web engine treats every "*.localhost" name as loopback and as a secure
// context (where WebCodecs, and with it H.264 video, exists), and gives each
// name an origin of its own. The program's relay answers for all of them on
// one port. A site's name carries its origin, so the page and the relay need
// no shared table: the origin text ("http://host:port") in lower-case
// base32, cut into labels of at most 63 characters, then the relay's token
// (a random label it chose, so that nothing but the program's own pages can
// name a site to it), then "localhost". Toolkit-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

struct RelayOrigin {
    bool secure = false;  // https
    std::string host;     // lower-case name, IPv4 address or [IPv6] address
    int port = 80;

    bool operator==(const RelayOrigin&) const = default;
    // "http://host:port" or "https://host:port".
    std::string text() const;
};

// The longest origin text whose name stays within a host name's 253 bytes.
inline constexpr std::size_t maxRelayOriginText = 130;
// The most a token may hold; it is one label of a-z and 0-9.
inline constexpr std::size_t maxRelayToken = 32;

// The origin of an absolute http or https address (scheme and host in any
// case, default ports filled in); nullopt for any other address, or one
// whose origin text is longer than maxRelayOriginText.
std::optional<RelayOrigin> relayOriginOf(std::string_view address);

// A new random token.
std::string newRelayToken();

// The host name for origin under token, without the port:
// "<labels>.<token>.localhost".
std::string relayHostName(const RelayOrigin& origin, std::string_view token);

// The origin a Host header names under token ("<labels>.<token>.localhost"
// or with ":port", any case); nullopt for any other value.
std::optional<RelayOrigin> originOfRelayHost(std::string_view hostHeader, std::string_view token);

// The token a relay host name carries (the label before "localhost"); empty
// when it has none.
std::string relayTokenOf(std::string_view hostHeader);

}  // namespace kivo
