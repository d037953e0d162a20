#include "flash/page_navigation.h"

#include <algorithm>

#include "flash/flash_page.h"
#include "relay/movie_relay.h"
#include "text/ascii.h"

namespace kivo {
namespace {

bool isWebAddress(std::string_view address) {
    return startsWithIgnoringAsciiCase(address, "http://") ||
           startsWithIgnoringAsciiCase(address, "https://");
}

// The path of an absolute http(s) address: from the first '/' after the
// authority up to the query or fragment.
std::string_view pathOf(std::string_view address) {
    const std::size_t authority = address.find("://") + 3;
    const std::size_t end = std::min(address.find_first_of("?#", authority), address.size());
    const std::size_t start = std::min(address.find('/', authority), end);
    return address.substr(start, end - start);
}

}  // namespace

PageNavigation choosePageNavigation(std::string_view address, const MovieRelay* relay) {
    std::string site = relay != nullptr ? relay->siteAddress(address) : std::string();
    if (site.empty()) {
        site = address;
    }
    // A movie goes by the same rule as a page: one of a public site must not
    // get a movie on this machine played, which could then reach the machine.
    if (!isWebAddress(site) || relay == nullptr || !relay->mayOpenOutside(site)) {
        return {};
    }
    const auto step =
        isSwfPath(pathOf(site)) ? PageNavigationStep::play : PageNavigationStep::openOutside;
    return {step, site};
}

}  // namespace kivo
