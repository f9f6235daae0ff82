#pragma once
// Helpers for the service tests: the activity log's messages and a recording stand-in
// for systemctl.

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ixan::test {

// Lines of the activity log without their time stamps ("YYYY-MM-DD HH:MM:SS ").
std::vector<std::string> logMessages(const std::string& path);

// A shell script standing in for systemctl: appends its arguments as one line to a
// calls file, writes noise to its standard output and error, and exits with the code
// configured for its first argument (0 otherwise).
class FakeSystemctl {
  public:
    explicit FakeSystemctl(const TempDir& dir,
                           std::vector<std::pair<std::string, int>> exitCodes = {});
    const std::string& path() const { return path_; }
    const std::string& callsPath() const { return callsPath_; }
    std::vector<std::string> calls() const;
    void clearCalls() const;

  private:
    std::string path_;
    std::string callsPath_;
};

}  // namespace ixan::test
