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
    // Give the movie its bytes through kivoLoadData() instead of fetching
    // movieAddress (a local file).
    bool dataFromProgram = false;
};

// An HTML document that plays the movie in the whole view, letterboxed on
// black, at once and with sound; on any failure of Ruffle it turns into the
// failure page. It answers window.kivoStop() by stopping the movie.
std::string flashMoviePage(const MoviePage& page);

enum class FlashFailure {
    ruffleMissing,   // no Ruffle installed
    movieFailed,     // Ruffle could not load or run the movie
    fileUnreadable,  // a dropped movie file could not be read
};

// The program's own short page (Chinese) saying why the movie does not play.
std::string flashFailurePage(FlashFailure failure, std::string_view movieAddress);

// text as a JavaScript string literal that is also safe inside a <script>
// element (no "<", no line terminators). text is UTF-8.
std::string javaScriptString(std::string_view text);
// text with &, <, >, " and ' escaped for HTML.
std::string escapeHtml(std::string_view text);

}  // namespace kivo
