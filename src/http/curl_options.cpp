// The options of one transfer and the callbacks through which libcurl reports
// to it.
#include <algorithm>
#include <cstring>
#include <string_view>

#include <sys/socket.h>

#include "http/curl_transfer.h"
#include "http/proxy_list.h"

namespace kivo {
namespace {

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<CurlClientState*>(user);
    const size_t n = size * count;
    try {
        s.touch();
        s.headerBytes += static_cast<long long>(n);
        const RequestLimits& limits = s.session.limits;
        if (s.headerBytes > limits.maxHeaderBytes.value_or(limits.maxBodyBytes)) {
            s.failReason = "response header block exceeds the size limit";
            return 0;
        }
        const std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            s.statusLine = Text(line.substr(0, line.find_first_of("\r\n")));
        }
        s.headers.addLine(line);
        return n;
    } catch (...) {  // only allocation throws above: the reason is known
        s.failReason = "out of memory";
        return 0;
    }
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<CurlClientState*>(user);
    const size_t n = size * count;
    try {
        s.touch();
        if (n > s.targetRoom - s.targetFilled && s.targetFilled > 0) {
            // The buffer is full: this piece waits in libcurl for the next
            // read rather than piling up here while libcurl drains the socket.
            s.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        s.bodyBytes += static_cast<long long>(n);
        if (s.bodyBytes > s.session.limits.maxBodyBytes) {
            s.failReason = bodyBeyondTheLimit;
            return 0;
        }
        auto* bytes = reinterpret_cast<unsigned char*>(data);
        const size_t direct = std::min(n, s.targetRoom - s.targetFilled);
        if (direct > 0) {
            std::memcpy(s.target + s.targetFilled, bytes, direct);
            s.targetFilled += direct;
        }
        if (direct < n) {
            if (s.pendingPos == s.pending.size()) {
                s.pending.clear();
                s.pendingPos = 0;
            }
            s.pending.insert(s.pending.end(), bytes + direct, bytes + n);
        }
        return n;
    } catch (...) {  // only allocation throws above: the reason is known
        s.failReason = "out of memory";
        return 0;
    }
}

// A new socket means a connection is being set up: the connect time-out
// governs until the request goes out.
int onSocketCreated(void* user, curl_socket_t, curlsocktype) {
    static_cast<CurlClientState*>(user)->stallArmed = false;
    return CURL_SOCKOPT_OK;
}

int onRequestReady(void* user, char*, char*, int, int) {
    auto& s = *static_cast<CurlClientState*>(user);
    s.stallArmed = true;
    s.touch();
    return CURL_PREREQFUNC_OK;
}

// Each connection's address is judged before the socket is made, so a
// refused address is never connected to, whatever the name resolved to.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto& s = *static_cast<CurlClientState*>(user);
    try {
        if (std::optional<Text> refusal = s.session.screenConnection(address->addr)) {
            s.failReason = std::move(*refusal);
            return CURL_SOCKET_BAD;
        }
    } catch (...) {  // only allocation throws: nothing is connected then
        s.failReason = "out of memory";
        return CURL_SOCKET_BAD;
    }
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& s = *static_cast<CurlClientState*>(user);
    if (uploaded != s.uploaded) {
        s.uploaded = uploaded;
        s.touch();
    }
    if (s.cancelled()) {
        s.failReason = "cancelled";
        return 1;
    }
    return 0;
}

// Collects the first failing setopt; later ones are still attempted.
class Options {
  public:
    explicit Options(CURL* easy) : easy_(easy) {}
    template <class T>
    void set(CURLoption option, T value) {
        const CURLcode code = curl_easy_setopt(easy_, option, value);
        if (first_ == CURLE_OK) {
            first_ = code;
        }
    }
    CURLcode result() const { return first_; }

  private:
    CURL* easy_;
    CURLcode first_ = CURLE_OK;
};

