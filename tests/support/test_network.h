// A network of the test process's own, for tests that need "public" sites
// and DNS answers of their own without a packet leaving the machine.
//
// The process moves into new network, mount and host-name namespaces: its
// network has the loopback and one end of a virtual cable, the other end of
// which lies in a second network, the sites' (so that a site's address is
// not one of this machine's own). Only documentation addresses are used.
// The system's resolver asks a DNS server on 127.0.0.53 (ScriptedDns, which
// the test starts) and nobody else: the process sees resolv.conf, hosts and
// nsswitch.conf of its own, the machine's files stay as they are.
// Everything goes when the process ends. Needs root.
#pragma once

#include <functional>
#include <string>

namespace kivo::test {

// This machine's end of the cable, and the sites' end.
inline constexpr const char* ownAddress4 = "203.0.113.1";
inline constexpr const char* ownAddress6 = "2001:db8::1";
inline constexpr const char* siteAddress4 = "203.0.113.10";
inline constexpr const char* siteAddress6 = "2001:db8::10";
// Where resolv.conf sends the resolver.
inline constexpr const char* testDnsAddress = "127.0.0.53";

// Sets the network up: first thing in main, before any thread starts, as a
// mount namespace can only be entered by a process of one thread. False
// when it cannot, and testNetworkFailure() says why.
bool enterTestNetwork();
// Why the test network is not there; empty once it is.
const std::string& testNetworkFailure();

// Runs f with the calling thread in the sites' network: sockets made in f
// stay there, as do threads f starts.
void inSiteNetwork(const std::function<void()>& f);

}  // namespace kivo::test
