#include "http/page_request.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "http/cookies.h"
#include "http/http_client.h"
#include "http/request_headers.h"
#include "http/response_headers.h"
#include "http/url.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// The caller's in/out variables, or scratch values standing in for omitted ones.
struct InOut {
    Text cookiesScratch, responseCookiesScratch, headersScratch, locationScratch;
    Text rawHeadersScratch, errorScratch;
    Bytes postBytesScratch;
    ResponseStatus statusScratch;

    Text& cookies;
    Text& responseCookies;
    Text& headers;
    Text& location;
    Bytes& postBytes;
    Text& rawHeaders;
    Text& error;
    ResponseStatus& status;

    explicit InOut(const RequestArgs& a)
        : cookies(a.cookies ? *a.cookies : cookiesScratch),
          responseCookies(a.responseCookies ? *a.responseCookies : responseCookiesScratch),
          headers(a.headers ? *a.headers : headersScratch),
          location(a.location ? *a.location : locationScratch),
          postBytes(a.postBytes ? *a.postBytes : postBytesScratch),
          rawHeaders(a.rawHeaders ? *a.rawHeaders : rawHeadersScratch),
          error(a.error ? *a.error : errorScratch),
          status(a.status ? *a.status : statusScratch) {
        status = {};
    }
};

RequestFlags requestFlags(const Text& url, bool noRedirect) {
    RequestFlags flags = flagReload | flagNeedFile | flagNoCookies;
    if (noRedirect) {
        flags |= flagNoAutoRedirect;
    }
    const bool secure = toLowerCase(leftText(url, 5)) == "https";
    flags |= secure ? flagSecure : flagIgnoreRedirectToHttps;
    return flags;
}

Text clientError(const HttpClient& client) {
    Text why = client.errorText();
    return why.empty() ? Text("no response") : why;
}

// Body bytes are asked of the client this many at a time.
constexpr int kReadPiece = 64 * 1024;
// What is read once the body holds as much as the size limit allows.
constexpr size_t kProbeBytes = 4 * 1024;
// The most that is reserved up front for a body from its announced length;
// a longer body grows as it arrives.
constexpr long long kMaxReserve = 64LL << 20;

// The Content-Length value of a header block; -1 when there is none.
long long announcedLength(std::string_view rawHeaders) {
    constexpr std::string_view name = "content-length:";
    for (const Text& line : splitText(rawHeaders, "\r\n")) {
        if (line.size() > name.size() && startsWithIgnoringAsciiCase(line, name)) {
            std::string_view value = std::string_view(line).substr(name.size());
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            long long length = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            return error == std::errc() && length >= 0 ? length : -1;
        }
    }
    return -1;
}

// Sizes the body for the length its response announces, within the limits,
// so that a large page is not copied over and over as it grows.
template <class Body>
void reserveAnnounced(Body& body, HttpClient& client, const RequestLimits& limits) {
    const long long length = announcedLength(client.rawHeaders());
    const long long bound = std::min(limits.maxBodyBytes, kMaxReserve);
    if (length > 0) {
        // Some room past the announced length: the read that finds the end
        // needs it, and a full body would double for it.
        body.reserve(static_cast<size_t>(std::min(length, bound)) + kReadPiece);
    }
}

// The first zero byte of a text body, looked for in each piece as it
// arrives (while it is still in the cache); a Bytes body is not cut.
template <class Body>
struct FirstZero {
    size_t at = std::string_view::npos;
    void look(const Body&, size_t, size_t) {}
    size_t textEnd(const Body& body) const { return body.size(); }
};

template <>
struct FirstZero<Text> {
    size_t at = std::string_view::npos;
    void look(const Text& body, size_t from, size_t count) {
        if (at == std::string_view::npos) {
            if (const void* zero = std::memchr(body.data() + from, 0, count)) {
                at = static_cast<size_t>(static_cast<const char*>(zero) - body.data());
            }
        }
    }
    size_t textEnd(const Text& body) const { return std::min(at, body.size()); }
};

// Reads the next piece of the body straight into its spare room and answers
// the client's count. Once the room is used up the body doubles, as an
// appended string would, except when it holds as much as the size limit
// allows: then the client has only the end (or the failure) left to report,
// and a probe on the stack takes it without doubling a body of hundreds of
// megabytes.
template <class Body>
int readPiece(HttpClient& client, Body& body, const RequestLimits& limits) {
    const size_t filled = body.size();
    if (body.capacity() == filled) {
        if (limits.maxBodyBytes > 0 && filled >= static_cast<size_t>(limits.maxBodyBytes)) {
            unsigned char probe[kProbeBytes];
            const int count = client.read(probe, static_cast<int>(sizeof probe));
            if (count > 0) {
                body.insert(body.end(), probe, probe + count);
            }
            return count;
        }
        body.reserve(std::max(body.capacity() * 2, filled + kReadPiece));
    }
    const size_t room = std::min(body.capacity() - filled, static_cast<size_t>(kReadPiece));
    body.resize(filled + room);
    const int count =
        client.read(reinterpret_cast<unsigned char*>(body.data() + filled), static_cast<int>(room));
    body.resize(filled + static_cast<size_t>(std::max(count, 0)));
    return count;
}

