#pragma once
// Temporary folders and whole-file reads and writes for tests.

#include <string>
#include <vector>

namespace ixan::test {

// A fresh folder (mode 0700) under the system's temporary folder, removed with everything
// in it on destruction. Throws std::runtime_error when it cannot be made.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};

// A fresh path in a temporary folder that lives until the test program ends.
std::string tempPath(const std::string& name);

// Replaces the file's content; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& content);
// The whole file; empty when it is missing.
std::string readFile(const std::string& path);
// True when there is a directory entry at path (a dangling link counts).
bool fileExists(const std::string& path);

}  // namespace ixan::test
