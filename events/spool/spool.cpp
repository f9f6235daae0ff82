#include "events/spool/spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "common/fd_io.h"
#include "common/percent_escape.h"

namespace ixan {
namespace {

constexpr mode_t kSpoolFileMode = 0640;
constexpr std::string_view kEntrySuffix = ".export";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kStampDigits = 16;
constexpr std::size_t kPidDigits = 10;
constexpr std::size_t kNumberDigits = 6;
constexpr int kMaxNameAttempts = 1000000;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path.append(name);
    return path;
}

bool allDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<stamp>-<pid>-<n>" with the widths above; the pid when the stem has that shape.
std::optional<pid_t> stemPid(std::string_view stem) {
    if (stem.size() != kStampDigits + kPidDigits + kNumberDigits + 2 || stem[kStampDigits] != '-' ||
        stem[kStampDigits + 1 + kPidDigits] != '-') {
        return std::nullopt;
    }
    const std::string_view stamp = stem.substr(0, kStampDigits);
    const std::string_view pid = stem.substr(kStampDigits + 1, kPidDigits);
    const std::string_view number = stem.substr(kStampDigits + kPidDigits + 2);
    if (!allDigits(stamp) || !allDigits(pid) || !allDigits(number)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stoll(std::string(pid)));
}

std::string stemFor(std::int64_t micros, pid_t pid, int number) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%016lld-%010lld-%06d", static_cast<long long>(micros),
                  static_cast<long long>(pid), number);
    return buf;
}

std::string escapeDevice(std::string_view device) {
    std::string out;
    for (const char c : device) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20U || byte == 0x7FU || c == '%') {
            appendPercentEscape(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> unescapeDevice(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool processRuns(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

}  // namespace

SpoolWriter::SpoolWriter(std::string folder, std::string_view device) : folder_(std::move(folder)) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const pid_t pid = ::getpid();
    int error = EEXIST;
    for (int number = 0; number < kMaxNameAttempts && error == EEXIST; ++number) {
        const std::string stem = stemFor(micros, pid, number);
        name_ = stem + std::string(kEntrySuffix);
        tempPath_ = joinPath(folder_, "." + stem + std::string(kTempSuffix));
        fd_.reset(
            ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSpoolFileMode));
        error = fd_ ? 0 : errno;
        // A writer of the same microsecond may have committed this name already; while it
        // writes, its temporary name is taken, and its rename is atomic.
        if (fd_ && ::access(joinPath(folder_, name_).c_str(), F_OK) == 0) {
            fd_.reset();
            ::unlink(tempPath_.c_str());
            error = EEXIST;
        }
    }
    if (!fd_) {
        const std::string path = tempPath_;
        tempPath_.clear();
        fail("open", path, error);
        return;
    }
    // The umask must not take the group's right to read what operators may inspect.
    if (::fchmod(fd_.get(), kSpoolFileMode) != 0) {
        fail("fchmod", tempPath_, errno);
        return;
    }
    write(std::string(kSpoolHeader) + escapeDevice(device) + "\n");
}

SpoolWriter::~SpoolWriter() {
    discard();
}

void SpoolWriter::fail(std::string_view call, const std::string& path, int errorNumber) {
    if (error_.empty()) {
        error_ = systemErrorText(call, path, errorNumber);
    }
    discard();
}

void SpoolWriter::discard() {
    fd_.reset();
    if (!tempPath_.empty()) {
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool SpoolWriter::write(std::string_view bytes) {
    if (!ok() || !fd_) {
        return false;
    }
    if (!writeAll(fd_.get(), bytes)) {
        fail("write", tempPath_, errno);
        return false;
    }
    bytes_ += bytes.size();
    return true;
}

std::optional<SpoolEntry> SpoolWriter::commit() {
    if (!ok() || !fd_) {
        return std::nullopt;
    }
    const std::string path = joinPath(folder_, name_);
    if (::fsync(fd_.get()) != 0) {
        fail("fsync", tempPath_, errno);
        return std::nullopt;
    }
    if (::close(fd_.release()) != 0) {
        fail("close", tempPath_, errno);
        return std::nullopt;
    }
    if (::rename(tempPath_.c_str(), path.c_str()) != 0) {
        fail("rename", tempPath_, errno);
        return std::nullopt;
    }
    tempPath_.clear();
    // The file is complete under its name either way; the sync makes the name durable.
    syncFolder(folder_);
    return SpoolEntry{path, name_, bytes_};
}

bool prepareSpoolFolder(const std::string& folder, const std::string& like, std::string& error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            error = folder + " is not a folder";
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        error = systemErrorText("stat", folder, errno);
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = systemErrorText("mkdir", folder, errno);
        return false;
    }
    struct stat model {};
    if (!like.empty() && ::stat(like.c_str(), &model) == 0 && S_ISDIR(model.st_mode)) {
        // Best effort: only root may give the folder away; the mode follows the owner.
        if (::chown(folder.c_str(), model.st_uid, model.st_gid) != 0) {
            [[maybe_unused]] const int rc = ::chown(folder.c_str(), -1, model.st_gid);
        }
        if (::chmod(folder.c_str(), model.st_mode & 07777) != 0) {
            error = systemErrorText("chmod", folder, errno);
            return false;
        }
    }
    syncFolder(folder);
    return true;
}

bool scanSpool(const std::string& folder, std::vector<SpoolEntry>& entries, std::string& error) {
    entries.clear();
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) {
        error = systemErrorText("opendir", folder, errno);
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            break;
        }
        const std::string_view name = item->d_name;
        if (name.starts_with('.') && name.ends_with(kTempSuffix)) {
            const std::string_view stem = name.substr(1, name.size() - 1 - kTempSuffix.size());
            const std::optional<pid_t> pid = stemPid(stem);
            if (pid && !processRuns(*pid)) {
                // A writer that died before it was done: the body was never complete.
                ::unlink(joinPath(folder, name).c_str());
            }
            continue;
        }
        if (!name.ends_with(kEntrySuffix) ||
            !stemPid(name.substr(0, name.size() - kEntrySuffix.size()))) {
            continue;
        }
        SpoolEntry entry{joinPath(folder, name), std::string(name), 0};
        struct stat st {};
        if (::stat(entry.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;  // removed meanwhile by another process
        }
        entry.bytes = static_cast<std::uint64_t>(st.st_size);
        entries.push_back(std::move(entry));
    }
    if (errno != 0) {
        error = systemErrorText("readdir", folder, errno);
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [](const SpoolEntry& a, const SpoolEntry& b) { return a.name < b.name; });
    return true;
}

namespace {

// The file's bytes, or its first `limit` bytes and at least its first line.
SpoolRead readSpoolFile(const SpoolEntry& entry, std::size_t limit, std::string& data,
                        std::string& error) {
    const UniqueFd fd(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            return SpoolRead::Gone;
        }
        error = systemErrorText("open", entry.path, errno);
        return SpoolRead::Unreadable;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = systemErrorText("fstat", entry.path, errno);
        return SpoolRead::Unreadable;
    }
    data.assign(std::min(static_cast<std::size_t>(st.st_size), limit), '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got >= limit && data.find('\n') != std::string::npos) {
                break;
            }
            data.resize(data.size() + 65536);  // the file may have grown
        }
        const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = systemErrorText("read", entry.path, errno);
            return SpoolRead::Unreadable;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    data.resize(got);
    return SpoolRead::Ok;
}

