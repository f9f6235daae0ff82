#pragma once
// The spool: what devices delivered, kept in files until the database has it.
//
// One file per export, named "<received>-<pid>-<n>.export" (received: microseconds since
// 1970, 16 digits; pid: the writing process, 10 digits; n: 6 digits), so that names sort
// oldest first. The file holds one header line, "IXAN-SPOOL 1 " and the device key with
// "%", blanks and control bytes percent-escaped, then the body exactly as the device sent
// it. A file is written under a temporary name in the same folder (a "." in front, ".tmp"
// behind), synced, renamed to its name and the folder synced: a file under its name is
// always complete. Temporary files of writers that no longer run are removed by
// scanSpool().
//
// Several processes may use one spool folder at the same time (the service and a
// "pollwerk debug"): names never collide, and removing a file that another process
// removed already succeeds.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "common/unique_fd.h"

namespace ixan {

inline constexpr std::string_view kSpoolHeader = "IXAN-SPOOL 1 ";
// Lines the database refused for good, kept for the operator.
inline constexpr const char* kRefusedLinesFile = "refused.txt";

// One export waiting in the spool.
struct SpoolEntry {
    std::string path;  // the folder and the name
    std::string name;
    std::uint64_t bytes = 0;  // size of the file, header included
};

// What a spool file holds.
struct SpooledExport {
    std::string device;  // the device key as the writer gave it
    std::string body;    // as the device sent it
};

// Writes one export into the spool folder. Not copyable; the temporary file is removed
// when the writer goes without a successful commit().
class SpoolWriter {
  public:
    // Creates the temporary file (mode 0640) and writes the header. On failure ok() is
    // false and status() tells why.
    SpoolWriter(std::string folder, std::string_view device);
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;
    ~SpoolWriter();

    bool ok() const { return status_.ok(); }
    // The first failure; ok while there is none.
    const Status& status() const { return status_; }

    // Appends body bytes. False once anything failed.
    bool write(std::string_view bytes);

    // Syncs the file, renames it into place and syncs the folder. Nothing on failure;
    // the temporary file goes with the writer (or with recoverBody()). With sync false the
    // file is only renamed into place: complete for every reader, durable once the caller
    // has synced the spool (syncSpool) for all the files of a round at once.
    std::optional<SpoolEntry> commit(bool sync = true);

    // After a failed write() or commit(): the body bytes that reached the temporary file, read
    // back, and the file removed. Nothing when they cannot be read.
    std::optional<std::string> recoverBody();

  private:
    void fail(std::string_view call, const std::string& path, int errorNumber,
              bool keepFile = false);
    void discard();

    std::string folder_;
    std::string name_;
    std::string tempPath_;
    UniqueFd fd_;
    std::uint64_t bytes_ = 0;
    std::uint64_t headerBytes_ = 0;
    Status status_;
};

// Creates the folder when it is missing and gives it the owner, group and mode of the
// folder `like` (the database folder; the spool holds names and card numbers), or mode
// 0700 when that does not exist. Fails when the folder cannot be made or is no folder.
Status prepareSpoolFolder(const std::string& folder, const std::string& like);

// The complete entries, oldest first. Also removes temporary files of writers that no
// longer run. Fails when the folder cannot be read.
Status scanSpool(const std::string& folder, std::vector<SpoolEntry>& entries);

// Reads one entry. Fails with NotFound for an entry removed meanwhile (stored by another
// process), InvalidData for a file whose first line is no spool header, and the system's
// kind when it refused to read it.
Status readSpoolEntry(const SpoolEntry& entry, SpooledExport& out);

// Reads only the device key of an entry; fails as readSpoolEntry.
Status readSpoolDevice(const SpoolEntry& entry, std::string& device);

// Reads the body of one entry piece by piece, so that no export needs to be held in memory
// whole. Not copyable.
class SpoolBodyReader {
  public:
    SpoolBodyReader() = default;
    SpoolBodyReader(const SpoolBodyReader&) = delete;
    SpoolBodyReader& operator=(const SpoolBodyReader&) = delete;

    // Opens the entry and reads its header; the results are those of readSpoolEntry.
    Status open(const SpoolEntry& entry, std::string& device);
    // Appends up to `most` further body bytes to out. False at the end of the body, or
    // when reading failed (then status() says why).
    bool read(std::string& out, std::size_t most);
    // Back to the first body byte; false (status() says why) on failure.
    bool rewind();
    // The failure of the last read() or rewind(); ok while there is none.
    const Status& status() const { return status_; }

  private:
    UniqueFd fd_;
    std::string path_;
    off_t bodyStart_ = 0;
    Status status_;
};

// Removes the entry and (with sync) syncs the folder; an entry that is gone already counts
// as removed.
Status removeSpoolEntry(const SpoolEntry& entry, bool sync = true);

// Makes every file written into the folder's file system so far durable, with one call
// for many exports (syncfs).
Status syncSpool(const std::string& folder);

// Renames an entry that is no spool file out of the way ("<name>.bad"), so that it is
// listed no more but kept for the operator.
Status setSpoolEntryAside(const SpoolEntry& entry);

// Appends text to the file kRefusedLinesFile in the folder (created with mode 0640) and
// syncs it.
Status appendRefusedLines(const std::string& folder, std::string_view text);

}  // namespace ixan
