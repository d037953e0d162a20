#include "app/live_args.h"

namespace kivo {

const std::string_view liveUsage =
    "Usage: kivo-live [--no-prepare] [Qt options]\n"
    "       kivo-live --help | --version\n"
    "Lists the live rooms of the site's home page in a window and plays a chosen\n"
    "room in an embedded web browser.\n"
    "\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "  --no-prepare   do not get the player ready in the background after the\n"
    "                 first scan (saves memory until a room is played)\n"
    "\n"
    "Keys: F5 refreshes the list; a double-click or Enter plays the selected room;\n"
    "in the player, F5 plays the room again, F11 toggles full screen and Escape\n"
    "leaves it or closes the player. Qt's own options (-platform NAME, -style NAME, ...) are "
    "accepted.\n"
    "The list's requests honour http_proxy, https_proxy and no_proxy; the player\n"
    "follows the system proxy settings.\n"
    "The player plays the site's Flash movies with Ruffle, found in\n"
    "share/kivo-live/ruffle beside the program's bin/, or in KIVO_RUFFLE_DIR.\n";

LiveArgs parseLiveArgs(int argc, const char* const* argv) {
    LiveArgs args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        if (arg == "--help" || arg == "-h") {
            args.request = LiveRequest::help;  // --help wins over --version
            return args;
        }
        if (arg == "--version") {
            args.request = LiveRequest::version;
        } else if (arg == "--no-prepare") {
            args.preparePlayer = false;
        }
    }
    return args;
}

}  // namespace kivo
