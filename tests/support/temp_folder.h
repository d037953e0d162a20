// A folder of a test's own under the system's temporary folder, removed with
// everything in it when the test is done.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kivo::test {

class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Every file and folder below path(), relative to it, sorted.
    std::vector<std::string> contents() const;

  private:
    std::filesystem::path path_;
};

// The whole of a file ("" when it cannot be read), and a file written whole.
std::string readWholeFile(const std::filesystem::path& path);
void writeWholeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace kivo::test
