/*
 * Keeps each target origin's policy file body in a map under a mutex, fetching it on first use
 * through a fresh client from the supplied factory. The constructor narrows the limits once. Each
 * fetch combines those limits with the caller's per-target session and cancel flag. It reads
 * /crossdomain.xml without redirects or cookies, and keeps the body only when the transfer ended
 * cleanly with status 200 and the answer's headers do not forbid policies.
 */
#include "relay/cross_domain_policies.h"

#include <utility>

#include "relay/policy_file.h"

namespace kivo {
namespace {

// Policies are a few lines; anything longer is not one.
constexpr long long maxPolicyBytes = 64 * 1024;
constexpr std::chrono::seconds policyTimeout{10};

}  // namespace

CrossDomainPolicies::CrossDomainPolicies(SessionOptions session,
                                         std::function<std::unique_ptr<HttpClient>()> makeClient)
    : session_(std::move(session)), makeClient_(std::move(makeClient)) {
    // These limits replace the caller's in every fetch, because fetch copies them over
    // targetSession's. The header-byte cap is cleared, so the body cap and the two timeouts are
    // the remaining bounds.
    session_.limits.maxBodyBytes = maxPolicyBytes;
    session_.limits.maxHeaderBytes.reset();
    session_.limits.connectTimeout = policyTimeout;
    session_.limits.stallTimeout = policyTimeout;
    session_.limits.maxRedirects = 0;  // the plug-in took a policy from its own address only
}

bool CrossDomainPolicies::allows(const RelayOrigin& target, const RelayOrigin& movieOrigin,
                                 const std::atomic<bool>& cancel,
                                 const SessionOptions& targetSession) {
    const std::string key = target.text();
    {
        const std::lock_guard lock(mutex_);
        // The lock is released before fetching, so a slow site does not hold up lookups for other
        // targets; two first calls for one target may then both fetch.
        if (const auto known = policies_.find(key); known != policies_.end()) {
            return crossDomainAllows(known->second, movieOrigin, target);
        }
    }
    const std::optional<std::string> policy = fetch(target, cancel, targetSession);
    if (!policy) {
        return false;
    }
    const std::lock_guard lock(mutex_);
    // try_emplace keeps whichever body was stored first, so concurrent fetches for one key end up
    // agreeing on the cached text.
    const std::string& kept = policies_.try_emplace(key, *policy).first->second;
    return crossDomainAllows(kept, movieOrigin, target);
}

void CrossDomainPolicies::clear() {
    const std::lock_guard lock(mutex_);
    policies_.clear();
}

std::optional<std::string> CrossDomainPolicies::fetch(const RelayOrigin& target,
                                                      const std::atomic<bool>& cancel,
                                                      const SessionOptions& targetSession) {
    const std::unique_ptr<HttpClient> client = makeClient_();
    SessionOptions session = targetSession;
    // Proxy and connection settings come from the target's session, but size and time bounds come
    // from this object, and the caller's flag can abort the transfer.
    session.limits = session_.limits;
    session.cancel = &cancel;
    const std::string& host = target.host;
    const RequestFlags flags = flagReload | flagNoCookies | flagNoAutoRedirect |
                               (target.secure ? flagSecure : RequestFlags{0});
    std::string body;
    bool complete = false;
    if (client->openSession(session) && client->connect(host, target.port, {}) &&
        client->openRequest("GET", "/crossdomain.xml", flags)) {
        client->send({}, {});
        unsigned char piece[16 * 1024];
        int n = 0;
        while ((n = client->read(piece, sizeof piece)) > 0) {
            body.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(n));
        }
        // The answer's own X-Permitted-Cross-Domain-Policies may disown the file.
        const Text headers = client->rawHeaders();
        // A read of 0 is a clean end; a negative read also leaves the loop but fails here. For the
        // status, the first space must begin " 200": "HTTP/1.1 200 OK" passes, "HTTP/1.1 404 Not
        // Found" does not.
        complete = n == 0 && headers.starts_with("HTTP/") &&
                   headers.find(" 200") == headers.find(' ') && !policyHeadersForbid(headers);
    }
    // The session closes before the cancel check, so a cancelled fetch still releases its
    // connection.
    client->close(ClientHandle::session);
    if (cancel) {
        return std::nullopt;
    }
    // A refused or broken fetch gives an empty body rather than nullopt, so allows caches it and
    // does not ask the host again until clear.
    return complete ? body : std::string();
}

}  // namespace kivo
