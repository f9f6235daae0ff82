/*
 * Implements LogCapture: the constructor points an ActivityLog at a file in its own temp folder,
 * and `messages()` rereads that file line by line with the time stamp cut off.
 */
#include "polling/tests/log_capture.h"

#include <fstream>
#include <sstream>

namespace ixan::test {

namespace {
constexpr std::size_t kStampLength = 20;  // "YYYY-MM-DD HH:MM:SS "
}

LogCapture::LogCapture() {
    path_ = dir_.file("activity.log");
    log_.setPath(path_);
}

LogCapture::~LogCapture() = default;

std::vector<std::string> LogCapture::messages() const {
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> result;
    std::string line;
    while (std::getline(in, line)) {
        // A line shorter than a stamp is kept whole, so `substr` is never given a start past the
        // line's end.
        result.push_back(line.size() >= kStampLength ? line.substr(kStampLength) : line);
    }
    return result;
}

}  // namespace ixan::test
