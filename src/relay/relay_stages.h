// The stages of one relayed request, shared by the relay's sources.
// Internal to the relay.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <variant>

#include "http/http_client.h"
#include "relay/relay_exchange.h"

namespace kivo {

// A request the movie may make.
struct Admission {
    RelayOrigin target;
    bool ownSite = false;  // the movie's own site
    bool readable = true;  // the page may read the answer whatever it is
    MovieState movie;      // as it stood when the request came
};

// Admission: the target from the request's name, and whether the movie
// that plays may ask this of it.
std::variant<Admission, Refusal> admit(RelayContext& relay, const PageRequestHead& head,
                                       const std::atomic<bool>& cancel);

// The session of a request to target: its route decided once and handed to
// the client, its address judged at the connection when this program
// resolves the name, its bounds.
SessionOptions siteSession(RelayContext& relay, const RelayOrigin& target, const MovieState& movie,
                           const std::atomic<bool>& cancel);

// The verdict on a connection to address for target: a reason when the
// movie may not reach it.
std::optional<std::string> judgeConnection(RelayContext& relay, const RelayOrigin& target,
                                           const MovieState& movie, const sockaddr& address);

struct SiteAnswerHead;

// A refusal as the page gets it.
void refuse(PageExchange& exchange, const Refusal& refusal);
// A preflight of a cross-origin request: allowed as the request would be.
void answerPreflight(RelayContext& relay, PageExchange& exchange, const std::atomic<bool>& cancel);
// The page's answer from the site's head, then its body piece by piece,
// each read after the last went; first is what was read with the head.
void streamAnswer(RelayContext& relay, PageExchange& exchange, const Admission& admission,
                  const SiteAnswerHead& site, HttpClient& client, std::string first);

}  // namespace kivo
