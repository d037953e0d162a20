// kivo-rooms: the room scan of the window, for scripts. Prints one line per
// room (ordinal, room name, player address; tab-separated, UTF-8) or, with
// --json, the same rows as a JSON array.
#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "rooms/rooms_args.h"
#include "rooms/rooms_report.h"
#include "rooms/row_printer.h"
#include "scan/room_scan.h"
#include "text/codepage.h"
#include "text/text.h"

namespace {

constexpr std::string_view usage =
    "Usage: kivo-rooms [--json] [ADDRESS]\n"
    "       kivo-rooms --help | --version\n"
    "Fetches the live site's home page and lists its rooms, one line per room:\n"
    "ordinal, room name and player address, separated by tabs (UTF-8).\n"
    "\n"
    "  ADDRESS      fetch this page instead of the site's home page\n"
    "  --json       print the rows as a JSON array of {\"id\", \"sid\", \"address\"}\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "  --           end of options: what follows is the address\n"
    "\n"
    "The request honours http_proxy, https_proxy and no_proxy. Exit status: 0 when\n"
    "the page was fetched (also when it lists no room), 2 when it could not be\n"
    "fetched or searched, 64 for a wrong command line, 74 when the output could not\n"
    "be written.\n"
    "The manual page kivo-rooms(1) says more.\n";

// The exit codes the usage text promises; main adds 1 for an exception that escapes run.
constexpr int exitFetchFailed = 2;
constexpr int exitUsage = 64;
constexpr int exitWriteFailed = 74;

void printText(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

int scan(const kivo::RoomsArgs& args) {
    kivo::ScanOptions options;
    if (args.address) {
        // The typed address is UTF-8 and is converted to GBK before addressToFetch gets it.
        options.address = kivo::addressToFetch(kivo::utf8ToGbk(*args.address));
    }
    // Bigger writes than the default buffer; rows arrive in batches anyway.
    static char buffer[1 << 16];
    // The buffer is static because stdout keeps using it after scan returns, until the stream is
    // flushed at exit; setvbuf also has to come before any output to stdout, as it does here.
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    kivo::RowPrinter printer(stdout, args.json ? kivo::RowFormat::json : kivo::RowFormat::tabs);
    // Nothing here ever cancels the scan.
    const std::atomic<bool> never{false};
    kivo::RoomScan(printer, never, options);

    const kivo::ScanOutcome& outcome = printer.outcome();
    // An unfinished printer or a failed outcome means exit 2, with a line naming the address as
    // typed, or the home page converted back to UTF-8.
    if (!printer.finished() || !outcome.succeeded()) {
        const std::string given =
            args.address ? *args.address : kivo::gbkToUtf8(kivo::homePageAddress);
        std::fprintf(stderr, "%s\n", kivo::failureLine(given, outcome).c_str());
        return exitFetchFailed;
    }
    // Rows already printed may still sit in the full buffer, so a failed write can show only at
    // close, which gives 74.
    if (!printer.close()) {
        std::fprintf(stderr, "kivo-rooms: cannot write the output\n");
        return exitWriteFailed;
    }
    return 0;
}

int run(int argc, char** argv) {
    const kivo::RoomsArgs args = kivo::parseRoomsArgs(argc, argv);
    // Usage errors print the problem and the usage to stderr and give 64; help and version print
    // to stdout and give 0.
    switch (args.action) {
        case kivo::RoomsArgs::Action::usageError:
            std::fprintf(stderr, "kivo-rooms: %s\n", args.problem.c_str());
            printText(stderr, usage);
            return exitUsage;
        case kivo::RoomsArgs::Action::help:
            printText(stdout, usage);
            return 0;
        case kivo::RoomsArgs::Action::version:
            // KIVO_VERSION must be a string literal, since it is pasted into the text at compile
            // time.
            printText(stdout, "kivo-rooms " KIVO_VERSION "\n");
            return 0;
        case kivo::RoomsArgs::Action::scan:
            break;
    }
    return scan(args);
}

}  // namespace

int main(int argc, char** argv) {
    // Any std::exception that escapes run becomes a message and exit status 1.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-rooms: %s\n", e.what());
        return 1;
    }
}
