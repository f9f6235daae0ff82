#include "export/xls/replace_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ixan {

ReplacingFileOptions exportFileOptions() {
    return ReplacingFileOptions{
        .newFileMode = kNewExportFileMode, .keepMode = true, .keepOwner = true};
}

std::string replaceFileContents(const std::string& path,
                                const std::function<bool(ReplacingFile&)>& fill) {
    const std::string failure = "cannot write '" + path + "': ";
    if (path.empty() || path.back() == '/') {
        return failure + "not a file name";
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT) {
            return failure + "the folder '" + folder + "' does not exist";
        }
        return failure + "the folder '" + folder + "' cannot be used: " + std::strerror(error);
    }
    if (!S_ISDIR(info.st_mode)) {
        return failure + "'" + folder + "' is not a folder";
    }

    ReplacingFile file(path, exportFileOptions());
    if (file.isOpen() && fill(file) && file.commit()) {
        return {};
    }
    const ReplacingFileFailure& why = file.failure();
    if (why.step == ReplacingFileStep::Create) {
        return failure + "cannot create a file in '" + folder +
               "': " + std::strerror(why.errorNumber);
    }
    if (why.errorNumber == 0) {
        return failure + "writing stopped";
    }
    return failure + std::strerror(why.errorNumber);
}

std::string replaceFileContents(const std::string& path,
                                const std::vector<std::span<const std::uint8_t>>& parts) {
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
