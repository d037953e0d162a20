#include "peak_memory.h"

#include <fstream>
#include <string>

namespace kivo::test {
namespace {

// A "Name:   123 kB" line of /proc/self/status in bytes; -1 when missing.
long long statusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name + ":", 0) == 0) {
            return std::stoll(line.substr(name.size() + 1)) * 1024;
        }
    }
    return -1;
}

}  // namespace

PeakRssProbe::PeakRssProbe() {
    // Writing 5 to clear_refs resets VmHWM (Linux 4.0 and later).
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    baseline_ = statusBytes("VmRSS");
    const long long peak = statusBytes("VmHWM");
    // Right after a reset the peak is the present size, give or take a page
    // or two touched since.
    usable_ = clear.good() && baseline_ > 0 && peak >= 0 && peak < baseline_ + (1 << 20);
}

long long PeakRssProbe::growth() const {
    return statusBytes("VmHWM") - baseline_;
}

}  // namespace kivo::test
