/*
 * Writes export files through ReplacingFile after checking that the folder of the target exists
 * and is a folder. Every failure becomes a Status whose message starts with "cannot write
 * '<path>'", worded by the step that failed. The parts overload wraps the callback overload and
 * writes its spans in order.
 */
#include "export/xls/replace_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/errno_status.h"
#include "common/fd_io.h"

namespace ixan {

ReplacingFileOptions exportFileOptions() {
    return ReplacingFileOptions{
        .newFileMode = kNewExportFileMode, .keepMode = true, .keepOwner = true};
}

Status replaceFileContents(const std::string& path,
                           const std::function<bool(ReplacingFile&)>& fill) {
    const std::string failure = "cannot write '" + path + "'";
    // A path ending in a slash names a folder; it is refused before anything on disk is touched.
    if (path.empty() || path.back() == '/') {
        return Status::error(ErrorKind::Invalid, failure + ": not a file name");
    }
    const std::string folder = folderOf(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        // errno is read at once, before building the message strings can overwrite it.
        const int error = errno;
        if (error == ENOENT) {
            return Status::error(ErrorKind::NotFound,
                                 failure + ": the folder '" + folder + "' does not exist");
        }
        return errnoStatus(error, failure + ": the folder '" + folder + "' cannot be used");
    }
    if (!S_ISDIR(info.st_mode)) {
        return Status::error(ErrorKind::Invalid, failure + ": '" + folder + "' is not a folder");
    }

    ReplacingFile file(path, exportFileOptions());
    // fill runs only on an opened file, and a false result from it skips commit, so the target
    // stays as it was.
    if (file.isOpen() && fill(file)) {
        // The commit status is returned when it succeeded, or when the file recorded no failure of
        // its own. Otherwise the recorded failure below gives the more specific message.
        if (Status committed = file.commit(); committed || !file.failed()) {
            return committed.prefixed(failure);
        }
    }
    // Reached when opening failed, when fill returned false, or when commit failed with a recorded
    // failure.
    const ReplacingFileFailure& why = file.failure();
    if (why.step == ReplacingFileStep::Create) {
        return errnoStatus(why.errorNumber, failure + ": cannot create a file in '" + folder + "'");
    }
    // No system error was recorded, as when fill returned false without a failed write.
    if (why.errorNumber == 0) {
        return Status::error(ErrorKind::Other, failure + ": writing stopped");
    }
    return errnoStatus(why.errorNumber, failure);
}

Status replaceFileContents(const std::string& path,
                           const std::vector<std::span<const std::uint8_t>>& parts) {
    // Stops at the first failed write and returns false, so nothing is committed.
    return replaceFileContents(path, [&parts](ReplacingFile& file) {
        for (std::span<const std::uint8_t> part : parts) {
            if (!file.write(part)) {
                return false;
            }
        }
        return true;
    });
}

}  // namespace ixan
