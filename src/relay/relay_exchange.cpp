#include "relay/relay_exchange.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "relay/answer_body.h"
#include "relay/content_sniffing.h"
#include "relay/http_fields.h"
#include "relay/relay_stages.h"
#include "relay/site_cookies.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// What one read from the site asks for, and so what waits between the two.
constexpr int pieceBytes = 64 * 1024;

// The page's request fields that go on to the site. Cookies come from the
// relay's own jar, never from the page.
constexpr std::array<std::string_view, 7> forwardedRequestFields = {
    "Accept", "Accept-Language", "Content-Type", "If-None-Match", "If-Modified-Since",
    "Range",  "User-Agent"};
// The site's answer fields that come back to the page (besides Location,
// which is adapted, and Set-Cookie, which the relay keeps).
constexpr std::array<std::string_view, 10> returnedAnswerFields = {
    "Content-Type",  "Content-Encoding", "Content-Language",
    "Cache-Control", "Expires",          "Last-Modified",
    "ETag",          "Content-Range",    "Accept-Ranges",
    "Retry-After"};
// Every answer of the relay carries these: no answer becomes a document
// that can run or reach anything, whatever a navigation makes of it.
const HeaderFields lockedDown = {{"Content-Security-Policy", "default-src 'none'; sandbox"},
                                 {"X-Content-Type-Options", "nosniff"},
                                 {"Cross-Origin-Resource-Policy", "same-site"}};

bool named(std::string_view name, auto const& names) {
    return std::any_of(names.begin(), names.end(),
                       [name](std::string_view n) { return equalsIgnoringAsciiCase(name, n); });
}

HeaderFields withLockDown(HeaderFields fields) {
    fields.insert(fields.end(), lockedDown.begin(), lockedDown.end());
    return fields;
}

}  // namespace

void refuse(PageExchange& exchange, const Refusal& refusal) {
    exchange.answer(refusal.status, withLockDown({{"Content-Type", "text/plain; charset=utf-8"}}),
                    refusal.reason + "\n");
}

namespace {

// The path and query of a request target, as the site gets it.
std::string sitePath(const PageRequestHead& head) {
    return head.target.empty() ? "/" : head.target;
}

std::string requestFields(RelayContext& relay, const PageRequestHead& head,
                          const Admission& admission) {
    std::string lines;
    auto add = [&lines](std::string_view name, std::string_view value) {
        lines.append(lines.empty() ? "" : "\r\n").append(name).append(": ").append(value);
    };
    for (const auto& [name, value] : head.fields) {
        if (named(name, forwardedRequestFields) && !value.empty()) {
            add(name, value);
        }
    }
    // Compressed answers pass as they came (the page decodes them), except
    // where the relay must see the first bytes to tell content from data.
    if (const auto encoding = head.field("Accept-Encoding"); encoding && admission.readable) {
        add("Accept-Encoding", *encoding);
    }
    if (const std::string referer = siteAddressOf(relay, head.field("Referer").value_or(""));
        !referer.empty()) {
        add("Referer", referer);
    }
    const std::string cookies = relay.siteCookies().header(
        admission.target, sitePath(head), admission.ownSite || !admission.movie.origin);
    if (!cookies.empty()) {
        add("Cookie", cookies);
    }
    return lines;
}

// Where a redirect leads, under the relay's name; empty when it leads
// nowhere the page may go (another scheme, an address without a name).
std::string relayedLocation(const RelayContext& relay, const RelayOrigin& site,
                            std::string_view location) {
    if (location.starts_with("//")) {
        return relayAddressOf(relay, (site.secure ? "https:" : "http:") + std::string(location));
    }
    if (location.starts_with('/')) {
        return relayAddressOf(relay, site.text() + std::string(location));
    }
    const std::size_t colon = location.find(':');
    const std::size_t slash = location.find('/');
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        return relayAddressOf(relay, location);  // absolute: http(s) only
    }
    return std::string(location);  // relative to the request: under the same name
}

struct SiteTransfer {
    std::unique_ptr<HttpClient> client;
    std::atomic<bool> cancel{false};
};

}  // namespace

