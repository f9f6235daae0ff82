/*
 * Runs the configuration check. It reads the settings store and the configuration file that the
 * store's path value names, collects the text problems from checkConfigText, then loads the file
 * with the service's own reader. The activity log, database and spool probes then run through
 * probeAs. When the check runs as root, probeAs forks a child that takes on the service account,
 * so permissions are judged as the service meets them, and the child sends its problems back as
 * lines over a pipe. Problems print as "[error]" lines, then notes, then a count, and the result
 * is 0 only when no problem was found.
 */
#include "service/config_check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <vector>

#include "common/config.h"
#include "common/fd_io.h"
#include "common/registry.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "events/event_database.h"
#include "events/spool_settings.h"
#include "service/config_text_check.h"

namespace ixan {

namespace {

using Problems = std::vector<std::string>;

// Text for an errno value, as strerror gives it.
std::string errnoText(int error) {
    return std::strerror(error);
}

// Creates and removes a file in the folder: the only sure test of writing there.
void probeFolder(const std::string& label, const std::string& folder, Problems& problems) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        problems.push_back(label + " folder " + folder + " cannot be used: " + errnoText(errno));
        return;
    }
    // stat follows symbolic links, so a link that points to a folder passes this test.
    if (!S_ISDIR(st.st_mode)) {
        problems.push_back(label + " folder " + folder + " is not a folder");
        return;
    }
    // mkstemp replaces the six X with a unique suffix and creates the file exclusively, so no
    // existing file is touched; it edits the name in place, which is why the buffer comes from
    // name.data().
    std::string name = folder + "/.pollwerk-check-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        problems.push_back(label + " folder " + folder + " cannot be written: " + errnoText(errno));
        return;
    }
    ::close(fd);
    ::unlink(name.c_str());
}

// The service creates a missing spool folder, so then its parent must take it.
void probeSpool(const std::string& folder, Problems& problems) {
    struct stat st {};
    // Any stat outcome other than "does not exist" goes to the full probe, which repeats the stat
    // and reports its error itself, for example EACCES on a parent folder.
    if (::stat(folder.c_str(), &st) == 0 || errno != ENOENT) {
        probeFolder("spool", folder, problems);
        return;
    }
    // The parent's problems are collected apart so that only the first one is folded into a single
    // message about the spool folder.
    Problems parent;
    probeFolder("spool", folderOf(folder), parent);
    if (!parent.empty()) {
        problems.push_back("spool folder " + folder +
                           " does not exist and cannot be created: " + parent.front());
    }
}

// A missing log passes when its folder accepts a new file; an existing log must be a regular file
// that opens for appending.
void probeLog(const std::string& log, Problems& problems) {
    if (log.empty()) {
        return;  // reported with the text
    }
    struct stat st {};
    if (::stat(log.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            probeFolder("activity log", folderOf(log), problems);
        } else {
            problems.push_back("activity log " + log + " cannot be used: " + errnoText(errno));
        }
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        problems.push_back("activity log " + log + " is not a regular file");
        return;
    }
    // The open only tests permission; UniqueFd closes the descriptor on return and nothing is
    // written.
    UniqueFd fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        problems.push_back("activity log " + log + " cannot be written: " + errnoText(errno));
    }
}

// The table the INSERT template writes to.
std::string insertTable(const std::string& sql) {
    // The table name runs up to the first blank or "(", so "insert into events (IP, ...) values"
    // gives "events"; a template with no INSERT INTO at its start falls back to Z_servicelog.
    static const std::regex into(R"(^\s*INSERT\s+INTO\s+([^\s(]+))", std::regex::icase);
    std::smatch m;
    return std::regex_search(sql, m, into) ? m[1].str() : std::string("Z_servicelog");
}

void probeDatabase(const GlobalSettings& g, int seconds, Problems& problems) {
    if (g.dsn.empty()) {
        return;  // reported with the text
    }
    // The value "nodsn" selects the embedded database file from eventDatabaseFile; any other value
    // is passed to eventDataSource as a data source name.
    const bool embedded = g.dsn == "nodsn";
    const std::string file = eventDatabaseFile();
    if (embedded) {
        // The database folder takes the -wal and -shm files and the spool.
        probeFolder("database", folderOf(file), problems);
    }
    const std::string where = embedded ? "database " + file : "data source " + g.dsn;
    // Both fields of the timeouts get the same bound, options.databaseSeconds, which defaults to
    // 10.
    const DbTimeouts timeouts{seconds, seconds};
    OpenResult opened = openConnection(eventDataSource(g.dsn, g.user, g.pass, file), timeouts);
    if (!opened.status.ok()) {
        problems.push_back(where + " cannot be reached: " + opened.status.message());
        return;
    }
    Connection& c = *opened.connection;
    const std::string table = insertTable(g.sql);
    // WHERE 1=0 returns no rows, yet the query still fails when the table or any of the eight
    // columns is missing, so the probe reads nothing.
    QueryResult q = c.query(
        "SELECT IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,"
        "Kartentyp FROM " +
        table + " WHERE 1=0");
    if (!q.status.ok()) {
        problems.push_back("table " + table + " of " + where +
                           " cannot be read: " + q.status.message());
    }
    // Releases the empty result before the connection is used for the write test and closed.
    q.rows.reset();
    if (embedded) {
        // Takes the write lock and gives it back: read-only files and mounts show here.
        const Status begun = c.beginTransaction();
        if (!begun.ok()) {
            problems.push_back(where + " cannot be written: " + begun.message());
        } else {
            static_cast<void>(c.rollback());
        }
    }
    c.close();
}

