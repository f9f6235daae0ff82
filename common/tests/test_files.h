/*
 * Gives tests a temporary folder that is deleted with everything in it when its TempDir goes out
 * of scope, plus helpers that write and read whole files as raw bytes.
 */
#pragma once
// Temporary folders and files for tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/tests/scoped_env.h"

namespace ixan::test {

class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ixan-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place; when it fails, path_ stays empty.
        if (char* made = ::mkdtemp(tmpl.data())) {
            path_ = made;
        }
    }
    // Copying is disabled so that only one object ever removes the folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace ixan::test