void answerPreflight(RelayContext& relay, PageExchange& exchange, const std::atomic<bool>& cancel) {
    const PageRequestHead& head = exchange.head();
    PageRequestHead asked = head;
    asked.method = std::string(head.field("Access-Control-Request-Method").value_or(""));
    const auto admitted = admit(relay, asked, cancel);
    const Admission* admission = std::get_if<Admission>(&admitted);
    const std::optional<std::string_view> origin = head.field("Origin");
    if (admission == nullptr || !admission->readable || !origin) {
        refuse(exchange, {403, "the movie may not ask this of the site"});
        return;
    }
    // Only fields the relay passes on may be named.
    std::string allowed;
    const std::string_view wanted = head.field("Access-Control-Request-Headers").value_or("");
    for (std::size_t pos = 0; pos < wanted.size();) {
        const std::size_t end = std::min(wanted.find(',', pos), wanted.size());
        const std::string_view name = trimAsciiBlanks(wanted.substr(pos, end - pos));
        pos = end + 1;
        if (named(name, forwardedRequestFields)) {
            allowed.append(allowed.empty() ? "" : ", ").append(name);
        }
    }
    HeaderFields fields = {{"Access-Control-Allow-Origin", std::string(*origin)},
                           {"Access-Control-Allow-Methods", "GET, HEAD, POST"},
                           {"Vary", "Origin"}};
    if (!allowed.empty()) {
        fields.emplace_back("Access-Control-Allow-Headers", allowed);
    }
    exchange.answer(204, withLockDown(std::move(fields)), "");
}

void answerExchange(RelayContext& relay, PageExchange& exchange) {
    const PageRequestHead& head = exchange.head();
    SiteTransfer transfer;
    relay.track(&transfer.cancel);
    struct Untrack {
        RelayContext& relay;
        std::atomic<bool>* cancel;
        ~Untrack() { relay.untrack(cancel); }
    } untrack{relay, &transfer.cancel};

    if (head.method == "OPTIONS") {
        answerPreflight(relay, exchange, transfer.cancel);
        return;
    }
    const auto admitted = admit(relay, head, transfer.cancel);
    if (const Refusal* refusal = std::get_if<Refusal>(&admitted)) {
        refuse(exchange, *refusal);
        return;
    }
    const Admission& admission = std::get<Admission>(admitted);
    std::optional<std::string> body = exchange.readBody();
    if (!body) {
        return;  // answered already, or the page went
    }
    // The body is held once while the client sends it.
    Bytes sent(body->begin(), body->end());
    body.reset();
    transfer.client = relay.relayOptions().makeClient();
    HttpClient& client = *transfer.client;
    const SessionOptions session =
        siteSession(relay, admission.target, admission.movie, transfer.cancel);
    const RequestFlags flags = flagReload | flagNoCookies | flagNoAutoRedirect |
                               flagKeepContentEncoding |
                               (admission.target.secure ? flagSecure : RequestFlags{0});
    std::string first;
    std::optional<SiteAnswerHead> site;
    if (client.openSession(session) &&
        client.connect(admission.target.host, admission.target.port, {}) &&
        client.openRequest(head.method, sitePath(head), flags)) {
        client.send(requestFields(relay, head, admission), sent);
        sent = Bytes();
        first.resize(pieceBytes);
        const int n = client.read(reinterpret_cast<unsigned char*>(first.data()), pieceBytes);
        first.resize(static_cast<std::size_t>(std::max(n, 0)));
        site = n >= 0 ? parseAnswerHead(client.rawHeaders()) : std::nullopt;
    }
    if (!site) {
        const std::string why = client.errorText();
        client.close(ClientHandle::session);
        // A refusal of the rules is the rules' answer, not the site's failure.
        const bool ruled = why.starts_with("the movie may not reach");
        refuse(exchange, {ruled ? 403 : 502, ruled ? why : "the site did not answer: " + why});
        return;
    }
    streamAnswer(relay, exchange, admission, *site, client, first);
    client.close(ClientHandle::session);
}

