// What the player page sends the movie relay: a request for an address of
// the relay's (MovieRelay::relayAddress), to 127.0.0.1 with the relay's
// host name for the site in the Host line.
#pragma once

#include <httplib.h>

#include <string>

namespace kivo::test {

// GET of relayedAddress ("http://<name>.localhost:<port>/path") from the
// relay on port; the result is empty when the relay did not answer in time.
httplib::Result getRelayed(int port, const std::string& relayedAddress);

}  // namespace kivo::test
