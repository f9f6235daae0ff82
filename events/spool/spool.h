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
    // false and error() tells why.
    SpoolWriter(std::string folder, std::string_view device);
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;
    ~SpoolWriter();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Appends body bytes. False once anything failed.
    bool write(std::string_view bytes);

    // Syncs the file, renames it into place and syncs the folder. Nothing on failure;
    // the temporary file is gone then.
    std::optional<SpoolEntry> commit();

  private:
    void fail(std::string_view call, const std::string& path, int errorNumber);
    void discard();

    std::string folder_;
    std::string name_;
    std::string tempPath_;
    UniqueFd fd_;
    std::uint64_t bytes_ = 0;
    std::string error_;
};

// Creates the folder when it is missing and gives it the owner, group and mode of the
// folder `like` (the database folder; the spool holds names and card numbers), or mode
// 0700 when that does not exist. False with error when the folder cannot be made or is
// no folder.
bool prepareSpoolFolder(const std::string& folder, const std::string& like, std::string& error);

// The complete entries, oldest first. Also removes temporary files of writers that no
// longer run. False with error when the folder cannot be read.
bool scanSpool(const std::string& folder, std::vector<SpoolEntry>& entries, std::string& error);

enum class SpoolRead {
    Ok,
    Gone,        // removed meanwhile (stored by another process)
    Unreadable,  // the system refused to read it; error says why
    NotSpool,    // its first line is no spool header
};

// Reads one entry.
SpoolRead readSpoolEntry(const SpoolEntry& entry, SpooledExport& out, std::string& error);

// Reads only the device key of an entry.
SpoolRead readSpoolDevice(const SpoolEntry& entry, std::string& device, std::string& error);

// Removes the entry and syncs the folder; an entry that is gone already counts as
// removed. False with error otherwise.
bool removeSpoolEntry(const SpoolEntry& entry, std::string& error);

// Renames an entry that is no spool file out of the way ("<name>.bad"), so that it is
// listed no more but kept for the operator.
bool setSpoolEntryAside(const SpoolEntry& entry, std::string& error);

// Appends text to the file kRefusedLinesFile in the folder (created with mode 0640) and
// syncs it. False with error on failure.
bool appendRefusedLines(const std::string& folder, std::string_view text, std::string& error);

}  // namespace ixan
