#include "relay/movie_relay.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

#include "http/curl_client.h"
#include "relay/cross_domain_policies.h"
#include "relay/ip_address.h"
#include "relay/page_server.h"
#include "relay/relay_exchange.h"
#include "relay/site_cookies.h"

namespace kivo {

struct MovieRelay::Impl : RelayContext {
    explicit Impl(MovieRelayOptions o)
        : options(withClientMaker(std::move(o))),
          policies(options.session, options.makeClient),
          server(
              options.pageLimits,
              [this](const PageRequestHead& head) {
                  return originOfRelayHost(head.field("Host").value_or(""), token).has_value();
              },
              [this](PageExchange& exchange) { answerExchange(*this, exchange); }) {}

    static MovieRelayOptions withClientMaker(MovieRelayOptions o) {
        if (!o.makeClient) {
            o.makeClient = [] { return std::make_unique<CurlClient>(); };
        }
        return o;
    }

    // RelayContext
    const MovieRelayOptions& relayOptions() const override { return options; }
    const std::string& relayToken() const override { return token; }
    int relayPort() const override { return port; }
    MovieState movie() override {
        const std::lock_guard lock(mutex);
        return {movieOrigin, moviePrivate};
    }
    void decideMoviePrivate(const RelayOrigin& origin, bool isPrivate) override {
        const std::lock_guard lock(mutex);
        if (movieOrigin == origin && !moviePrivate) {
            moviePrivate = isPrivate;
        }
    }
    CrossDomainPolicies& crossDomainPolicies() override { return policies; }
    SiteCookies& siteCookies() override { return cookies; }
    void track(std::atomic<bool>* cancel) override {
        const std::lock_guard lock(mutex);
        transfers.insert(cancel);
    }
    void untrack(std::atomic<bool>* cancel) override {
        const std::lock_guard lock(mutex);
        transfers.erase(cancel);
    }

    void endTransfers() {
        {
            const std::lock_guard lock(mutex);
            for (std::atomic<bool>* cancel : transfers) {
                *cancel = true;
            }
        }
        server.endExchanges();
    }

    MovieRelayOptions options;
    CrossDomainPolicies policies;
    SiteCookies cookies;
    // Names only the program's pages know: nothing else can use the relay.
    const std::string token = newRelayToken();
    std::atomic<int> port{0};
    std::mutex mutex;
    std::set<std::atomic<bool>*> transfers;
    std::optional<RelayOrigin> movieOrigin;  // of the movie that plays; under mutex
    // Whether that movie came from this machine or a private network, once
    // its first load has connected (or was decided by its spelling).
    std::optional<bool> moviePrivate;
    // Last, so that it stops (and its exchanges end) before the rest goes.
    PageServer server;
};

MovieRelay::MovieRelay(MovieRelayOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

MovieRelay::~MovieRelay() {
    // Transfers waiting on their sites end now, so the exchanges can.
    impl_->endTransfers();
    impl_->server.stop();
}

bool MovieRelay::start() {
    if (!impl_->server.start()) {
        return false;
    }
    impl_->port = impl_->server.port();
    return true;
}

std::string MovieRelay::startFailure() const {
    return impl_->server.failure();
}

int MovieRelay::port() const {
    return impl_->port;
}

std::string MovieRelay::relayAddress(std::string_view address) const {
    return relayAddressOf(*impl_, address);
}

std::string MovieRelay::siteAddress(std::string_view relayed) const {
    return siteAddressOf(*impl_, relayed);
}

std::string MovieRelay::relayMovie(std::string_view address) {
    const std::optional<RelayOrigin> origin = relayOriginOf(address);
    {
        const std::lock_guard lock(impl_->mutex);
        // Each movie gets a page of its own. A movie whose very spelling is
        // private is so however it goes; any other is judged by the address
        // its first load connects to, and that holds for the page's life.
        impl_->movieOrigin = origin;
        impl_->moviePrivate.reset();
        if (origin && hostIsThisMachineOrPrivate(origin->host)) {
            impl_->moviePrivate = true;
        }
    }
    return relayAddress(address);
}

bool MovieRelay::mayOpenOutside(std::string_view address) const {
    const std::optional<RelayOrigin> origin = relayOriginOf(address);
    if (!origin) {
        return false;
    }
    const MovieState movie = impl_->movie();
    return !hostIsThisMachineOrPrivate(origin->host) || movie.isPrivate.value_or(false);
}

std::string MovieRelay::pageSources() const {
    const int port = impl_->port;
    return port == 0 ? std::string()
                     : "http://*." + impl_->token + ".localhost:" + std::to_string(port);
}

void MovieRelay::endTransfers() {
    impl_->endTransfers();
}

void MovieRelay::resetSession() {
    impl_->endTransfers();
    {
        const std::lock_guard lock(impl_->mutex);
        impl_->movieOrigin.reset();
        impl_->moviePrivate.reset();
    }
    impl_->policies.clear();
    impl_->cookies.clear();
}

}  // namespace kivo
