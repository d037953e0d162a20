#include "relay/movie_relay.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "http/curl_client.h"
#include "http/loopback_server.h"
#include "http/response_status.h"
#include "relay/content_sniffing.h"
#include "relay/cross_domain_policies.h"
#include "relay/network_reach.h"
#include "relay/network_rules.h"
#include "text/ascii.h"

namespace kivo {
namespace {

// Server threads: each answer that streams holds one for as long as it runs.
constexpr std::size_t relayThreads = 32;
// What one read from the site asks for, and so what waits between the two.
constexpr int pieceBytes = 64 * 1024;
// The most a site's header block may hold.
constexpr long long maxHeaderBytes = 1024 * 1024;

// The page's request lines that go on to the site.
constexpr std::array<std::string_view, 8> forwardedRequestLines = {
    "Accept",        "Accept-Language",   "Content-Type", "Cookie",
    "If-None-Match", "If-Modified-Since", "Range",        "User-Agent"};
// The site's answer lines that come back to the page (besides Content-Type,
// Location and Set-Cookie, which are adapted).
constexpr std::array<std::string_view, 7> returnedResponseLines = {
    "Cache-Control", "Expires",       "Last-Modified", "ETag",
    "Content-Range", "Accept-Ranges", "Retry-After"};

struct SiteAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> lines;
};

// The status and lines of the header block the client received.
std::optional<SiteAnswer> parseAnswer(std::string_view raw) {
    SiteAnswer answer;
    answer.status = responseStatus(raw).code;
    if (answer.status < 100 || answer.status > 599) {
        return std::nullopt;
    }
    for (std::size_t pos = raw.find("\r\n"); pos != raw.npos && pos + 2 < raw.size();) {
        const std::size_t end = std::min(raw.find("\r\n", pos + 2), raw.size());
        const std::string_view line = raw.substr(pos + 2, end - pos - 2);
        if (const std::size_t colon = line.find(':'); colon != line.npos && colon > 0) {
            answer.lines.emplace_back(line.substr(0, colon),
                                      trimAsciiBlanks(line.substr(colon + 1)));
        }
        pos = end;
    }
    return answer;
}

// A cookie of the site, for the page's name: without the Domain attribute,
// which names the site and would make the engine drop it.
std::string withoutDomain(std::string_view setCookie) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= setCookie.size()) {
        const std::size_t end = std::min(setCookie.find(';', pos), setCookie.size());
        const std::string_view part = setCookie.substr(pos, end - pos);
        const std::string_view name = trimAsciiBlanks(part.substr(0, part.find('=')));
        if (pos == 0 || !equalsIgnoringAsciiCase(name, "Domain")) {
            out.append(out.empty() ? "" : ";").append(part);
        }
        pos = end + 1;
    }
    return out;
}

}  // namespace

struct MovieRelay::Impl {
    // One request carried to its site.
    struct Transfer {
        std::unique_ptr<HttpClient> client;
        std::atomic<bool> cancel{false};
        std::string waiting;  // read from the site, not yet written to the page
        bool ended = false;
    };

    // Who asks, for what, and what the page may do with the answer.
    struct Asking {
        RelayOrigin target;
        // The origin of the page that asks, when it is one of the relay's
        // and not the target's (a cross-origin request).
        std::optional<RelayOrigin> otherPage;
        bool readable = true;  // the page may read any answer
    };

    explicit Impl(MovieRelayOptions o)
        : options(withClientMaker(std::move(o))), policies(options.session, options.makeClient) {}

    static MovieRelayOptions withClientMaker(MovieRelayOptions o) {
        if (!o.makeClient) {
            o.makeClient = [] { return std::make_unique<CurlClient>(); };
        }
        return o;
    }

    void answer(const httplib::Request& req, httplib::Response& res);
    // A preflight of a cross-origin request with lines of the page's own.
    void answerPreflight(const httplib::Request& req, httplib::Response& res);
    // Who asks and whether the request may go; the refusal's reason if not.
    std::variant<Asking, std::string> admit(const httplib::Request& req,
                                            const std::atomic<bool>& cancel);
    // The request may reach target's address: a private one only from a
    // movie of a private address, or the movie's own site.
    bool mayReach(const RelayOrigin& target);
    // The page's request lines that go to the site, its Referer made the site's.
    std::string siteRequestLines(const httplib::Request& req) const;
    // Sets the answer's status and lines from the site's; answers the content type.
    std::string pageAnswerLines(const SiteAnswer& site, const httplib::Request& req,
                                const Asking& asking, std::string_view firstBytes,
                                httplib::Response& res) const;
    // Hands the body to the page piece by piece, each read after the last went.
    void streamToPage(const std::shared_ptr<Transfer>& transfer, const std::string& contentType,
                      httplib::Response& res);
    std::string relayAddress(std::string_view address) const;
    std::string siteAddress(std::string_view relayed) const;
    void track(const std::shared_ptr<Transfer>& transfer);
    void untrack(const std::shared_ptr<Transfer>& transfer);

