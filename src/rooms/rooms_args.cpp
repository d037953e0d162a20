/*
 * Reads kivo-rooms' arguments into a RoomsArgs and stops at the first problem with a usage error.
 */
#include "rooms/rooms_args.h"

#include <string_view>

namespace kivo {
namespace {

RoomsArgs usageError(std::string problem) {
    RoomsArgs args;
    args.action = RoomsArgs::Action::usageError;
    args.problem = std::move(problem);
    return args;
}

}  // namespace

RoomsArgs parseRoomsArgs(int argc, const char* const* argv) {
    RoomsArgs args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A lone "-" counts as an address, and after "--" every argument does, even one starting
        // with '-'.
        const bool isOption = !optionsEnded && arg.size() > 1 && arg.front() == '-';
        if (!isOption) {
            // Options and the address may come in any order, but a second address is an error.
            if (args.address) {
                return usageError("more than one address: " + std::string(arg));
            }
            args.address = std::string(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--json") {
            args.json = true;
        } else if (arg == "--help" || arg == "-h") {
            // Setting help unconditionally makes it win also when --version came first.
            args.action = RoomsArgs::Action::help;
        } else if (arg == "--version") {
            // --help wins when both are given.
            if (args.action != RoomsArgs::Action::help) {
                args.action = RoomsArgs::Action::version;
            }
        } else {
            return usageError("unknown option: " + std::string(arg));
        }
    }
    return args;
}

}  // namespace kivo
