// What the player view shows for a Flash movie: the page that plays it with
// Ruffle, and the program's own page when it cannot. Toolkit-free.
#pragma once

#include <string>
#include <string_view>

namespace kivo {

// True for the content types under which sites serve Flash movies
// (parameters and case ignored).
bool isFlashContentType(std::string_view contentType);
// True when a URL path names a movie file (ends in ".swf", any case).
bool isSwfPath(std::string_view path);

struct MoviePage {
    // Absolute address of the movie (UTF-8); its query string reaches the
    // movie as its variables.
    std::string movieAddress;
    // Base address of Ruffle's files, ending in '/'.
    std::string ruffleBase;
    // The movie may use ExternalInterface, as the plug-in let a movie do in
    // a page of its own site: set when the page has the movie's origin.
    bool scriptAccess = false;
    // What the page calls the movie (title, failure page), when that is not
    // movieAddress: a local file's path.
    std::string shownAddress = {};
    // The sources the page's requests may go to besides Ruffle's files, as
    // a content security policy names them ("http://*.<token>.localhost:1234"):
    // when set, the page can reach nothing else, whatever its scripts do.
    std::string networkSources = {};
};

// An HTML document that plays the movie in the whole view, letterboxed on
// black, at once and with sound; on any failure of Ruffle it turns into the
// failure page. It defines nothing that the page's scripts could call.
std::string flashMoviePage(const MoviePage& page);
// Stops whatever movie the page plays. Run it in a script world apart from
// the page's, where the movie's scripts cannot reach or replace it.
std::string_view flashStopScript();

enum class FlashFailure {
    ruffleMissing,   // no Ruffle installed
    movieFailed,     // Ruffle could not load or run the movie
    fileUnreadable,  // a dropped movie file could not be read
    relayFailed,     // the player's network relay did not start
};

// The program's own short page (Chinese) saying why the movie does not play;
// detail, when given, is what the failing part said (UTF-8, shown as text).
std::string flashFailurePage(FlashFailure failure, std::string_view movieAddress,
                             std::string_view detail = {});

// How the player page's process ended, when not normally.
enum class PageEnd { abnormal, crashed, killed };

struct PlayerStop {
    PageEnd end = PageEnd::crashed;
    int exitCode = 0;
    // The room's player address (UTF-8).
    std::string roomAddress;
    // The player plays the room again by itself; otherwise it waits for the user.
    bool retrying = false;
};

// The program's own page (Chinese) saying that the player stopped: what
// ended, the room's address, and what comes next.
std::string playerStoppedPage(const PlayerStop& stop);

// text as a JavaScript string literal that is also safe inside a <script>
// element (no "<", no line terminators). text is UTF-8.
std::string javaScriptString(std::string_view text);
// text with &, <, >, " and ' escaped for HTML.
std::string escapeHtml(std::string_view text);

}  // namespace kivo
