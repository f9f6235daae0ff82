#pragma once
// An activity log in a fresh temporary file, for the code under test to write to; reads
// its messages back (time stamps cut off).

#include <string>
#include <vector>

#include "common/activity_log.h"
#include "tests/support/temp_dir.h"

namespace ixan::test {

class LogCapture {
  public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    const ActivityLog& log() const { return log_; }
    std::vector<std::string> messages() const;

  private:
    TempDir dir_;
    std::string path_;
    ActivityLog log_;
};

}  // namespace ixan::test
