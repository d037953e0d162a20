// The environment of a test: variables set or removed for one scope, and the
// environment a child process gets without proxy settings.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo::test {

// Sets (value) or removes (nullopt) environment variables for one scope and
// restores them afterwards.
class ScopedEnv {
  public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Removes every proxy variable libcurl reads, so that loopback requests made
// with the system's settings go direct unless a test sets one.
class NoProxyEnvironment : public ScopedEnv {
  public:
    NoProxyEnvironment();
};

// The environment of this process ("NAME=value" entries) without any proxy
// setting (any variable whose name ends in "_proxy", in either case), with
// extra entries put in place of the variables of the same names.
std::vector<std::string> environmentWithoutProxy(const std::vector<std::string>& extra = {});

}  // namespace kivo::test