    MovieRelayOptions options;
    CrossDomainPolicies policies;
    // Names only the program's pages know: nothing else can use the relay.
    const std::string token = newRelayToken();
    httplib::Server server;
    // After the server, so that it stops the server before the server goes.
    LoopbackServerThread serverThread;
    std::atomic<int> port{0};
    std::mutex mutex;
    std::set<std::shared_ptr<Transfer>> transfers;
    std::optional<RelayOrigin> movieOrigin;  // of the movie that plays; under mutex
};

std::string MovieRelay::Impl::relayAddress(std::string_view address) const {
    const std::optional<RelayOrigin> origin = relayOriginOf(address);
    if (!origin || port == 0) {
        return {};
    }
    const std::size_t schemeEnd = address.find("://") + 3;
    std::string rest(
        address.substr(std::min(address.find_first_of("/?#", schemeEnd), address.size())));
    rest.resize(std::min(rest.find('#'), rest.size()));
    if (!rest.starts_with('/')) {
        rest.insert(0, "/");
    }
    return "http://" + relayHostName(*origin, token) + ":" + std::to_string(port) + rest;
}

std::string MovieRelay::Impl::siteAddress(std::string_view relayed) const {
    std::string_view rest = relayed;
    const std::size_t schemeEnd = rest.find("://");
    if (schemeEnd == rest.npos) {
        return {};
    }
    rest.remove_prefix(schemeEnd + 3);
    const std::size_t pathStart = std::min(rest.find_first_of("/?#"), rest.size());
    const std::optional<RelayOrigin> origin = originOfRelayHost(rest.substr(0, pathStart), token);
    return origin ? origin->text() + std::string(rest.substr(pathStart)) : std::string();
}

void MovieRelay::Impl::track(const std::shared_ptr<Transfer>& transfer) {
    const std::lock_guard lock(mutex);
    transfers.insert(transfer);
}

void MovieRelay::Impl::untrack(const std::shared_ptr<Transfer>& transfer) {
    const std::lock_guard lock(mutex);
    transfers.erase(transfer);
}

bool MovieRelay::Impl::mayReach(const RelayOrigin& target) {
    std::optional<RelayOrigin> movie;
    {
        const std::lock_guard lock(mutex);
        movie = movieOrigin;
    }
    if ((movie && *movie == target) || !reachesPrivateNetwork(target, options.session.proxyList)) {
        return true;
    }
    return movie && reachesPrivateNetwork(*movie, options.session.proxyList);
}

std::variant<MovieRelay::Impl::Asking, std::string> MovieRelay::Impl::admit(
    const httplib::Request& req, const std::atomic<bool>& cancel) {
    const std::optional<RelayOrigin> target =
        originOfRelayHost(req.get_header_value("Host"), token);
    if (!target) {
        return std::string("not a site of the player");
    }
    Asking asking{*target, std::nullopt, true};
    if (const std::string page = req.get_header_value("Origin"); page.starts_with("http://")) {
        asking.otherPage = originOfRelayHost(page.substr(7), token);
        if (asking.otherPage == target) {
            asking.otherPage.reset();
        }
    }
    if (!mayReach(*target)) {
        return "the movie may not reach " + target->text() + ": it is on this machine or a " +
               "private network, and the movie is not";
    }
    if (asking.otherPage) {
        asking.readable = policies.allows(*target, *asking.otherPage, cancel);
        // Data the policy does not let the movie read, it does not send either.
        if (!asking.readable && req.method != "GET" && req.method != "HEAD") {
            return target->text() + "/crossdomain.xml does not let the movie send it data";
        }
    }
    return asking;
}

