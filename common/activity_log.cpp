#include "common/activity_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace ixan {

std::string padNumber(std::int32_t number) {
    std::string digits = std::to_string(number);
    return number < 10 ? "0" + digits : digits;
}

std::string formatLogStamp(const std::tm& local) {
    return padNumber(local.tm_year + 1900) + "-" + padNumber(local.tm_mon + 1) + "-" +
           padNumber(local.tm_mday) + " " + padNumber(local.tm_hour) + ":" +
           padNumber(local.tm_min) + ":" + padNumber(local.tm_sec);
}

void appendLogLine(const std::string& path, std::string_view message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);

    std::string line = formatLogStamp(local);
    line += ' ';
    line.append(message);
    line += '\n';

    if (path.empty()) {
        return;
    }
    // O_NONBLOCK: a log path naming a FIFO without a reader must not stall the caller.
    // 0660 (less the umask): operators in the file's group append to it too.
    UniqueFd fd(::open(path.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0660));
    if (!fd) {
        return;
    }
    // One write per line: O_APPEND keeps lines of concurrent writers whole.
    writeAll(fd.get(), line);
}

void ActivityLog::append(std::string_view message) const {
    appendLogLine(path(), message);
}

void ActivityLog::setPath(std::string path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    path_ = std::move(path);
}

std::string ActivityLog::path() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return path_;
}

}  // namespace ixan
