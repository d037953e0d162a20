#include "demo/request_target.h"

#include <algorithm>
#include <array>

#include "text/ascii.h"

namespace kivo {
namespace {

// "host", "host:port" or "[v6]:port" without the port.
std::string_view withoutPort(std::string_view authority) {
    // Keeps everything through ']', so the colons inside an IPv6 literal are not taken for the
    // port. An unclosed '[' comes back whole.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

RequestTarget resolveRequestTarget(std::string_view target, std::string_view hostHeader) {
    constexpr std::string_view scheme = "http://";
    if (!startsWithIgnoringAsciiCase(target, scheme)) {
        return {asciiLowered(withoutPort(hostHeader)), std::string(target)};
    }
    // Absolute form, as a client sends it to its proxy.
    const std::string_view rest = target.substr(scheme.size());
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    std::string path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // Userinfo never names the host.
    const auto at = authority.rfind('@');
    const std::string_view hostPort =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    return {asciiLowered(withoutPort(hostPort)), std::move(path)};
}

bool isLoopbackHost(std::string_view host) {
    // The comparison is exact, so the host must already be lower case and without its port.
    constexpr std::array names{std::string_view("127.0.0.1"), std::string_view("localhost")};
    return std::find(names.begin(), names.end(), host) != names.end();
}

}  // namespace kivo
