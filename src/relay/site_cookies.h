// The cookies of the movie's sites, kept by the relay for one player window
// instead of by the web engine: the page's own cookie store is shared by
// every site's relay name under one domain, where a page script could set
// a cookie for all of them. Here each cookie belongs to the site that set it
// (and, with a Domain attribute, to that site's domain), as the plug-in's
// browser kept them per host. Toolkit-free; safe to use from several threads.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay/relay_names.h"

namespace kivo {

class SiteCookies {
  public:
    using Clock = std::chrono::system_clock;

    // Takes a Set-Cookie value of site's answer to a request for path.
    // fromMovieSite: the request came from a movie of the same site, without
    // which a SameSite=Strict or Lax cookie is not taken.
    void store(std::string_view setCookie, const RelayOrigin& site, std::string_view path,
               bool fromMovieSite, Clock::time_point now = Clock::now());
    // The Cookie field's value for a request to site for path; empty when
    // no cookie goes. Strict and Lax cookies go only when fromMovieSite.
    std::string header(const RelayOrigin& site, std::string_view path, bool fromMovieSite,
                       Clock::time_point now = Clock::now());
    void clear();

  private:
    enum class SameSite { unset, none, lax, strict };
    struct Cookie {
        std::string name;
        std::string value;
        std::string domain;  // the host itself, or the domain of a Domain attribute
        bool hostOnly = true;
        std::string path;
        std::optional<Clock::time_point> expires;
        bool secure = false;
        SameSite sameSite = SameSite::unset;
    };
    static std::optional<Cookie> parse(std::string_view setCookie, const RelayOrigin& site,
                                       std::string_view path, Clock::time_point now);

    std::mutex mutex_;
    std::vector<Cookie> cookies_;
};

}  // namespace kivo
