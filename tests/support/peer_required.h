// Whether a test's outside tool (peer) must be there: under CI, or once
// scripts/test has installed the test tools. Free of any test framework.
#pragma once

#include <cstdlib>
#include <string_view>

namespace kivo::test {

inline bool peerToolsRequired() {
    const char* ci = std::getenv("CI");
    const char* required = std::getenv("KIVO_REQUIRE_PEERS");
    return (ci && std::string_view(ci) == "true") ||
           (required && std::string_view(required) == "1");
}

}  // namespace kivo::test
