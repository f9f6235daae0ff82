/*
 * Keeps device exports in a spool folder as files that appear under their final name only once
 * complete. SpoolWriter picks a temporary name from the current microsecond, the process id and a
 * counter, then writes a header line with the escaped device key and the body bytes. commit()
 * syncs, closes and renames the file into place; after any failure the temporary file is left to
 * recoverBody() or the destructor. scanSpool lists committed entries sorted by name, deleting
 * temporary files of writers no longer running. SpoolBodyReader checks the header, then streams
 * the body in pieces.
 */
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

#include "common/errno_status.h"
#include "common/fd_io.h"
#include "common/percent_escape.h"

namespace ixan {
namespace {

constexpr mode_t kSpoolFileMode = 0640;
constexpr std::string_view kEntrySuffix = ".export";
constexpr std::string_view kTempSuffix = ".tmp";
// Fixed widths make every stem the same length, so comparing names as text orders them by stamp
// first.
constexpr std::size_t kStampDigits = 16;
constexpr std::size_t kPidDigits = 10;
constexpr std::size_t kNumberDigits = 6;
constexpr int kMaxNameAttempts = 1000000;

// Lets unique_ptr close the directory stream on every return path of scanSpool.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // Adds a slash only when the folder lacks one: "spool" and "spool/" both give "spool/x".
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
    // The stem is 16 + 10 + 6 + 2 = 34 characters, with dashes at offsets 16 and 27.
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
    // stoll cannot throw here: ten digits are at most 9999999999, which fits a long long.
    return static_cast<pid_t>(std::stoll(std::string(pid)));
}

std::string stemFor(std::int64_t micros, pid_t pid, int number) {
    char buf[64];
    // Zero padding to the widths: stamp 1, pid 42 and number 3 give
    // "0000000000000001-0000000042-000003".
    std::snprintf(buf, sizeof buf, "%016lld-%010lld-%06d", static_cast<long long>(micros),
                  static_cast<long long>(pid), number);
    return buf;
}

std::string escapeDevice(std::string_view device) {
    std::string out;
    for (const char c : device) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes up to blank, DEL and '%' itself are escaped, so the key has no blank or line break
        // in the header, and a literal "%" cannot be mistaken for an escape when read back.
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
        // An escape needs two more characters, so "%4" at the end fails instead of reading past
        // the text.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For example "%20" gives 2 * 16 + 0 = 32, a blank.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool processRuns(pid_t pid) {
    // Signal 0 only checks the process. Any error other than ESRCH, such as EPERM for another
    // user's process, counts as running, so a temporary file is removed only when its writer is
    // surely gone.
    return pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
}

}  // namespace

SpoolWriter::SpoolWriter(std::string folder, std::string_view device) : folder_(std::move(folder)) {
    // Taken once: every attempt shares this stamp and only the number changes.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const pid_t pid = ::getpid();
    int error = EEXIST;
    // Retries only on a name collision; any other error ends the loop at once.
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
        // tempPath_ is cleared before fail(), so discard() does not unlink a file this writer
        // never created.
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
    // The header length lets recoverBody() cut the header off. It stays 0 when the header write
    // failed, and recoverBody() then gives nothing.
    headerBytes_ = bytes_;
}

SpoolWriter::~SpoolWriter() {
    // Without a successful commit tempPath_ is still set, so the temporary file is removed; after
    // commit it is cleared and the entry stays.
    discard();
}

void SpoolWriter::fail(std::string_view call, const std::string& path, int errorNumber,
                       bool keepFile) {
    // Only the first failure is kept; later ones do not overwrite it.
    if (status_.ok()) {
        status_ = errnoStatus(errorNumber, std::string(call) + " " + path);
    }
    if (keepFile) {
        fd_.reset();  // recoverBody() may still read what reached the file
        return;
    }
    discard();
}

std::optional<std::string> SpoolWriter::recoverBody() {
    if (tempPath_.empty() || headerBytes_ == 0) {
        return std::nullopt;
    }
    std::optional<std::string> body;
    const UniqueFd fd(::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC));
    std::string data;
    // A file shorter than the header written gives nothing.
    if (fd && readAll(fd.get(), data) && data.size() >= headerBytes_) {
        body = data.substr(static_cast<std::size_t>(headerBytes_));
    }
    // The temporary file is removed whether or not reading it succeeded.
    discard();
    return body;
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
        fail("write", tempPath_, errno, true);
        return false;
    }
    // Counts only bytes writeAll reported as written, so bytes_ matches the file after each
    // successful write.
    bytes_ += bytes.size();
    return true;
}

