// Where a movie may not reach through the relay, as the plug-in kept it:
// nothing on the loopback, link-local or private networks unless the movie
// itself came from there (content and data by other hosts: content_sniffing.h,
// policy_file.h). Toolkit-free.
#pragma once

#include <string_view>

namespace kivo {

// True for a host (a name, an IPv4 address or a [IPv6] address, lower
// case) that is on this machine or a private network by its very spelling:
// "localhost" and its sub-names, loopback, unspecified, private, shared
// (carrier-grade NAT), link-local and unique-local addresses, also as IPv4
// inside IPv6.
bool isPrivateNetworkHost(std::string_view host);

// True for a numeric address of those networks, as the system's resolver
// gives one (without brackets).
bool isPrivateNetworkAddress(std::string_view numericAddress);

}  // namespace kivo
