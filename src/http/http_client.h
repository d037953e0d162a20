// The HTTP client seam: the operations PageRequest performs, in the order of a
// successful request. PageRequest talks to the network only through this
// interface, so tests can put a scripted client in its place.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "http/request_limits.h"
#include "http/url.h"
#include "text/text.h"

struct sockaddr;

namespace kivo {

// Request flag word; a client must reproduce the effect noted on each bit.
// PageRequest always sets reload, need-file and no-cookies: the word names
// the effects the page request relies on, so a client on another library
// knows them. CurlClient needs options for flagSecure and flagNoAutoRedirect
// only; libcurl's defaults already give the other effects.
using RequestFlags = std::uint32_t;
// The response comes from the server, never from a local cache.
inline constexpr RequestFlags flagReload = 0x80000000u;
// Asks for a cache file of the response; nothing to reproduce.
inline constexpr RequestFlags flagNeedFile = 0x10u;
// No cookie engine: cookies travel only in the caller's header text.
inline constexpr RequestFlags flagNoCookies = 0x80000u;
// Redirects are not followed; the redirect response itself is read.
inline constexpr RequestFlags flagNoAutoRedirect = 0x200000u;
// The connection uses TLS, with peer and host name verification.
inline constexpr RequestFlags flagSecure = 0x800000u;
// A plain-http request follows a redirect to https like any other.
inline constexpr RequestFlags flagIgnoreRedirectToHttps = 0x4000u;
// The body is handed out as the server sent it, compressed or not: the
// caller passes Content-Encoding on to whoever decodes it.
inline constexpr RequestFlags flagKeepContentEncoding = 0x1000u;

struct SessionOptions {
    // Sent as the User-Agent unless the header text carries its own line.
    Text agent;
    // Absent: connect directly and ignore the proxy environment. Present: a
    // proxy list of blank- or ";"-separated entries, "scheme=server" naming a
    // proxy for one scheme and a bare "server" one for all; a list that names
    // no server at all ("http=") means the system's proxy settings.
    std::optional<Text> proxyList;
    RequestLimits limits;
    // Checked while the transfer runs; when it turns true the transfer fails.
    const std::atomic<bool>* cancel = nullptr;
    // When set, judges every address a connection of the transfer is about
    // to be made to (a proxy's, when one carries the request), before it is
    // made: a reason refuses it, and the transfer fails with that reason.
    // Called on the thread that runs the transfer.
    std::function<std::optional<Text>(const sockaddr& address)> screenConnection;
};

// What close() releases, most recent first when a request is torn down.
enum class ClientHandle { session, connection, request };

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    // Opens the client handle; false when there is none.
    virtual bool openSession(const SessionOptions& options) = 0;
    // Names the server of the following request and, when given, the
    // credentials sent to it as Basic authorisation; false when no connection
    // handle can be had. Need not touch the network.
    virtual bool connect(const Text& host, int port,
                         const std::optional<UrlCredentials>& credentials) = 0;
    // path is what goes on the request line: path, query and all.
    virtual bool openRequest(const Text& verb, const Text& path, RequestFlags flags) = 0;
    // Sends the header text (lines joined by "\r\n") and the body (none when
    // empty). Failures surface on read().
    virtual void send(const Text& headers, const Bytes& body) = 0;
    // Places up to n body bytes into buffer and answers their count; 0 at the
    // end of the body; negative when the transfer failed, in which case the
    // bytes handed out before are not a valid body.
    virtual int read(unsigned char* buffer, int n) = 0;
    // The header block of the final response (the one whose body read()
    // delivers), every line ended by "\r\n"; empty when no complete response
    // arrived.
    virtual Text rawHeaders() = 0;
    virtual void close(ClientHandle handle) = 0;
    // Why the latest operation or transfer failed; empty when nothing failed.
    virtual Text errorText() const = 0;
};

// The production client (libcurl).
std::unique_ptr<HttpClient> makeHttpClient();

}  // namespace kivo