// Reads the body until the client reports its end. A failed transfer answers
// an empty body and sets failed: a truncated page must not pass for a whole
// one. The client writes straight into the body's free end, a piece at a
// time, so the page is copied only once on its way in. The header block is
// only asked for (to size the body) once the body turns out to take more than
// one read.
template <class Body>
Body readBody(HttpClient& client, const RequestLimits& limits, FirstZero<Body>& zero,
              bool& failed) {
    Body body;
    body.reserve(kReadPiece);
    for (int reads = 0;; ++reads) {
        const size_t filled = body.size();
        const int count = readPiece(client, body, limits);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            failed = true;
            return {};
        }
        zero.look(body, filled, static_cast<size_t>(count));
        if (reads == 1) {
            reserveAnnounced(body, client, limits);
        }
    }
    return body;
}

// Reads the body into one buffer a piece at a time and hands each piece on
// as it arrives, keeping nothing. False when the transfer failed.
bool handOnBody(HttpClient& client, const std::function<void(std::string_view)>& onPiece) {
    std::vector<unsigned char> buffer(kReadPiece);
    for (;;) {
        const int count = client.read(buffer.data(), kReadPiece);
        if (count <= 0) {
            return count == 0;
        }
        onPiece(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                 static_cast<size_t>(count)));
    }
}

// Sends the request and collects body and header block; the handles are
// already open and are closed here, the request first.
template <class Body>
Body transfer(HttpClient& client, const Text& url, const RequestArgs& args, InOut& io,
              FirstZero<Body>& zero) {
    completeHeaders(io.headers, url, io.cookies);
    if (args.method == RequestMethod::get) {
        client.send(io.headers, {});
    } else {
        if (io.postBytes.empty()) {
            io.postBytes = textToBytes(args.postText);
        }
        client.send(io.headers, io.postBytes);
    }
    bool failed = false;
    Body body;
    if (args.bodyPieces) {
        failed = !handOnBody(client, args.bodyPieces);
    } else {
        body = readBody<Body>(client, args.limits, zero, failed);
    }
    io.rawHeaders = failed ? Text() : client.rawHeaders();
    io.status = responseStatus(io.rawHeaders);
    io.error = io.rawHeaders.empty() ? clientError(client) : Text();
    client.close(ClientHandle::request);
    client.close(ClientHandle::connection);
    client.close(ClientHandle::session);
    return body;
}

// Takes cookies and redirect target out of the header block just received.
void examineResponse(InOut& io) {
    ResponseHeaderFacts facts = examineResponseHeaders(io.rawHeaders);
    if (facts.location) {
        io.location = std::move(*facts.location);
    }
    io.responseCookies = std::move(facts.cookies);
    if (io.location.empty()) {
        io.location = io.rawHeaders;
    }
    mergeCookies(io.cookies, io.responseCookies);
}

// The body comes back as Bytes or, for PageRequestText, straight as a Text,
// sparing a copy of what may be many megabytes.
template <class Body>
Body performRequest(const Text& url, const RequestArgs& args, FirstZero<Body>& zero) {
    InOut io(args);
    const Text verb = args.method == RequestMethod::post ? "POST" : "GET";

    std::unique_ptr<HttpClient> owned;
    HttpClient* client = args.client;
    if (client == nullptr) {
        owned = makeHttpClient();
        client = owned.get();
    }

    SessionOptions session;
    session.agent = requestAgent(io.headers);
    if (args.proxy) {
        session.proxyList = "http=" + *args.proxy;
    }
    session.limits = args.limits;
    session.cancel = args.cancel;
    if (!client->openSession(session)) {
        io.error = clientError(*client);
        return {};
    }
    if (!client->connect(urlHost(url), urlPort(url), urlCredentials(url))) {
        io.error = clientError(*client);
        client->close(ClientHandle::session);
        return {};
    }
    if (!client->openRequest(verb, urlPath(url), requestFlags(url, args.noRedirect))) {
        io.error = clientError(*client);
        client->close(ClientHandle::connection);
        client->close(ClientHandle::session);
        return {};
    }
    Body body = transfer<Body>(*client, url, args, io, zero);
    examineResponse(io);
    return body;
}

// Out of memory or a client that throws: the request failed, and says so.
// Must be called inside a catch block.
void noteException(const RequestArgs& args) noexcept {
    if (args.error == nullptr) {
        return;
    }
    // Texts this short fit in any std::string without allocating.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        *args.error = "out of memory";
    } catch (const std::exception& e) {
        try {
            *args.error = Text("request failed: ") + e.what();
        } catch (...) {  // building the message itself ran out of memory
            *args.error = "out of memory";
        }
    } catch (...) {  // not a std::exception: it carries no text to report
        *args.error = "request failed";
    }
}

}  // namespace

Bytes PageRequest(const Text& url, const RequestArgs& args) {
    try {
        FirstZero<Bytes> noCut;
        return performRequest<Bytes>(url, args, noCut);
    } catch (...) {
        noteException(args);
        return {};
    }
}

Text PageRequestText(const Text& url, const RequestArgs& args) {
    try {
        RequestArgs passed = args;
        if (!passed.proxy) {
            passed.proxy = Text();
        }
        FirstZero<Text> zero;
        Text body = performRequest<Text>(url, passed, zero);
        // Only the bytes before the first zero byte, as bytesToText keeps.
        if (zero.textEnd(body) < body.size()) {
            body.resize(zero.textEnd(body));
            if (body.size() < body.capacity() / 2) {
                body.shrink_to_fit();  // the rest of a large body need not stay
            }
        }
        return body;
    } catch (...) {
        noteException(args);
        return {};
    }
}

}  // namespace kivo
