#pragma once
// The activity log: one time-stamped line per message, appended with one
// open-append-close so that several processes can share the file without a lock.

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

namespace ixan {

// The log a program writes to: the file named by the [Global] key `log` of its
// configuration. Each program owns one and hands it to the code that logs; a reload of
// the configuration points it at the new file. Thread-safe.
class ActivityLog {
  public:
    // A log that loses every line (no file).
    ActivityLog() = default;
    explicit ActivityLog(std::string path) : path_(std::move(path)) {}
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    // Appends one line (see appendLogLine). Failures lose the line and are not reported.
    void append(std::string_view message) const;

    void setPath(std::string path);
    std::string path() const;

  private:
    mutable std::mutex mutex_;
    std::string path_;
};

// Appends one time-stamped line to the file at path; an empty path loses it. A new file
// gets mode 0660 less the umask: it holds passwords, so it is meant for a folder whose
// group is that of the operators.
void appendLogLine(const std::string& path, std::string_view message);

// Decimal digits, with "0" in front of any number below 10.
std::string padNumber(std::int32_t number);

// "YYYY-MM-DD HH:MM:SS" from local calendar time.
std::string formatLogStamp(const std::tm& local);

}  // namespace ixan
