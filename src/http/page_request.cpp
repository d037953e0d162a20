#include "http/page_request.h"

#include <array>
#include <memory>

#include "http/cookies.h"
#include "http/http_client.h"
#include "http/request_headers.h"
#include "http/response_headers.h"
#include "http/url.h"

namespace kivo {
namespace {

// The caller's in/out variables, or scratch values standing in for omitted ones.
struct InOut {
    Text cookiesScratch, responseCookiesScratch, headersScratch, locationScratch;
    Text rawHeadersScratch, errorScratch;
    Bytes postBytesScratch;

    Text& cookies;
    Text& responseCookies;
    Text& headers;
    Text& location;
    Bytes& postBytes;
    Text& rawHeaders;
    Text& error;

    explicit InOut(const RequestArgs& a)
        : cookies(a.cookies ? *a.cookies : cookiesScratch),
          responseCookies(a.responseCookies ? *a.responseCookies : responseCookiesScratch),
          headers(a.headers ? *a.headers : headersScratch),
          location(a.location ? *a.location : locationScratch),
          postBytes(a.postBytes ? *a.postBytes : postBytesScratch),
          rawHeaders(a.rawHeaders ? *a.rawHeaders : rawHeadersScratch),
          error(a.error ? *a.error : errorScratch) {}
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

// Reads the body in small pieces until the client reports its end. A failed
// transfer answers an empty body and sets failed: a truncated page must not
// pass for a whole one.
Bytes readBody(HttpClient& client, bool& failed) {
    Bytes body;
    std::array<unsigned char, 1024> buffer;
    for (;;) {
        const int count = client.read(buffer.data(), static_cast<int>(buffer.size()));
        if (count == 0) {
            break;
        }
        if (count < 0) {
            failed = true;
            return {};
        }
        body.insert(body.end(), buffer.begin(), buffer.begin() + count);
    }
    return body;
}

// Sends the request and collects body and header block; the handles are
// already open and are closed here, the request first.
Bytes transfer(HttpClient& client, const Text& url, const RequestArgs& args, InOut& io) {
    completeHeaders(io.headers, url, io.cookies);
    if (args.method == 0) {
        client.send(io.headers, {});
    } else {
        if (io.postBytes.empty()) {
            io.postBytes = textToBytes(args.postText);
        }
        client.send(io.headers, io.postBytes);
    }
    bool failed = false;
    Bytes body = readBody(client, failed);
    io.rawHeaders = failed ? Text() : client.rawHeaders();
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

Bytes performRequest(const Text& url, const RequestArgs& args) {
    InOut io(args);
    const Text verb = args.method == 1 ? "POST" : "GET";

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
    if (!client->connect(urlHost(url), urlPort(url))) {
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
    Bytes body = transfer(*client, url, args, io);
    examineResponse(io);
    return body;
}

}  // namespace

Bytes PageRequest(const Text& url, const RequestArgs& args) {
    try {
        return performRequest(url, args);
    } catch (...) {
        // Out of memory or a client that throws: the request simply failed.
        return {};
    }
}

Text PageRequestText(const Text& url, const RequestArgs& args) {
    try {
        RequestArgs passed = args;
        if (!passed.proxy) {
            passed.proxy = Text();
        }
        return bytesToText(PageRequest(url, passed));
    } catch (...) {
        return {};
    }
}

}  // namespace kivo
