// Waiting for a condition with a deadline, where a fixed sleep would either
// waste time or come too short on a busy machine.
#pragma once

#include <chrono>
#include <functional>

namespace kivo::test {

// Looks at condition every millisecond until it holds (true) or timeout has
// passed (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace kivo::test
