// What the player does with a navigation that its page or movie starts (a
// link, a script, a form, a movie's getURL, a new window): nothing but the
// program's own pages loads in the player. Toolkit-free.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

class MovieRelay;

enum class PageNavigationStep {
    play,         // a Flash movie: it plays in the player, as a room's movie does
    openOutside,  // a page the movie may open: the user's web browser shows it
    refuse,       // nothing loads and nothing opens
};

struct PageNavigation {
    PageNavigationStep step = PageNavigationStep::refuse;
    // The site's own address (not the relay's) to play or open; empty when refused.
    std::string address;
};

// The step for a navigation of the page to address (absolute, as the engine
// gives it). A relay address stands for its site's address. Only what relay
// lets the movie open outside plays or opens (nothing on this machine for a
// movie of a public site); with no relay, nothing does.
PageNavigation choosePageNavigation(std::string_view address, const MovieRelay* relay);

}  // namespace kivo
