/*
 * Writes a file's new content to a hidden temporary file in the same folder and renames it over
 * the target on commit, so a reader sees either the old file or the whole new one. The constructor
 * creates the temporary; write gathers data in a buffer; commit flushes, syncs, closes, renames
 * and syncs the folder. Discard, run by the destructor and on every failure, deletes the
 * temporary. The first failure is kept for status, and write and commit refuse to work once one is
 * recorded.
 */
#include "common/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include "common/errno_status.h"
#include "common/fd_io.h"

namespace ixan {
namespace {

// Writes smaller than this, 256 KiB, are gathered in memory before reaching the descriptor.
constexpr std::size_t kBufferBytes = 256 * 1024;

// For example, "/data/x.cfg" gives "x.cfg", and a path without a slash is returned whole.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// realpath returns memory from malloc, which has to be released with free.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

ReplacingFile::ReplacingFile(std::string path, const ReplacingFileOptions& options)
    : target_(std::move(path)) {
    // A failed open removes any temporary it had created; the recorded failure stays for status.
    if (!open(options)) {
        discard();
    }
}

ReplacingFile::~ReplacingFile() {
    discard();
}

bool ReplacingFile::open(const ReplacingFileOptions& options) {
    // An empty path or one ending in a slash names no file, and it fails before anything is
    // created.
    if (target_.empty() || target_.back() == '/') {
        fail(ReplacingFileStep::Name, "", 0, target_);
        return false;
    }
    struct stat info {};
    // With followSymlink, a link is resolved, so the rename replaces the file it points to rather
    // than the link. A dangling link fails at realpath.
    if (options.followSymlink && ::lstat(target_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        const std::unique_ptr<char, FreeDeleter> real(::realpath(target_.c_str(), nullptr));
        if (!real) {
            fail(ReplacingFileStep::ResolveLink, "realpath", errno, target_);
            return false;
        }
        target_ = real.get();
    }
    // stat follows links, so hadOld and info describe what the path ends at.
    const bool hadOld = ::stat(target_.c_str(), &info) == 0;
    // With refuseUnwritable, an existing target that is not a regular file, or that this process
    // may not write, is refused before any temporary exists. A missing target passes.
    if (options.refuseUnwritable && hadOld) {
        if (!S_ISREG(info.st_mode)) {
            fail(ReplacingFileStep::NotRegular, "", 0, target_);
            return false;
        }
        if (::access(target_.c_str(), W_OK) != 0) {
            fail(ReplacingFileStep::Access, "access", errno, target_);
            return false;
        }
    }
    // Mode and owner are taken over only from an old regular file. The 07777 mask keeps the
    // permission, set-id and sticky bits: for example, 0100644 gives 0644.
    const bool keep = hadOld && S_ISREG(info.st_mode);
    const bool keepMode = keep && options.keepMode;
    const bool setMode = options.exactMode || keepMode;
    const mode_t mode = keepMode ? (info.st_mode & 07777) : options.newFileMode;

    folder_ = folderOf(target_);
    // The temporary sits beside the target, which keeps the rename in one filesystem. For example,
    // /data/x.cfg gives the prefix /data/.x.cfg., and a target in / avoids a double slash.
    const std::string prefix = (folder_ == "/" ? "" : folder_) + "/." + baseName(target_) + ".";
    if (setMode) {
        // Starts as an owner-only file; the mode is set below.
        tempPath_ = prefix + "XXXXXX";
        // mkostemp fills in XXXXXX and creates the file with mode 0600.
        fd_.reset(::mkostemp(tempPath_.data(), O_CLOEXEC));
        if (!fd_) {
            fail(ReplacingFileStep::Create, "mkstemp", errno, tempPath_);
            tempPath_.clear();
            return false;
        }
    } else {
        // open() rather than mkostemp(), so that the umask applies to the mode.
        std::random_device seed;
        std::mt19937_64 random(seed());
        int error = EEXIST;
        // Tries up to 100 random names, but only while the failure is EEXIST. Any other error ends
        // the loop at once.
        for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
            tempPath_ = prefix + std::to_string(random() % 1000000000) + ".tmp";
            fd_.reset(::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                             options.newFileMode));
            error = fd_ ? 0 : errno;
        }
        if (!fd_) {
            fail(ReplacingFileStep::Create, "open", error, tempPath_);
            tempPath_.clear();
            return false;
        }
    }
    if (keep && options.keepOwner) {
        // Best effort: an unprivileged process keeps its own owner.
        if (::fchown(fd_.get(), info.st_uid, info.st_gid) != 0) {
            [[maybe_unused]] const int ignored =
                ::fchown(fd_.get(), static_cast<uid_t>(-1), info.st_gid);
        }
    }
    // After fchown, which may clear the set-id bits.
    if (setMode && ::fchmod(fd_.get(), mode) != 0) {
        fail(ReplacingFileStep::Mode, "fchmod", errno, tempPath_);
        return false;
    }
    // Reserved once, so appends up to the flush threshold do not reallocate.
    buffer_.reserve(kBufferBytes);
    return true;
}

void ReplacingFile::fail(ReplacingFileStep step, const char* call, int errorNumber,
                         std::string path) {
    // Only the first failure is kept, so errors in later cleanup do not hide the cause.
    if (!failed()) {
        failure_ = ReplacingFileFailure{step, call, errorNumber, std::move(path)};
    }
}

Status ReplacingFile::status() const {
    switch (failure_.step) {
        case ReplacingFileStep::None:
            return Status::success();
        case ReplacingFileStep::Name:
            return Status::error(ErrorKind::Invalid,
                                 failure_.path.empty()
                                     ? "no file name given"
                                     : "'" + failure_.path + "' is not a file name");
        case ReplacingFileStep::NotRegular:
            return Status::error(ErrorKind::Invalid, failure_.path + " is not a regular file");
        case ReplacingFileStep::Rename:
            // The message names both the temporary and the target it was to replace.
            return errnoStatus(failure_.errorNumber, "rename " + failure_.path + " -> " + target_);
        default:
            return errnoStatus(failure_.errorNumber,
                               std::string(failure_.call) + " " + failure_.path);
    }
}

bool ReplacingFile::flushBuffer() {
    if (!fd_ || failed()) {
        return false;
    }
    if (!writeAll(fd_.get(), buffer_)) {
        fail(ReplacingFileStep::Write, "write", errno, tempPath_);
        return false;
    }
    buffer_.clear();
    return true;
}

bool ReplacingFile::write(std::string_view data) {
    if (!fd_ || failed()) {
        return false;
    }
    // When the new data would overflow the buffer, the buffer is written first. For example, 100
    // KiB held plus 200 KiB arriving is more than 256 KiB, so the 100 KiB goes out and the 200 KiB
    // is buffered.
    if (buffer_.size() + data.size() > kBufferBytes && !flushBuffer()) {
        return false;
    }
    // Data of at least the buffer size is written directly after the flush instead of being copied
    // into the buffer.
    if (data.size() >= kBufferBytes) {
        if (!writeAll(fd_.get(), data)) {
            fail(ReplacingFileStep::Write, "write", errno, tempPath_);
            return false;
        }
        return true;
    }
    buffer_.append(data);
    return true;
}

bool ReplacingFile::write(std::span<const std::uint8_t> data) {
    return write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

Status ReplacingFile::commit() {
    // A commit with no open file, after a failure or after an earlier commit, discards. "Not open"
    // is reported only when no failure was recorded.
    if (!fd_ || !flushBuffer()) {
        discard();
        return failed() ? status() : Status::error(ErrorKind::Invalid, "the file is not open");
    }
    // Syncing before the rename puts the content on disk before the target name points to it.
    if (::fsync(fd_.get()) != 0) {
        fail(ReplacingFileStep::Sync, "fsync", errno, tempPath_);
    } else if (::close(fd_.release()) != 0) {
        fail(ReplacingFileStep::Close, "close", errno, tempPath_);
    } else if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        fail(ReplacingFileStep::Rename, "rename", errno, tempPath_);
    }
    if (failed()) {
        discard();
        return status();
    }
    // After the rename the temporary name no longer exists; clearing it keeps discard from
    // unlinking that name later.
    tempPath_.clear();
    // Makes the rename itself durable; the file is complete either way.
    syncFolder(folder_);
    return Status::success();
}

void ReplacingFile::discard() {
    // Closes the descriptor before the temporary is unlinked. Calling discard again does nothing
    // more.
    fd_.reset();
    buffer_.clear();
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

}  // namespace ixan
