/*
 * Holds the help text and a one-pass parser of the command line. parseLiveArgs walks the arguments
 * after the program name, stops at "--", and sets fields of LiveArgs for the switches it knows.
 * Anything else, including Qt's options and their values, is skipped without error so QApplication
 * can take it. Help returns at once; the other switches accumulate.
 */
#include "app/live_args.h"

namespace kivo {

// The switches described here are the ones parseLiveArgs compares against; the text ends in a
// newline.
const std::string_view liveUsage =
    "Usage: kivo-live [--no-prepare] [--no-settings] [Qt options]\n"
    "       kivo-live --help | --version\n"
    "Lists the live rooms of the site's home page in a window and plays a chosen\n"
    "room in an embedded web browser.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "  --no-prepare   do not get the player ready in the background after the\n"
    "                 first scan (saves memory until a room is played)\n"
    "  --no-settings  read and write no file: no favourites, history or\n"
    "                 remembered windows, as in the first version\n"
    "\n"
    "Keys in the room list (its context menu, or the Menu key, lists them too):\n"
    "  F5             refresh the list\n"
    "  Enter          play the selected room (as a double-click does)\n"
    "  Ctrl+F         search by room number or name (or just type in the list);\n"
    "                 Esc clears the search\n"
    "  Ctrl+D         star or unstar the selected room (in the player: the room\n"
    "                 that plays)\n"
    "  Ctrl+B         show favourites only (offline ones greyed)\n"
    "  Ctrl+1/2/3     sort by id, sid or address; again: reversed; a third time:\n"
    "                 page order (or click the column's header)\n"
    "  Ctrl+H         the rooms played last; Ctrl+Shift+Delete clears them\n"
    "Keys in the player:\n"
    "  F5             play the room again     F11   full screen\n"
    "  M              mute or unmute          +/-   volume up or down\n"
    "  Esc            leave full screen or close the player; Ctrl+W closes it\n"
    "\n"
    "Favourites, history, the windows' places, the volume, the search, the sort\n"
    "and the automatic refresh are kept in $XDG_CONFIG_HOME/kivo-live/settings.json\n"
    "(~/.config/kivo-live/settings.json). Qt's own options (-platform NAME,\n"
    "-style NAME, ...) are accepted.\n"
    "The list's requests honour http_proxy, https_proxy and no_proxy; the player\n"
    "follows the system proxy settings.\n"
    "The player plays the site's Flash movies with Ruffle, found in\n"
    "share/kivo-live/ruffle beside the program's bin/, or in KIVO_RUFFLE_DIR.\n";

LiveArgs parseLiveArgs(int argc, const char* const* argv) {
    LiveArgs args;
    // Index 0, the program's own name, is never examined.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Nothing after "--" is looked at, so "kivo-live -- --help" runs normally.
        if (arg == "--") {
            break;
        }
        // Returning at once ignores everything later: "--help --no-settings" leaves useSettings
        // true.
        if (arg == "--help" || arg == "-h") {
            args.request = LiveRequest::help;  // --help wins over --version
            return args;
        }
        // No return here, so a later --help still overrides it, and repeated switches change
        // nothing.
        if (arg == "--version") {
            args.request = LiveRequest::version;
        } else if (arg == "--no-prepare") {
            args.preparePlayer = false;
        } else if (arg == "--no-settings") {
            // Unknown arguments fall through silently; in "-platform xcb" both words are skipped.
            args.useSettings = false;
        }
    }
    return args;
}

}  // namespace kivo
