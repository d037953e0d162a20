// The command line of kivo-live. Qt's own options (-platform, -style, ...)
// are left to QApplication; only the requests that need no window are
// answered here, before any window system is touched.
#pragma once

#include <string_view>

namespace kivo {

enum class LiveRequest { run, help, version };

struct LiveArgs {
    LiveRequest request = LiveRequest::run;
    // Get the player ready once the first scan has ended (--no-prepare: not).
    bool preparePlayer = true;
    // Read and write the settings file (--no-settings: keep nothing, as
    // the program always did).
    bool useSettings = true;
};

LiveArgs parseLiveArgs(int argc, const char* const* argv);

extern const std::string_view liveUsage;

}  // namespace kivo
