/*
 * Creates a uniquely named folder under the system temporary folder, lists it for checks and
 * removes it on destruction; two helpers read and write whole files in binary.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kivo::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kivo-test-XXXXXX").string();
    // mkdtemp replaces the Xs in place, so pattern becomes the folder's real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error code keeps the destructor from throwing; whatever cannot be removed is left.
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::contents() const {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(path_, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        names.push_back(fs::relative(it->path(), path_).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeWholeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Binary mode writes content byte for byte; a failure is not reported.
    out << content;
}

}  // namespace kivo::test
