// kivo-demo-site: serves the demo live site on 127.0.0.1 until SIGINT or
// SIGTERM. Point a client's http_proxy at it to reach the demo instead of the
// network.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "demo/big_page.h"
#include "demo/demo_page.h"
#include "demo/demo_site.h"
#include "text/ascii.h"

namespace {

// Printed to stdout for --help and to stderr, with status 64, for any command line that does not
// parse.
constexpr std::string_view usage =
    "Usage: kivo-demo-site [--port N] [--rooms N | --more-rooms N]\n"
    "       kivo-demo-site --help\n"
    "Serves the demo live site on 127.0.0.1; it also answers as an HTTP proxy\n"
    "for the site and player hosts (http_proxy=http://127.0.0.1:PORT).\n"
    "\n"
    "The player host also serves each room's live stream at /live/N.flv (N: 1 to\n"
    "12 digits): FLV of Sorenson H.263 video showing the room number and a clock,\n"
    "with a tone of the room's pitch, sent at its own pace until the client goes;\n"
    "at most 16 streams at once.\n"
    "\n"
    "Rooms come and go while it runs, as on a live site: GET /demo/hide?sid=N on\n"
    "the site host leaves room N out of the home page, /demo/show?sid=N lists it\n"
    "again (curl -x http://127.0.0.1:PORT http://SITE-HOST/demo/hide?sid=731).\n"
    "\n"
    "  --port N        listen on port N (default 0: any free port)\n"
    "  --more-rooms N  the demo page with N more rooms (2001 up) after its own\n"
    "                  (default 300; at most 200000)\n"
    "  --rooms N       serve a generated page with N rooms (at most 200000, about\n"
    "                  524 bytes each) instead of the demo page\n"
    "  -h, --help      show this text\n"
    "\n"
    "The first line of output is \"demo-site: listening on 127.0.0.1:PORT\";\n"
    "then one line per answered request (a live stream's when it ends, and\n"
    "\"streaming HOST/live/N.flv\" when it starts). Exit status: 0 when stopped by\n"
    "SIGINT or SIGTERM, 1 when the port cannot be listened on, 64 for a wrong\n"
    "command line.\n";

// The status for a wrong command line, as the usage text states.
constexpr int exitUsage = 64;
// About 100 MB of page; more only measures the machine's memory.
constexpr int maxRooms = 200'000;

// Filled in by parseArguments; a later occurrence of an option overwrites an earlier one.
struct Settings {
    int port = 0;
    // When set, a generated page of this many rooms is served and moreRooms goes unused, even if
    // both options were given.
    std::optional<int> rooms;
    // Rooms added to the demo page, so that its list is as long as a real
    // site's front page.
    int moreRooms = 300;
    bool help = false;
};

// Returns nothing for an unknown argument, an option missing its value or a value
// parseAsciiDecimal rejects; ports are bounded by 65535 and room counts by maxRooms. A help flag
// sets help but parsing continues, so a bad argument after it still gives the usage error.
std::optional<Settings> parseArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            settings.help = true;
            continue;
        }
        // Also rejects an option that is the last argument, since it has no value after it.
        if ((arg != "--port" && arg != "--rooms" && arg != "--more-rooms") || i + 1 >= argc) {
            return std::nullopt;
        }
        const bool isPort = arg == "--port";
        // Consumes the value by advancing i, so the loop resumes after it.
        const auto value = kivo::parseAsciiDecimal(argv[++i], isPort ? 65535 : maxRooms);
        if (!value) {
            return std::nullopt;
        }
        if (isPort) {
            settings.port = *value;
        } else if (arg == "--rooms") {
            settings.rooms = *value;
        } else {
            settings.moreRooms = *value;
        }
    }
    return settings;
}

// The demo page with count more room cards before its end.
kivo::Text demoPageWithMoreRooms(int count) {
    // The generated cards are plain ASCII, so they can be inserted into the GBK bytes without
    // conversion.
    kivo::Text page = kivo::demoHomePage();
    std::string cards = "<ul class=\"room-list more\">\n";
    for (int i = 0; i < count; ++i) {
        // Room numbers start at 2001 and uids at 900001; with the default 300, that gives sids
        // 2001 to 2300 and uids 900001 to 900300.
        const std::string sid = std::to_string(2001 + i);
        cards += "<li class=\"room-card\" data-sid=\"" + sid + "\" data-ssid=\"" + sid +
                 "\" data-uid=\"" + std::to_string(900001 + i) + "\">" + sid + "</li>\n";
    }
    cards += "</ul>\n";
    // The last "</body>" is used; without one, the list goes at the very end.
    const auto end = page.rfind("</body>");
    page.insert(end == kivo::Text::npos ? page.size() : end, cards);
    return page;
}

// Server threads log concurrently; each line goes out whole and at once so
// that a script waiting for it sees it.
void printLine(std::string_view line) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    // The prefix "demo-site: " is 11 bytes.
    std::fwrite("demo-site: ", 1, 11, stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushes each line, since stdout to a pipe would otherwise hold it back.
    std::fflush(stdout);
}

int serve(const Settings& settings) {
    // Blocked before any server thread exists, so only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, so it must be set before the DemoSite starts its threads.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a client that has gone then fails as an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    kivo::DemoSiteOptions options;
    // The size product is taken in size_t, so 200000 rooms cannot overflow an int.
    options.homePage =
        settings.rooms
            ? kivo::bigHomePage(*settings.rooms, static_cast<std::size_t>(*settings.rooms) *
                                                     kivo::bigPageBytesPerRoom)
            : demoPageWithMoreRooms(settings.moreRooms);
    options.log = printLine;
    kivo::DemoSite site(std::move(options));
    const int port = site.start(settings.port);
    if (port < 0) {
        std::fprintf(stderr, "kivo-demo-site: cannot listen on 127.0.0.1:%d\n", settings.port);
        return 1;
    }
    printLine("listening on 127.0.0.1:" + std::to_string(port));

    int signal = 0;
    // Blocks until SIGINT or SIGTERM arrives; either one leads to a normal stop and status 0.
    sigwait(&stopSignals, &signal);
    site.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto settings = parseArguments(argc, argv);
        if (!settings) {
            std::fwrite(usage.data(), 1, usage.size(), stderr);
            return exitUsage;
        }
        if (settings->help) {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        return serve(*settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-demo-site: %s\n", e.what());
        return 1;
    }
}
