#pragma once
// Tests that compare our code with an outside tool (Node.js's script engine,
// glibc's GBK converter). A developer running one test binary by hand may lack
// the tool and gets a skip; under CI, or once scripts/test has installed the
// test tools, a missing tool is a failure, so a comparison never silently
// stops running.

#include <gtest/gtest.h>

#include "support/peer_required.h"

// Ends the current test when the peer tool is missing: a failure where peers
// are required, a skip otherwise.
#define KIVO_REQUIRE_PEER_TOOL(available, what)                                   \
    do {                                                                          \
        if (!(available)) {                                                       \
            if (::kivo::test::peerToolsRequired()) {                              \
                GTEST_FAIL() << (what)                                            \
                             << " is missing, and peer comparisons are required " \
                                "here (CI=true or KIVO_REQUIRE_PEERS=1)";         \
            }                                                                     \
            GTEST_SKIP() << (what) << " is missing";                              \
        }                                                                         \
    } while (false)
