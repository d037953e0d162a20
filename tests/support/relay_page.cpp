#include "relay_page.h"

namespace kivo::test {

httplib::Result getRelayed(int port, const std::string& relayedAddress) {
    const std::size_t hostStart = relayedAddress.find("://");
    if (hostStart == std::string::npos) {
        return httplib::Result(nullptr, httplib::Error::Unknown);
    }
    const std::size_t pathStart = relayedAddress.find('/', hostStart + 3);
    // Without a path, pathStart is npos, so the host runs to the end and "/" is requested.
    const std::string host = relayedAddress.substr(hostStart + 3, pathStart - hostStart - 3);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    return client.Get(pathStart == std::string::npos ? "/" : relayedAddress.substr(pathStart),
                      {{"Host", host}});
}

}  // namespace kivo::test