// The device key of the header; npos in headerEnd when there is no valid header.
std::optional<std::string> parseHeader(std::string_view data, std::size_t& headerEnd) {
    headerEnd = data.find('\n');
    if (!data.starts_with(kSpoolHeader) || headerEnd == std::string_view::npos) {
        return std::nullopt;
    }
    return unescapeDevice(data.substr(kSpoolHeader.size(), headerEnd - kSpoolHeader.size()));
}

// The device key and, when body is given, the body of an entry; only the head of the
// file is read without body.
SpoolRead readEntry(const SpoolEntry& entry, std::string& device, std::string* body,
                    std::string& error) {
    std::string data;
    const std::size_t limit = body ? static_cast<std::size_t>(-1) : 4096;
    const SpoolRead read = readSpoolFile(entry, limit, data, error);
    if (read != SpoolRead::Ok) {
        return read;
    }
    std::size_t headerEnd = 0;
    std::optional<std::string> parsed = parseHeader(data, headerEnd);
    if (!parsed) {
        error = entry.path + " is no spool file (its first line is no spool header)";
        return SpoolRead::NotSpool;
    }
    device = std::move(*parsed);
    if (body) {
        data.erase(0, headerEnd + 1);
        *body = std::move(data);
    }
    return SpoolRead::Ok;
}

}  // namespace

SpoolRead readSpoolEntry(const SpoolEntry& entry, SpooledExport& out, std::string& error) {
    return readEntry(entry, out.device, &out.body, error);
}

SpoolRead readSpoolDevice(const SpoolEntry& entry, std::string& device, std::string& error) {
    return readEntry(entry, device, nullptr, error);
}

bool removeSpoolEntry(const SpoolEntry& entry, std::string& error) {
    if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) {
        error = systemErrorText("unlink", entry.path, errno);
        return false;
    }
    syncFolder(folderOf(entry.path));
    return true;
}

bool setSpoolEntryAside(const SpoolEntry& entry, std::string& error) {
    const std::string aside = entry.path + ".bad";
    if (::rename(entry.path.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
        error = systemErrorText("rename", entry.path, errno);
        return false;
    }
    return true;
}

bool appendRefusedLines(const std::string& folder, std::string_view text, std::string& error) {
    const std::string path = joinPath(folder, kRefusedLinesFile);
    const UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kSpoolFileMode));
    if (!fd) {
        error = systemErrorText("open", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) {
        // New: readable for the group whatever the umask, like the spool files.
        [[maybe_unused]] const int rc = ::fchmod(fd.get(), kSpoolFileMode);
    }
    if (!writeAll(fd.get(), text)) {
        error = systemErrorText("write", path, errno);
        return false;
    }
    if (::fsync(fd.get()) != 0) {
        error = systemErrorText("fsync", path, errno);
        return false;
    }
    return true;
}

}  // namespace ixan
