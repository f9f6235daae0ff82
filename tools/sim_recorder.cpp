/*
 * Opens the recording file and appends request bytes to it. open returns a status together with a
 * recorder, and the recorder only on success. append sends all writers in this process through one
 * mutex.
 */
#include "tools/sim_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/errno_status.h"
#include "common/fd_io.h"

namespace ixan::sim {

RequestRecorder::Opened RequestRecorder::open(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        return {errnoStatus(errno, "cannot open " + path), nullptr};
    }
    return {Status::success(),
            std::unique_ptr<RequestRecorder>(new RequestRecorder(std::move(fd)))};
}

bool RequestRecorder::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    return writeAll(fd_.get(), bytes);
}

}  // namespace ixan::sim
