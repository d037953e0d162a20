/*
 * Changes environment variables for one scope and builds a child's environment from this process's
 * own. ScopedEnv saves each variable's earlier value before setting or unsetting it, and puts the
 * values back in reverse order on destruction. NoProxyEnvironment is a ScopedEnv that unsets eight
 * fixed proxy names. environmentWithoutProxy instead reads environ directly and filters it by
 * name.
 */
#include "environment.h"

#include <strings.h>

#include <cstdlib>

extern char** environ;

namespace kivo::test {
namespace {

std::string_view nameOf(std::string_view entry) {
    // The name is everything before the first '='; an entry without '=' is all name.
    return entry.substr(0, entry.find('='));
}

bool isProxyVariable(std::string_view name) {
    constexpr std::string_view suffix = "_proxy";
    // A case-insensitive suffix match, so "HTTPS_PROXY", "https_proxy" and "ftp_proxy" all count.
    return name.size() >= suffix.size() && strncasecmp(name.data() + name.size() - suffix.size(),
                                                       suffix.data(), suffix.size()) == 0;
}

}  // namespace

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
        const char* old = std::getenv(name);
        // The old value is copied at once, before setenv runs.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
}

ScopedEnv::~ScopedEnv() {
    // Going in reverse matters when a name is listed twice: the value from before the scope is the
    // one restored last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
}

NoProxyEnvironment::NoProxyEnvironment()
    : ScopedEnv({{"http_proxy", std::nullopt},
                 {"HTTP_PROXY", std::nullopt},
                 {"https_proxy", std::nullopt},
                 {"HTTPS_PROXY", std::nullopt},
                 {"all_proxy", std::nullopt},
                 {"ALL_PROXY", std::nullopt},
                 {"no_proxy", std::nullopt},
                 {"NO_PROXY", std::nullopt}}) {}

std::vector<std::string> environmentWithoutProxy(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view name = nameOf(*entry);
        bool replaced = false;
        for (const std::string& e : extra) {
            replaced = replaced || nameOf(e) == name;
        }
        if (!replaced && !isProxyVariable(name)) {
            environment.emplace_back(*entry);
        }
    }
    // extra entries go after the kept ones, and they are kept even when their names end in
    // "_proxy".
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

}  // namespace kivo::test
