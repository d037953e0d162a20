// What a movie may reach through the relay, as the plug-in allowed it:
// content it shows (movies, pictures, sound, video) from any host; data it
// reads from another host only when that host's policy file names the
// movie's; and nothing on the loopback, link-local or private networks
// unless the movie itself came from there. Toolkit-free.
#pragma once

#include <string_view>

#include "relay/relay_names.h"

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

// True when an answer is content the plug-in showed from any host: its
// content type says so, or its first bytes are those of a movie (SWF), an
// FLV or MP4 video, an MP3 sound, or a JPEG, PNG or GIF picture.
bool isShownContent(std::string_view contentType, std::string_view firstBytes);

// True when target's policy file ("/crossdomain.xml") lets a movie of
// movieOrigin read target's answers: an <allow-access-from> whose domain
// matches the movie's host ("*", "*.suffix" or the name itself); an https
// host allows an http movie only with secure="false"; a <site-control> of
// permitted-cross-domain-policies="none" allows nothing.
bool crossDomainAllows(std::string_view policy, const RelayOrigin& movieOrigin,
                       const RelayOrigin& target);

}  // namespace kivo