void streamAnswer(RelayContext& relay, PageExchange& exchange, const Admission& admission,
                  const SiteAnswerHead& site, HttpClient& client, std::string first) {
    const PageRequestHead& head = exchange.head();
    HeaderFields fields;
    std::optional<long long> length;
    std::string contentType;
    for (const auto& [name, value] : site.fields) {
        if (equalsIgnoringAsciiCase(name, "Set-Cookie")) {
            relay.siteCookies().store(value, admission.target, sitePath(head), admission.ownSite);
        } else if (equalsIgnoringAsciiCase(name, "Location")) {
            if (std::string relayed = relayedLocation(relay, admission.target, value);
                !relayed.empty()) {
                fields.emplace_back("Location", std::move(relayed));
            }
        } else if (equalsIgnoringAsciiCase(name, "Content-Length")) {
            length = parseContentLength(value, std::numeric_limits<long long>::max() / 2);
        } else if (named(name, returnedAnswerFields)) {
            fields.emplace_back(name, value);
            if (equalsIgnoringAsciiCase(name, "Content-Type")) {
                contentType = value;
            }
        }
    }
    AnswerBody body(site.status, length, first, isMovieStreamRequest(head));
    body.adaptFields(fields, length);
    // The page may read another site's answer only by its policy, or when
    // it is content the plug-in showed from anywhere.
    const std::optional<std::string_view> origin = head.field("Origin");
    if (origin && (admission.readable || isShownContent(contentType, first))) {
        fields.emplace_back("Access-Control-Allow-Origin", std::string(*origin));
        fields.emplace_back("Vary", "Origin");
    }
    if (!exchange.startAnswer(site.status, withLockDown(std::move(fields)), length)) {
        return;
    }
    // Each piece goes to the page before the next is read from the site; a
    // piece held for its time holds what comes after it anyway.
    std::vector<AnswerBody::Piece> ready;
    const auto sendReady = [&exchange, &ready] {
        for (const AnswerBody::Piece& out : ready) {
            std::this_thread::sleep_until(out.notBefore);
            if (!exchange.write(out.bytes)) {
                return false;
            }
        }
        ready.clear();
        return true;
    };
    std::string piece = std::move(first);
    while (!piece.empty()) {
        body.push(piece, AnswerBody::Clock::now(), ready);
        if (!sendReady()) {
            return;
        }
        piece.resize(pieceBytes);
        const int n = client.read(reinterpret_cast<unsigned char*>(piece.data()), pieceBytes);
        if (n < 0) {
            return;  // the site's transfer failed: the page sees the answer cut
        }
        piece.resize(static_cast<std::size_t>(n));
    }
    body.finish(AnswerBody::Clock::now(), ready);
    if (sendReady()) {
        exchange.finish();
    }
}

std::string relayAddressOf(const RelayContext& relay, std::string_view address) {
    const std::optional<RelayOrigin> origin = relayOriginOf(address);
    if (!origin || relay.relayPort() == 0) {
        return {};
    }
    const std::size_t schemeEnd = address.find("://") + 3;
    std::string rest(
        address.substr(std::min(address.find_first_of("/?#", schemeEnd), address.size())));
    rest.resize(std::min(rest.find('#'), rest.size()));
    if (!rest.starts_with('/')) {
        rest.insert(0, "/");
    }
    return "http://" + relayHostName(*origin, relay.relayToken()) + ":" +
           std::to_string(relay.relayPort()) + rest;
}

std::string siteAddressOf(const RelayContext& relay, std::string_view relayed) {
    std::string_view rest = relayed;
    const std::size_t schemeEnd = rest.find("://");
    if (schemeEnd == rest.npos) {
        return {};
    }
    rest.remove_prefix(schemeEnd + 3);
    const std::size_t pathStart = std::min(rest.find_first_of("/?#"), rest.size());
    const std::optional<RelayOrigin> origin =
        originOfRelayHost(rest.substr(0, pathStart), relay.relayToken());
    return origin ? origin->text() + std::string(rest.substr(pathStart)) : std::string();
}

}  // namespace kivo
