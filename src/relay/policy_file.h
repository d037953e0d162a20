// A host's policy file ("/crossdomain.xml"), as the Flash plug-in read it:
// which movies may read that host's data. Toolkit-free.
#pragma once

#include <string_view>

#include "relay/relay_names.h"

namespace kivo {

// True when target's policy file lets a movie of movieOrigin read target's
// answers. The file must be a well-formed XML document whose root is
// <cross-domain-policy>; only that root's direct children count:
// - an <allow-access-from> grants when its domain matches the movie's host:
//   "*" any host; "*.suffix" a name ending in ".suffix" and the suffix
//   itself, never an IP address; otherwise the host itself (names in any
//   case, addresses by their value);
// - an https target grants to an http movie only with secure="false";
// - a <site-control> of permitted-cross-domain-policies "none" or
//   "none-this-response" allows nothing.
// Anything else (a document that is not well formed, cut short or of
// another root) allows nothing.
bool crossDomainAllows(std::string_view policy, const RelayOrigin& movieOrigin,
                       const RelayOrigin& target);

// True when an X-Permitted-Cross-Domain-Policies value on a policy file's
// answer forbids that file: "none" or "none-this-response", in any case,
// alone or in a comma-separated list.
bool policyHeaderForbids(std::string_view headerValue);

// True when any X-Permitted-Cross-Domain-Policies line (name in any case)
// of a header block (lines ended by "\r\n") forbids the policy file.
bool policyHeadersForbid(std::string_view headerBlock);

}  // namespace kivo