std::optional<SpoolEntry> SpoolWriter::commit(bool sync) {
    if (!ok() || !fd_) {
        return std::nullopt;
    }
    const std::string path = joinPath(folder_, name_);
    // The data reaches the disk before the name points at it.
    if (sync && ::fsync(fd_.get()) != 0) {
        fail("fsync", tempPath_, errno, true);
        return std::nullopt;
    }
    // release() hands the descriptor to close, so fd_ cannot close it a second time when close
    // fails.
    if (::close(fd_.release()) != 0) {
        fail("close", tempPath_, errno, true);
        return std::nullopt;
    }
    if (::rename(tempPath_.c_str(), path.c_str()) != 0) {
        fail("rename", tempPath_, errno, true);
        return std::nullopt;
    }
    // The temporary name no longer exists, and clearing it keeps discard() from unlinking anything
    // later.
    tempPath_.clear();
    // The file is complete under its name either way; the sync makes the name durable.
    if (sync) {
        syncFolder(folder_);
    }
    return SpoolEntry{path, name_, bytes_};
}

Status prepareSpoolFolder(const std::string& folder, const std::string& like) {
    struct stat st {};
    // An existing folder is accepted as it is; owner, group and mode are set only on a folder made
    // here.
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            return Status::error(ErrorKind::Invalid, folder + " is not a folder");
        }
        return Status::success();
    }
    if (errno != ENOENT) {
        return errnoStatus(errno, "stat " + folder);
    }
    // EEXIST is accepted: another process may have made the folder between stat and mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return errnoStatus(errno, "mkdir " + folder);
    }
    struct stat model {};
    if (!like.empty() && ::stat(like.c_str(), &model) == 0 && S_ISDIR(model.st_mode)) {
        // Best effort: only root may give the folder away; the mode follows the owner.
        if (::chown(folder.c_str(), model.st_uid, model.st_gid) != 0) {
            // With -1 the owner stays and only the group is changed.
            [[maybe_unused]] const int rc = ::chown(folder.c_str(), -1, model.st_gid);
        }
        // Keeps the permission, setuid, setgid and sticky bits of the model and drops its file
        // type bits.
        if (::chmod(folder.c_str(), model.st_mode & 07777) != 0) {
            return errnoStatus(errno, "chmod " + folder);
        }
    }
    syncFolder(folder);
    return Status::success();
}

Status scanSpool(const std::string& folder, std::vector<SpoolEntry>& entries) {
    entries.clear();
    DirHandle dir(::opendir(folder.c_str()));
    if (!dir) {
        return errnoStatus(errno, "opendir " + folder);
    }
    for (;;) {
        // Reset before each readdir, so a null result with errno 0 means the end and any other
        // value means failure.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (item == nullptr) {
            break;
        }
        const std::string_view name = item->d_name;
        // A temporary file: "." + stem + ".tmp".
        if (name.starts_with('.') && name.ends_with(kTempSuffix)) {
            const std::string_view stem = name.substr(1, name.size() - 1 - kTempSuffix.size());
            const std::optional<pid_t> pid = stemPid(stem);
            // Temporary files whose stem lacks the pid shape are left alone.
            if (pid && !processRuns(*pid)) {
                // A writer that died before it was done: the body was never complete.
                ::unlink(joinPath(folder, name).c_str());
            }
            // Temporary files are never listed, whether removed or not.
            continue;
        }
        // Only names of exactly the stem shape plus ".export" count; files set aside as ".bad"
        // drop out here.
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
        return errnoStatus(errno, "readdir " + folder);
    }
    // Names have equal length and fixed-width fields, so text order is stamp order, then pid, then
    // counter.
    std::sort(entries.begin(), entries.end(),
              [](const SpoolEntry& a, const SpoolEntry& b) { return a.name < b.name; });
    return Status::success();
}

namespace {

// The device key of the header; npos in headerEnd when there is no valid header.
std::optional<std::string> parseHeader(std::string_view data, std::size_t& headerEnd) {
    // headerEnd is set even on failure, npos when there is no line break.
    headerEnd = data.find('\n');
    if (!data.starts_with(kSpoolHeader) || headerEnd == std::string_view::npos) {
        return std::nullopt;
    }
    // The device key lies between the prefix and the line break.
    return unescapeDevice(data.substr(kSpoolHeader.size(), headerEnd - kSpoolHeader.size()));
}

}  // namespace