void setCallbacks(Options& o, CurlClientState& s) {
    o.set(CURLOPT_ERRORBUFFER, s.errorBuffer);
    o.set(CURLOPT_HEADERFUNCTION, &onHeaderLine);
    o.set(CURLOPT_HEADERDATA, &s);
    o.set(CURLOPT_WRITEFUNCTION, &onBodyData);
    o.set(CURLOPT_WRITEDATA, &s);
    o.set(CURLOPT_SOCKOPTFUNCTION, &onSocketCreated);
    o.set(CURLOPT_SOCKOPTDATA, &s);
    o.set(CURLOPT_PREREQFUNCTION, &onRequestReady);
    o.set(CURLOPT_PREREQDATA, &s);
    o.set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    o.set(CURLOPT_XFERINFODATA, &s);
    o.set(CURLOPT_NOPROGRESS, 0L);
    if (s.session.screenConnection) {
        o.set(CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
        o.set(CURLOPT_OPENSOCKETDATA, &s);
    }
}

void setMethod(Options& o, CurlClientState& s) {
    static const char noBody[] = "";
    const char* data = s.body.empty() ? noBody : reinterpret_cast<const char*>(s.body.data());
    const auto size = static_cast<curl_off_t>(s.body.size());
    if (s.verb == "POST") {
        o.set(CURLOPT_POST, 1L);
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, size);
        o.set(CURLOPT_POSTFIELDS, data);
    } else if (!s.body.empty()) {
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, size);
        o.set(CURLOPT_POSTFIELDS, data);
        o.set(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
    } else if (s.verb == "GET") {
        o.set(CURLOPT_HTTPGET, 1L);
    } else if (s.verb == "HEAD") {
        o.set(CURLOPT_NOBODY, 1L);  // a HEAD answer has no body to wait for
    } else {
        o.set(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
    }
}

void setProxy(Options& o, const CurlClientState& s, bool secure) {
    const ProxyChoice choice = chooseProxy(s.session.proxyList, secure);
    switch (choice.route) {
        case ProxyRoute::direct:
            o.set(CURLOPT_PROXY, "");  // an empty proxy also overrides the environment
            break;
        case ProxyRoute::systemSettings:
            break;  // libcurl then reads http_proxy, https_proxy and no_proxy itself
        case ProxyRoute::server:
            o.set(CURLOPT_PROXY, choice.server.c_str());
            o.set(CURLOPT_NOPROXY, "");  // the list has no bypass entries
            break;
    }
}

void setLimits(Options& o, const RequestLimits& limits) {
    if (limits.connectTimeout.count() > 0) {
        o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    }
    o.set(CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, limits.maxRedirects)));
    if (limits.minBytesPerSecond > 0 && limits.minRateWindow.count() > 0) {
        // libcurl leaves a transfer paused for the caller out of this check.
        o.set(CURLOPT_LOW_SPEED_LIMIT, limits.minBytesPerSecond);
        o.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.minRateWindow.count()));
    }
    if (limits.maxBodyBytes > 0) {
        // Fails at once when the announced length is already too large.
        o.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    }
}

void setCredentials(Options& o, const CurlClientState& s) {
    if (s.credentials) {
        // Basic only, as curl does with credentials in the address; libcurl
        // keeps them from hosts that a redirect leads to.
        o.set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        o.set(CURLOPT_USERNAME, s.credentials->user.c_str());
        o.set(CURLOPT_PASSWORD, s.credentials->password.c_str());
    }
}

}  // namespace

CURLcode configureTransfer(CurlClientState& s, const Text& address,
                           const std::vector<Text>& headers) {
    // Of the request flags, two need options here. The others ask for what
    // this client does anyway: flagReload (libcurl keeps no cache),
    // flagNoCookies (its cookie engine stays off: no cookie file or jar is
    // set), flagIgnoreRedirectToHttps (redirects may lead to http and https
    // alike, below); flagNeedFile has nothing to reproduce.
    const bool secure = (s.flags & flagSecure) != 0;
    Options o(s.easy.get());
    o.set(CURLOPT_URL, address.c_str());
    o.set(CURLOPT_NOSIGNAL, 1L);
    // A cancel must not wait for a name lookup still running.
    o.set(CURLOPT_QUICK_EXIT, 1L);
    o.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    o.set(CURLOPT_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_FOLLOWLOCATION, (s.flags & flagNoAutoRedirect) ? 0L : 1L);
    o.set(CURLOPT_USERAGENT, wireSafeAgent(s.session.agent).c_str());
    s.headerList = makeCurlSlist(headers);
    if (!s.headerList && !headers.empty()) {
        return CURLE_OUT_OF_MEMORY;
    }
    o.set(CURLOPT_HTTPHEADER, s.headerList.get());
    // A body that arrives compressed although none was asked for is decoded,
    // as browsers do; the header list keeps libcurl's Accept-Encoding line off
    // the wire, so the request itself asks for nothing. A caller that passes
    // the encoding on gets the bytes as sent.
    if ((s.flags & flagKeepContentEncoding) == 0) {
        o.set(CURLOPT_ACCEPT_ENCODING, "");
    }
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.options.caBundle.empty()) {
        o.set(CURLOPT_CAINFO, s.options.caBundle.c_str());
    }
    setProxy(o, s, secure);
    setCredentials(o, s);
    setLimits(o, s.session.limits);
    setMethod(o, s);
    setCallbacks(o, s);
    return o.result();
}

}  // namespace kivo
