// The policy files ("/crossdomain.xml") of the hosts a movie reads data
// from, each fetched once (while the relay lives: one player window) and
// kept. Toolkit-free; safe to use from several threads.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/http_client.h"
#include "relay/relay_names.h"

namespace kivo {

class CrossDomainPolicies {
  public:
    // session: the options each fetch runs with (its cancel flag is
    // replaced by the caller's); makeClient makes the client of each fetch.
    CrossDomainPolicies(SessionOptions session,
                        std::function<std::unique_ptr<HttpClient>()> makeClient);

    // Whether target's policy lets a movie of movieOrigin read its answers.
    // The first call for a target fetches the policy in targetSession (the
    // way to target and its connection's judge, with the caller's cancel
    // flag), bounded as policies are; a fetch that is cancelled is not kept,
    // a policy that is missing or unreadable, or whose answer forbids it
    // (X-Permitted-Cross-Domain-Policies), allows nothing and is kept.
    bool allows(const RelayOrigin& target, const RelayOrigin& movieOrigin,
                const std::atomic<bool>& cancel, const SessionOptions& targetSession);

    // Forgets every policy: the next player window fetches them afresh.
    void clear();

  private:
    // The body of target's policy; nullopt when the fetch was cancelled.
    std::optional<std::string> fetch(const RelayOrigin& target, const std::atomic<bool>& cancel,
                                     const SessionOptions& targetSession);

    SessionOptions session_;
    std::function<std::unique_ptr<HttpClient>()> makeClient_;
    std::mutex mutex_;
    std::map<std::string, std::string> policies_;  // by origin text
};

}  // namespace kivo