void MovieRelay::Impl::answerPreflight(const httplib::Request& req, httplib::Response& res) {
    std::atomic<bool> cancel{false};
    const auto admitted = admit(req, cancel);
    const Asking* asking = std::get_if<Asking>(&admitted);
    // Lines of the movie's own are not carried (only those a browser sends
    // itself are); the preflight lets them be named all the same.
    const std::string lines = req.get_header_value("Access-Control-Request-Headers");
    if (asking == nullptr || !asking->otherPage || !asking->readable) {
        res.status = 403;
        return;
    }
    res.status = 204;
    res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
    res.set_header("Access-Control-Allow-Methods", "GET, POST");
    if (!lines.empty()) {
        res.set_header("Access-Control-Allow-Headers", lines);
    }
    res.set_header("Vary", "Origin");
}

void MovieRelay::Impl::answer(const httplib::Request& req, httplib::Response& res) {
    // The site answers ranges itself; httplib must not cut the answer again.
    const_cast<httplib::Request&>(req).ranges.clear();
    auto transfer = std::make_shared<Transfer>();
    track(transfer);
    const auto admitted = admit(req, transfer->cancel);
    if (const std::string* refusal = std::get_if<std::string>(&admitted)) {
        untrack(transfer);
        res.status = refusal->starts_with("not a site") ? 404 : 403;
        res.set_content(*refusal + "\n", "text/plain; charset=utf-8");
        return;
    }
    const Asking& asking = std::get<Asking>(admitted);
    transfer->client = options.makeClient();
    HttpClient& client = *transfer->client;
    SessionOptions session = options.session;
    session.cancel = &transfer->cancel;
    // The answer streams through and is never held: a live stream may run
    // for hours. Its header block stays bounded.
    session.limits.maxBodyBytes = std::numeric_limits<long long>::max();
    session.limits.maxHeaderBytes = maxHeaderBytes;

    const RelayOrigin& origin = asking.target;
    const std::string headers = siteRequestLines(req);
    const RequestFlags flags = flagReload | flagNoCookies | flagNoAutoRedirect |
                               (origin.secure ? flagSecure : RequestFlags{0});
    const std::string host =
        origin.host.starts_with('[') ? origin.host.substr(1, origin.host.size() - 2) : origin.host;
    const bool opened =
        client.openSession(session) && client.connect(host, origin.port, {}) &&
        client.openRequest(req.method, req.target.empty() ? "/" : req.target, flags);
    std::optional<SiteAnswer> site;
    if (opened) {
        client.send(headers, Bytes(req.body.begin(), req.body.end()));
        transfer->waiting.resize(pieceBytes);
        const int n =
            client.read(reinterpret_cast<unsigned char*>(transfer->waiting.data()), pieceBytes);
        transfer->waiting.resize(static_cast<std::size_t>(std::max(n, 0)));
        transfer->ended = n <= 0;
        site = n >= 0 ? parseAnswer(client.rawHeaders()) : std::nullopt;
    }
    if (!site) {
        const std::string why = client.errorText();
        client.close(ClientHandle::session);
        untrack(transfer);
        res.status = 502;
        res.set_content("the site did not answer: " + why + "\n", "text/plain; charset=utf-8");
        return;
    }

    const std::string contentType = pageAnswerLines(*site, req, asking, transfer->waiting, res);
    streamToPage(transfer, contentType, res);
}

std::string MovieRelay::Impl::siteRequestLines(const httplib::Request& req) const {
    std::string lines;
    for (const auto& [name, value] : req.headers) {
        const bool forwarded =
            std::any_of(forwardedRequestLines.begin(), forwardedRequestLines.end(),
                        [&name](std::string_view n) { return equalsIgnoringAsciiCase(name, n); });
        if (forwarded && !value.empty()) {
            lines.append(lines.empty() ? "" : "\r\n").append(name + ": " + value);
        }
    }
    if (const std::string referer = siteAddress(req.get_header_value("Referer"));
        !referer.empty()) {
        lines.append(lines.empty() ? "" : "\r\n").append("Referer: " + referer);
    }
    return lines;
}