Status readSpoolEntry(const SpoolEntry& entry, SpooledExport& out) {
    SpoolBodyReader reader;
    if (Status opened = reader.open(entry, out.device); !opened.ok()) {
        return opened;
    }
    out.body.clear();
    // Appends 1 MiB pieces until read() returns false; status() tells the end from a failure.
    while (reader.read(out.body, 1024 * 1024)) {
    }
    return reader.status();
}

Status readSpoolDevice(const SpoolEntry& entry, std::string& device) {
    SpoolBodyReader reader;
    return reader.open(entry, device);
}

Status SpoolBodyReader::open(const SpoolEntry& entry, std::string& device) {
    status_ = Status::success();
    path_ = entry.path;
    fd_.reset(::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) {
        if (errno == ENOENT) {
            return Status::error(ErrorKind::NotFound, entry.path + " was removed meanwhile");
        }
        return errnoStatus(errno, "open " + entry.path);
    }
    // The header: one line, read in small pieces until its end.
    std::string head;
    std::size_t headerEnd = std::string::npos;
    // Stops looking after about 1 MiB; a first line longer than that makes the file no spool file.
    while (headerEnd == std::string::npos && head.size() < 1024 * 1024) {
        char buffer[4096];
        const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errnoStatus(errno, "read " + entry.path);
        }
        if (n == 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(n));
        headerEnd = head.find('\n');
    }
    std::optional<std::string> parsed = parseHeader(head, headerEnd);
    if (!parsed) {
        return Status::error(ErrorKind::InvalidData,
                             entry.path + " is no spool file (its first line is no spool header)");
    }
    device = std::move(*parsed);
    // Bytes read past the header sit in head and are dropped; rewind() seeks back to this offset,
    // so the body starts at the byte after the line break.
    bodyStart_ = static_cast<off_t>(headerEnd + 1);
    rewind();
    return status_;
}

bool SpoolBodyReader::read(std::string& out, std::size_t most) {
    if (!fd_ || !status_.ok()) {
        return false;
    }
    const std::size_t start = out.size();
    // out grows by most, is read into directly and shrinks to what arrived: start 10, most 1024
    // and 300 bytes read give size 310.
    out.resize(start + most);
    for (;;) {
        const ssize_t n = ::read(fd_.get(), out.data() + start, most);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            status_ = errnoStatus(errno, "read " + path_);
            out.resize(start);
            return false;
        }
        out.resize(start + static_cast<std::size_t>(n));
        // n == 0 is the end of the file; out is back at its old size then.
        return n > 0;
    }
}

bool SpoolBodyReader::rewind() {
    if (!fd_) {
        return false;
    }
    if (::lseek(fd_.get(), bodyStart_, SEEK_SET) < 0) {
        status_ = errnoStatus(errno, "lseek " + path_);
        return false;
    }
    status_ = Status::success();
    return true;
}

Status removeSpoolEntry(const SpoolEntry& entry, bool sync) {
    // ENOENT counts as removed, since another process may have stored and removed the entry
    // already.
    if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) {
        return errnoStatus(errno, "unlink " + entry.path);
    }
    if (sync) {
        syncFolder(folderOf(entry.path));
    }
    return Status::success();
}

Status syncSpool(const std::string& folder) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // syncfs flushes the whole file system holding the folder, not just the folder.
    if (!dir || ::syncfs(dir.get()) != 0) {
        return errnoStatus(errno, "syncfs " + folder);
    }
    return Status::success();
}

Status setSpoolEntryAside(const SpoolEntry& entry) {
    const std::string aside = entry.path + ".bad";
    // An entry already gone counts as set aside.
    if (::rename(entry.path.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
        return errnoStatus(errno, "rename " + entry.path);
    }
    return Status::success();
}

Status appendRefusedLines(const std::string& folder, std::string_view text) {
    const std::string path = joinPath(folder, kRefusedLinesFile);
    const UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kSpoolFileMode));
    if (!fd) {
        return errnoStatus(errno, "open " + path);
    }
    struct stat st {};
    // Only an empty file gets the mode, which includes a file just created.
    if (::fstat(fd.get(), &st) == 0 && st.st_size == 0) {
        // New: readable for the group whatever the umask, like the spool files.
        [[maybe_unused]] const int rc = ::fchmod(fd.get(), kSpoolFileMode);
    }
    if (!writeAll(fd.get(), text)) {
        return errnoStatus(errno, "write " + path);
    }
    if (::fsync(fd.get()) != 0) {
        return errnoStatus(errno, "fsync " + path);
    }
    return Status::success();
}

}  // namespace ixan
