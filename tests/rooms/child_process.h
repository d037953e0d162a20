// Runs a program to its end with a chosen environment and collects what it
// wrote to stdout and stderr.
#pragma once

#include <string>
#include <vector>

namespace kivo::test {

struct ChildResult {
    int exitCode = -1;  // -1 when it could not be run or did not exit normally
    std::string out;
    std::string err;
};

// The environment of this process without any proxy setting, plus extra
// ("NAME=value") entries.
std::vector<std::string> environmentWithoutProxy(const std::vector<std::string>& extra = {});

ChildResult runChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& environment);

}  // namespace kivo::test
