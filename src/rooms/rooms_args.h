// The command line of kivo-rooms.
#pragma once

#include <optional>
#include <string>

namespace kivo {

struct RoomsArgs {
    enum class Action { scan, help, version, usageError };
    Action action = Action::scan;
    bool json = false;
    // Replaces the home page address when given (as typed, UTF-8).
    std::optional<std::string> address;
    // What was wrong, for the usage error.
    std::string problem;
};

RoomsArgs parseRoomsArgs(int argc, const char* const* argv);

}  // namespace kivo