// The probes that depend on who runs them, as the service account when there is one to
// switch to; the child reports its problems one per line through a pipe.
Problems probeAs(const std::string& user, const std::function<void(Problems&)>& probes,
                 std::string& as) {
    Problems problems;
    // The probes switch accounts only when a user is named, the effective uid is 0 and getpwnam
    // finds the account; otherwise they run in this process.
    const passwd* pw = user.empty() || ::geteuid() != 0 ? nullptr : ::getpwnam(user.c_str());
    if (pw == nullptr) {
        probes(problems);
        return problems;
    }
    as = user;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        probes(problems);
        return problems;
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t pid = ::fork();
    // The child closes its copy of the read end, so only the parent holds it.
    if (pid == 0) {
        readEnd.reset();
        Problems found;
        // initgroups and setgid need root, so they must come before setuid, which gives root up.
        if (::initgroups(user.c_str(), gid) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            found.push_back("cannot switch to the service account " + user + ": " +
                            errnoText(errno));
        } else {
            probes(found);
        }
        // Newlines inside a problem become spaces because the parent splits the text at newlines;
        // "a\nb" arrives as the one line "a b".
        std::string text;
        for (const std::string& p : found) {
            for (char c : p) {
                text += c == '\n' ? ' ' : c;
            }
            text += '\n';
        }
        ::_exit(writeAll(writeEnd.get(), text) ? 0 : 1);
    }
    // Without closing the parent's write end, readAll would never see end of file, because the
    // pipe stays open while any writer holds it.
    writeEnd.reset();
    if (pid < 0) {
        probes(problems);
        return problems;
    }
    std::string text;
    // Reading comes before waitpid so that a child with more output than the pipe holds is not
    // blocked while the parent waits.
    readAll(readEnd.get(), text);
    int status = 0;
    // Retries when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        problems.push_back(line);
    }
    // A child that was killed by a signal or exited nonzero adds this problem even after sending
    // lines.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problems.push_back("the check as " + user + " ended abnormally");
    }
    return problems;
}

}  // namespace

int runConfigCheck(std::ostream& out, const CheckOptions& options) {
    Problems problems;
    std::vector<std::string> notes;

    const std::string store = registryFilePath();
    std::string storeText;
    int error = 0;
    // A store that cannot be read is recorded, and the check goes on.
    if (!readRegularFile(store, storeText, error)) {
        problems.push_back("settings store " + store + " cannot be opened: " + errnoText(error));
    }
    const std::string path = readRegistryValue("path");
    out << "checking " << (path.empty() ? std::string("(no configuration file)") : path)
        << " (settings store " << store << ")\n";

    Config cfg;
    if (path.empty()) {
        problems.push_back("the settings store names no configuration file (path=)");
    } else {
        std::string text;
        if (!readRegularFile(path, text, error)) {
            problems.push_back("configuration file " + path +
                               " cannot be opened: " + errnoText(error));
        } else {
            for (const std::string& p : checkConfigText(text)) {
                problems.push_back(path + " " + p);
            }
            // Read as the service reads it; the file opened a moment ago.
            loadConfig(cfg, path, ConfigReader::Pollwerk);
        }
    }
    const std::string limit = readRegistryValue("spool_limit_mb");
    // An unset value is fine; a set value that parseSpoolLimitMiB rejects is reported along with
    // the default that is used instead.
    if (!limit.empty() && !parseSpoolLimitMiB(limit)) {
        problems.push_back("settings store value spool_limit_mb \"" + limit +
                           "\" is not a positive number of MiB; " +
                           std::to_string(kDefaultSpoolLimitMiB) + " is used");
    }
    const std::string spool = spoolSettingsFromStore().folder;

    std::string as;
    // The lambda captures these locals by reference; in the forked child it runs on the child's
    // copy of them.
    const GlobalSettings settings = cfg.global;
    const int seconds = options.databaseSeconds;
    const Problems probed = probeAs(
        options.serviceUser,
        [&settings, &spool, seconds](Problems& found) {
            probeLog(settings.log, found);
            probeDatabase(settings, seconds, found);
            probeSpool(spool, found);
        },
        as);
    for (const std::string& p : probed) {
        // The "(tried as ...)" suffix appears only when probeAs switched accounts, because only
        // then does it fill as.
        problems.push_back(as.empty() ? p : p + " (tried as " + as + ")");
    }

    // An empty device list is a note, not a problem, so it does not change the result.
    if (cfg.nodes.empty()) {
        notes.push_back("no devices are configured: the service has nothing to poll");
    }

    for (const std::string& p : problems) {
        out << "[error] " << p << '\n';
    }
    for (const std::string& n : notes) {
        out << "note: " << n << '\n';
    }
    if (problems.empty()) {
        out << "no problems found (" << cfg.nodes.size() << " device"
            << (cfg.nodes.size() == 1 ? "" : "s") << ")\n";
    } else {
        out << problems.size() << (problems.size() == 1 ? " problem" : " problems") << " found\n";
    }
    out << std::flush;
    // 0 with no problems, 1 otherwise, matching the summary line.
    return problems.empty() ? 0 : 1;
}

}  // namespace ixan