std::string MovieRelay::Impl::pageAnswerLines(const SiteAnswer& site, const httplib::Request& req,
                                              const Asking& asking, std::string_view firstBytes,
                                              httplib::Response& res) const {
    res.status = site.status;
    std::string contentType = "application/octet-stream";
    for (const auto& [name, value] : site.lines) {
        if (equalsIgnoringAsciiCase(name, "Content-Type")) {
            contentType = value;
        } else if (equalsIgnoringAsciiCase(name, "Set-Cookie")) {
            res.headers.emplace("Set-Cookie", withoutDomain(value));
        } else if (equalsIgnoringAsciiCase(name, "Location")) {
            const std::string relayed = relayAddress(value);
            res.set_header("Location", relayed.empty() ? value : relayed);
        } else if (std::any_of(
                       returnedResponseLines.begin(), returnedResponseLines.end(),
                       [&name](std::string_view n) { return equalsIgnoringAsciiCase(name, n); })) {
            res.headers.emplace(name, value);
        }
    }
    // Another site of the page's movie: the plug-in showed its movies,
    // pictures, sound and video; its data only where its policy allows.
    if (asking.otherPage && (asking.readable || isShownContent(contentType, firstBytes))) {
        res.set_header("Access-Control-Allow-Origin", req.get_header_value("Origin"));
        res.set_header("Vary", "Origin");
    }
    return contentType;
}

void MovieRelay::Impl::streamToPage(const std::shared_ptr<Transfer>& transfer,
                                    const std::string& contentType, httplib::Response& res) {
    auto provider = [transfer](std::size_t, httplib::DataSink& sink) {
        if (!transfer->waiting.empty()) {
            if (!sink.write(transfer->waiting.data(), transfer->waiting.size())) {
                return false;
            }
            transfer->waiting.clear();
        }
        if (transfer->ended) {
            sink.done();
            return true;
        }
        std::string piece(pieceBytes, '\0');
        const int n =
            transfer->client->read(reinterpret_cast<unsigned char*>(piece.data()), pieceBytes);
        if (n < 0) {
            return false;  // the site's transfer failed: the page sees the answer cut
        }
        piece.resize(static_cast<std::size_t>(n));
        transfer->waiting = std::move(piece);
        transfer->ended = n == 0;
        return true;
    };
    auto release = [this, transfer](bool) {
        transfer->client->close(ClientHandle::session);
        untrack(transfer);
    };
    res.set_chunked_content_provider(contentType, std::move(provider), std::move(release));
}

MovieRelay::MovieRelay(MovieRelayOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {
    Impl& impl = *impl_;
    impl.server.new_task_queue = [] { return new httplib::ThreadPool(relayThreads); };
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.answer(req, res);
    };
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Options(".*", [&impl](const httplib::Request& req, httplib::Response& res) {
        impl.answerPreflight(req, res);
    });
}

MovieRelay::~MovieRelay() {
    // Transfers waiting on their sites end now, so the server can stop.
    endTransfers();
    impl_->serverThread.stop();
}

bool MovieRelay::start() {
    Impl& impl = *impl_;
    if (impl.serverThread.serving()) {
        return false;
    }
    const int bound = impl.serverThread.bind(impl.server);
    if (bound <= 0) {
        return false;
    }
    impl.port = bound;
    impl.serverThread.listen();
    return true;
}

int MovieRelay::port() const {
    return impl_->port;
}

std::string MovieRelay::relayAddress(std::string_view address) const {
    return impl_->relayAddress(address);
}

std::string MovieRelay::pageSources() const {
    const int port = impl_->port;
    return port == 0 ? std::string()
                     : "http://*." + impl_->token + ".localhost:" + std::to_string(port);
}

std::string MovieRelay::relayMovie(std::string_view address) {
    const std::lock_guard lock(impl_->mutex);
    impl_->movieOrigin = relayOriginOf(address);
    return impl_->relayAddress(address);
}

std::string MovieRelay::startFailure() const {
    return impl_->port == 0 && impl_->serverThread.serving() ? std::string()
           : impl_->port == 0                                ? "the relay could not listen on 127.0.0.1"
                                                             : std::string();
}

std::string MovieRelay::siteAddress(std::string_view relayed) const {
    return impl_->siteAddress(relayed);
}

bool MovieRelay::mayOpenOutside(std::string_view address) const {
    const std::optional<RelayOrigin> origin = relayOriginOf(address);
    return origin && !isPrivateNetworkHost(origin->host);
}

void MovieRelay::resetSession() {
    endTransfers();
    const std::lock_guard lock(impl_->mutex);
    impl_->movieOrigin.reset();
}

void MovieRelay::endTransfers() {
    const std::lock_guard lock(impl_->mutex);
    for (const auto& transfer : impl_->transfers) {
        transfer->cancel = true;
    }
}

}  // namespace kivo
