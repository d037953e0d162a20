/*
 * Parses Set-Cookie values into a jar kept per window and builds Cookie fields from it, with one
 * mutex guarding the list. store runs parse, drops SameSite=Strict or Lax cookies that came from
 * another site's movie, removes any cookie of the same name, domain and path, and appends the new
 * one. header first purges expired cookies, then joins every match in storage order. parse touches
 * no shared state; it keeps the host (host-only) and the request's directory as defaults unless
 * attributes override them.
 */
#include "relay/site_cookies.h"

#include <algorithm>
#include <ctime>

#include "text/ascii.h"

namespace kivo {
namespace {

// Bounds of the jar, as browsers keep them.
constexpr std::size_t maxCookieBytes = 4096;
// When the jar is full, store drops the front entry, which is the oldest stored, because every
// store appends and a replaced cookie comes back at the end.
constexpr std::size_t maxCookies = 1000;

bool isIpHost(std::string_view host) {
    return host.starts_with('[') ||
           (!host.empty() && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

// host equals domain or ends in "." + domain.
bool domainMatches(std::string_view host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
    // Cookie path "/docs" matches "/docs" and "/docs/a" but not "/docsx"; a cookie path ending in
    // "/" matches whatever it prefixes.
    return requestPath.starts_with(cookiePath) &&
           (requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
            requestPath[cookiePath.size()] == '/');
}

// The directory of a request's path, as a cookie without a Path gets it.
std::string defaultPath(std::string_view path) {
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t slash = path.rfind('/');
    // For "/a/b/c?x" the answer is "/a/b"; "/a", an empty path or a path without a slash give "/".
    return slash == 0 || slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash));
}

// An HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT" and its dashed form).
std::optional<SiteCookies::Clock::time_point> httpDate(std::string_view text) {
    const std::string copy(text);
    for (const char* format :
         {"%a, %d %b %Y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S", "%A, %d-%b-%y %H:%M:%S"}) {
        std::tm tm{};
        // A non-null result means the format matched from the start; anything after the seconds,
        // such as " GMT", is left unread, and timegm takes the fields as UTC.
        if (::strptime(copy.c_str(), format, &tm) != nullptr) {
            return SiteCookies::Clock::from_time_t(::timegm(&tm));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<SiteCookies::Cookie> SiteCookies::parse(std::string_view setCookie,
                                                      const RelayOrigin& site,
                                                      std::string_view path,
                                                      Clock::time_point now) {
    if (setCookie.size() > maxCookieBytes) {
        return std::nullopt;
    }
    const std::size_t pairEnd = std::min(setCookie.find(';'), setCookie.size());
    const std::string_view pair = setCookie.substr(0, pairEnd);
    const std::size_t eq = pair.find('=');
    Cookie c;
    // Without '=', the whole pair is the value and the name is empty; header then sends that value
    // alone.
    c.name =
        std::string(trimAsciiBlanks(eq == pair.npos ? std::string_view() : pair.substr(0, eq)));
    c.value = std::string(trimAsciiBlanks(eq == pair.npos ? pair : pair.substr(eq + 1)));
    c.domain = site.host;
    c.path = defaultPath(path);
    std::optional<Clock::time_point> maxAge;
    // pos stays on each ';', so "a=b; Path=/x; Secure" yields " Path=/x" and " Secure", trimmed
    // before their names are compared.
    for (std::size_t pos = pairEnd; pos < setCookie.size();) {
        const std::size_t end = std::min(setCookie.find(';', pos + 1), setCookie.size());
        const std::string_view attribute = setCookie.substr(pos + 1, end - pos - 1);
        pos = end;
        const std::size_t aeq = attribute.find('=');
        const std::string name = asciiLowered(trimAsciiBlanks(attribute.substr(0, aeq)));
        const std::string_view value =
            aeq == attribute.npos ? std::string_view() : trimAsciiBlanks(attribute.substr(aeq + 1));
        if (name == "domain" && !value.empty()) {
            // A leading dot is dropped, so ".example.com" and "example.com" store the same domain.
            std::string domain = asciiLowered(value.starts_with('.') ? value.substr(1) : value);
            // Only the site's own domain, not a name of one label, an address
            // or the loopback names.
            if (isIpHost(site.host) || domain.find('.') == std::string::npos ||
                !domainMatches(site.host, domain) || domain == "localhost" ||
                domain.ends_with(".localhost")) {
                // A refused Domain rejects the whole cookie instead of falling back to host-only.
                return std::nullopt;
            }
            c.domain = std::move(domain);
            c.hostOnly = false;
        } else if (name == "path" && value.starts_with('/')) {
            c.path = std::string(value);
        } else if (name == "max-age") {
            const bool negative = value.starts_with('-');
            const std::optional<int> seconds =
                parseAsciiDecimal(negative ? value.substr(1) : value, 400 * 24 * 3600);
            // Any negative Max-Age becomes one second before now, which store treats as a
            // deletion.
            maxAge = now + std::chrono::seconds(negative ? -1 : seconds.value_or(400 * 24 * 3600));
        } else if (name == "expires") {
            c.expires = httpDate(value);
        } else if (name == "secure") {
            c.secure = true;
        } else if (name == "samesite") {
            c.sameSite = equalsIgnoringAsciiCase(value, "strict") ? SameSite::strict
                         : equalsIgnoringAsciiCase(value, "lax")  ? SameSite::lax
                                                                  : SameSite::none;
        }
    }
    if (maxAge) {
        // Max-Age overrides Expires whatever their order in the value.
        c.expires = maxAge;
    }
    // A Secure cookie is taken only from a secure site.
    if ((c.name.empty() && c.value.empty()) || (c.secure && !site.secure)) {
        return std::nullopt;
    }
    return c;
}

void SiteCookies::store(std::string_view setCookie, const RelayOrigin& site, std::string_view path,
                        bool fromMovieSite, Clock::time_point now) {
    std::optional<Cookie> cookie = parse(setCookie, site, path, now);
    // Cookies with no SameSite attribute (unset) and SameSite=None are taken from any movie.
    if (!cookie || (!fromMovieSite &&
                    (cookie->sameSite == SameSite::strict || cookie->sameSite == SameSite::lax))) {
        return;
    }
    const std::lock_guard lock(mutex_);
    // Erasing before the expiry check lets an expired Set-Cookie delete its stored namesake
    // without storing anything.
    std::erase_if(cookies_, [&](const Cookie& c) {
        return c.name == cookie->name && c.domain == cookie->domain && c.path == cookie->path;
    });
    if (cookie->expires && *cookie->expires <= now) {
        return;  // a cookie in the past deletes its namesake
    }
    if (cookies_.size() >= maxCookies) {
        cookies_.erase(cookies_.begin());
    }
    cookies_.push_back(std::move(*cookie));
}

std::string SiteCookies::header(const RelayOrigin& site, std::string_view path, bool fromMovieSite,
                                Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    // Purging here, under the same lock, keeps expired cookies from being sent and from holding
    // slots toward the bound.
    std::erase_if(cookies_, [now](const Cookie& c) { return c.expires && *c.expires <= now; });
    std::string out;
    for (const Cookie& c : cookies_) {
        // Host-only cookies need the exact host; Domain cookies also go to its subdomains.
        const bool host = c.hostOnly ? site.host == c.domain : domainMatches(site.host, c.domain);
        const bool strictish = c.sameSite == SameSite::strict || c.sameSite == SameSite::lax;
        // Only the part before '?' is compared with the cookie path.
        if (host && pathMatches(path.substr(0, path.find('?')), c.path) &&
            (!c.secure || site.secure) && (fromMovieSite || !strictish)) {
            // Cookies join as "a=1; b=2" in storage order; a nameless one adds only its value.
            out.append(out.empty() ? "" : "; ").append(c.name.empty() ? "" : c.name + "=");
            out.append(c.value);
        }
    }
    return out;
}

void SiteCookies::clear() {
    const std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace kivo
