/*
 * Drives pollwerk end to end for tests. SimDevice starts the device simulator and later rebuilds,
 * from its record file, the event rows it handed out. Collector starts pollwerk, optionally as
 * another user through setpriv, and waits for READY=1 on a notify socket of its own; each start
 * numbers the socket and output files by run. Further helpers count log lines and spool files,
 * query SQLite files and compare handed-out rows with stored ones. PrivatePostgres starts a
 * separate PostgreSQL through scripts/test-services, can stop and restart it with pg_ctl, and
 * tears it down in its destructor.
 */
#include "tests/collector_harness.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <poll.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "events/tests/stored_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace ixan::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Each search restarts one character past the last hit, so overlapping matches count: "aa" in
// "aaa" gives 2.
std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) {
        ++n;
    }
    return n;
}

// setpriv needs a group: the user's own name, except for nobody, whose group is nogroup.
std::string groupOf(const std::string& user) {
    return user == "nobody" ? "nogroup" : user;
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Sqlite = std::unique_ptr<sqlite3, SqliteCloser>;

// A handle that sqlite3_open_v2 returns together with an error is still kept, so the deleter
// closes it. The 5 s busy timeout lets statements wait while another connection holds the lock.
Sqlite openSqlite(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Sqlite db(raw);
    if (raw != nullptr) {
        sqlite3_busy_timeout(raw, 5000);
    }
    return db;
}

}  // namespace

// Opens deviceIndex+1 listeners on ephemeral ports and takes the port at index deviceIndex as this
// device's. Mode, event counts and seed fix the event stream, so handedOut can replay it.
bool SimDevice::start(const std::string& recordFile, std::string& error) {
    record = recordFile;
    std::vector<std::string> args;
    for (int i = 0; i <= deviceIndex; ++i) {
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    }
    args.insert(args.end(), {"--mode", mode, "--events", std::to_string(events),
                             "--new-per-request", std::to_string(perRequest), "--capacity",
                             "100000000", "--seed", std::to_string(seed), "--record", record});
    process = SimProcess::start(args, deviceIndex + 1, error);
    if (!process) {
        return false;
    }
    port = process->ports().at(static_cast<std::size_t>(deviceIndex));
    return true;
}

// Every export request the simulator received appears once in the record file with this request
// line.
std::size_t SimDevice::requests() const {
    return countOf(readFile(record), "POST /cgi/lgexport.cgi HTTP/1.0\r\n");
}

// Replays the simulator with the same seed and device index for the starting events plus
// perRequest per answered request. With lastBrokenOff, the last request counts as unanswered. For
// events 10, perRequest 3 and 4 requests with the last broken off, that gives 10+3*3 = 19 events.
std::vector<std::string> SimDevice::handedOut(bool lastBrokenOff) const {
    const std::size_t answered = requests() - (lastBrokenOff && requests() > 0 ? 1 : 0);
    const std::uint64_t total = events + perRequest * answered;
    const auto printed =
        runSim({"--print-events", "--events", std::to_string(total), "--seed", std::to_string(seed),
                "--device-index", std::to_string(deviceIndex)},
               120000);
    std::vector<std::string> rows;
    for (const EventRow& r : decodePrintedEvents(printed.out)) {
        rows.push_back(rowText(r));
    }
    return rows;
}

Collector::Collector(const CollectorFiles& files, std::string runAs)
    : files_(files), runAs_(std::move(runAs)), program_(POLLWERK_PATH) {
    // The build tree may be closed to other users: they get a copy of their own.
    fs::copy_file(IXAN_SOURCE_DIR "/scripts/lsan.supp", files_.etc + "/lsan.supp",
                  fs::copy_options::overwrite_existing);
    // With no user given, program_ stays the build-tree binary.
    if (!runAs_.empty()) {
        program_ = files_.root + "/pollwerk";
        fs::copy_file(POLLWERK_PATH, program_, fs::copy_options::overwrite_existing);
        ::chmod(program_.c_str(), 0755);
    }
}

// Leaves no pollwerk running when a test ends without calling stop().
Collector::~Collector() {
    if (child_ && child_->running()) {
        kill9();
    }
}

pid_t Collector::pid() const {
    return child_ ? child_->pid() : -1;
}

// The run number in the name keeps each start's output apart for later reading.
std::string Collector::stdoutPath() const {
    return files_.root + "/stdout-" + std::to_string(runs_);
}

// runs_ is increased first, so the socket and output names differ from the previous run. The
// datagram socket receives pollwerk's notify messages through NOTIFY_SOCKET. The chmod to 0777
// lets a child running as another user send to it.
bool Collector::start(std::string& error) {
    ++runs_;
    const std::string socketPath = files_.root + "/notify-" + std::to_string(runs_);
    notify_.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed addr and the length limit keep the last byte of sun_path as the terminator.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (!notify_ || ::bind(notify_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        error = "cannot bind the notify socket " + socketPath;
        return false;
    }
    ::chmod(socketPath.c_str(), 0777);

    ChildOptions o;
    if (runAs_.empty()) {
        o.argv = {program_};
    } else {
        o.argv = {"/usr/bin/setpriv", "--reuid=" + runAs_, "--regid=" + groupOf(runAs_),
                  "--clear-groups", program_};
    }
    // These variables are removed from the environment pollwerk inherits, so the test's own
    // settings do not reach it.
    o.unset = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "IXAN_SYSTEMCTL"};
    o.set = {{"IXAN_REGISTRY", files_.registry},
             {"NOTIFY_SOCKET", socketPath},
             {"LSAN_OPTIONS", "suppressions=" + files_.etc + "/lsan.supp:print_suppressions=0"}};
    o.stdoutPath = stdoutPath();
    o.stderrPath = files_.root + "/stderr-" + std::to_string(runs_);
    child_ = std::make_unique<Child>(o);

    // Polls in 100 ms steps for up to 30 s and accepts only a datagram that is exactly READY=1. If
    // the child exits, the wait ends at once with its standard error as the error.
    pollfd p{notify_.get(), POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        if (::poll(&p, 1, 100) > 0) {
            char buf[512];
            const ssize_t n = ::recv(notify_.get(), buf, sizeof buf, 0);
            if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == "READY=1") {
                return true;
            }
        }
        if (!child_->running()) {
            break;
        }
    }
    error = "pollwerk did not report READY=1; standard error:\n" +
            readFile(files_.root + "/stderr-" + std::to_string(runs_));
    return false;
}

// Sends SIGTERM and waits for the given time. It returns empty only for exit code 0; otherwise it
// returns a description such as "ended by signal 9" followed by this run's standard error.
std::string Collector::stop(std::chrono::seconds timeout) {
    if (!child_) {
        return "pollwerk was not started";
    }
    ::kill(child_->pid(), SIGTERM);
    const std::optional<int> status = child_->waitFor(timeout);
    if (status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
        return {};
    }
    std::string what = !status ? "did not end within " + std::to_string(timeout.count()) + " s"
                       : WIFEXITED(*status)
                           ? "ended with exit code " + std::to_string(WEXITSTATUS(*status))
                           : "ended by signal " + std::to_string(WTERMSIG(*status));
    return what + "; standard error:\n" +
           readFile(files_.root + "/stderr-" + std::to_string(runs_));
}

// Waits up to 10 s so the process is reaped before the next start or before the destructor
// returns.
void Collector::kill9() {
    if (child_) {
        ::kill(child_->pid(), SIGKILL);
        child_->waitFor(std::chrono::seconds(10));
    }
}

bool Collector::running() {
    return child_ && child_->running();
}

void Collector::signal(int number) {
    if (child_) {
        ::kill(child_->pid(), number);
    }
}

// The predicate is checked before any wait, so a condition already met returns true even with a
// zero timeout. It is checked again after each 50 ms sleep.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!predicate()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::size_t logCount(const std::string& logPath, const std::string& part) {
    return countOf(readFile(logPath), part);
}

std::size_t spoolEntries(const std::string& folder) {
    std::size_t n = 0;
    std::error_code ec;
    // A missing folder counts 0, because the error code is set instead of an exception being
    // thrown.
    for (const auto& f : fs::directory_iterator(folder, ec)) {
        const std::string name = f.path().filename().string();
        // Only names ending in .export that do not start with a dot are counted.
        n += name.ends_with(".export") && name.front() != '.' ? 1 : 0;
    }
    return n;
}

namespace {

// The first column of every result row, joined; error gets SQLite's text on failure.
std::string firstColumn(const std::string& database, int flags, const std::string& sql,
                        std::string& error) {
    Sqlite db = openSqlite(database, flags);
    std::string result;
    char* message = nullptr;
    // Rows are joined without a separator, and NULL values add nothing.
    if (sqlite3_exec(
            db.get(), sql.c_str(),
            [](void* out, int, char** values, char**) {
                *static_cast<std::string*>(out) += values[0] ? values[0] : "";
                return 0;
            },
            &result, &message) != SQLITE_OK) {
        // A failure that comes without message text still gives a non-empty error, so callers can
        // test error.empty().
        error = message ? message : "failed";
    }
    sqlite3_free(message);
    return result;
}

}  // namespace

// SQLite reports "ok" for a sound file, otherwise the problems it found. An open or query failure
// returns the error text instead.
std::string sqliteIntegrity(const std::string& database) {
    std::string error;
    const std::string result =
        firstColumn(database, SQLITE_OPEN_READONLY, "PRAGMA integrity_check", error);
    return error.empty() ? result : error;
}

// Empty on success; any rows the statement returns are dropped.
std::string sqliteExec(const std::string& database, const std::string& sql) {
    std::string error;
    firstColumn(database, SQLITE_OPEN_READWRITE, sql, error);
    return error;
}

// Creates the file and loads the schema from the source tree's SQL file. An empty return means
// success.
std::string createDatabase(const std::string& path) {
    Sqlite db = openSqlite(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) {
        return "cannot create " + path;
    }
    const std::string schema = readFile(IXAN_SOURCE_DIR "/events/schema/z_servicelog.sqlite.sql");
    char* message = nullptr;
    if (sqlite3_exec(db.get(), schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "schema failed";
        sqlite3_free(message);
        return text;
    }
    return {};
}

// Compares the rows as multisets: each handed-out row counts up and each stored row counts down,
// so order does not matter but duplicates do. At most five rows of each kind are listed, in map
// order. Handed {a,a,b} against stored {a,c} gives missing a and b (2) and extra c (1).
std::string compareRows(std::vector<std::string> handedOut, std::vector<std::string> stored) {
    std::map<std::string, int> balance;
    for (const std::string& row : handedOut) {
        ++balance[row];
    }
    for (const std::string& row : stored) {
        --balance[row];
    }
    std::string missing, extra;
    std::size_t missingCount = 0, extraCount = 0;
    for (const auto& [row, n] : balance) {
        if (n > 0) {
            missingCount += static_cast<std::size_t>(n);
            if (missingCount <= 5) {
                missing += "\n  " + row;
            }
        } else if (n < 0) {
            extraCount += static_cast<std::size_t>(-n);
            if (extraCount <= 5) {
                extra += "\n  " + row;
            }
        }
    }
    if (missingCount == 0 && extraCount == 0) {
        return {};
    }
    return "handed out " + std::to_string(handedOut.size()) + ", stored " +
           std::to_string(stored.size()) + "; missing " + std::to_string(missingCount) + ":" +
           missing + "\ndoubled or unknown " + std::to_string(extraCount) + ":" + extra;
}

}  // namespace ixan::test

namespace ixan::test {

namespace {

// Takes the first version folder that has a pg_ctl, in directory order. It is empty when there is
// none or when /usr/lib/postgresql is absent.
std::string pgBinFolder() {
    std::error_code ec;
    for (const auto& version : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = version.path() / "bin";
        if (fs::exists(bin / "pg_ctl")) {
            return bin.string();
        }
    }
    return {};
}

const char* const kTestServices = IXAN_SOURCE_DIR "/scripts/test-services";

}  // namespace

std::unique_ptr<PrivatePostgres> PrivatePostgres::start(std::string& error) {
    // Without the variables of the shared server, or the script would hand that one out.
    std::map<std::string, std::string> env;
    for (const char* name :
         {"IXAN_TEST_SERVICES", "IXAN_TEST_SERVICES_DIR", "ODBCSYSINI", "ODBCINI",
          "IXAN_TEST_PG_DSN", "IXAN_TEST_PG_USER", "IXAN_TEST_PG_PASS", "IXAN_TEST_PG_PORT",
          "IXAN_TEST_SQLITE_ODBC_DSN", "IXAN_TEST_SQLITE_ODBC_DB"}) {
        env[name] = kUnset;
    }
    const ProcessResult started =
        runProcess("/bin/bash", {kTestServices, "start"}, env, {}, std::chrono::seconds(180));
    std::map<std::string, std::string> exported;
    std::istringstream in(started.out);
    // Keeps lines of the form "export NAME=value" and takes the value as written, quotes included.
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("export ", 0) == 0 && line.find('=') != std::string::npos) {
            const std::size_t eq = line.find('=');
            exported[line.substr(7, eq - 7)] = line.substr(eq + 1);
        }
    }
    std::unique_ptr<PrivatePostgres> pg(new PrivatePostgres());
    pg->folder_ = exported["IXAN_TEST_SERVICES_DIR"];
    const char* shared = std::getenv("IXAN_TEST_SERVICES_DIR");
    // A folder equal to the shared server's means the script handed out that server, which is
    // refused. Clearing folder_ makes the destructor of the discarded object do nothing.
    if (started.exitCode != 0 || pg->folder_.empty() || (shared && pg->folder_ == shared)) {
        error = "scripts/test-services start failed: " + started.err;
        pg->folder_.clear();
        return nullptr;
    }
    pg->port_ = exported["IXAN_TEST_PG_PORT"];
    pg->dsn_ = exported["IXAN_TEST_PG_DSN"];
    pg->user_ = exported["IXAN_TEST_PG_USER"];
    pg->password_ = exported["IXAN_TEST_PG_PASS"];
    pg->odbcSysIni_ = exported["ODBCSYSINI"];
    pg->odbcIni_ = exported["ODBCINI"];
    return pg;
}

PrivatePostgres::~PrivatePostgres() {
    if (folder_.empty()) {
        return;
    }
    // A server a test left stopped is started again before the script is asked to stop it.
    if (stopped_) {
        startServer();
    }
    runProcess("/bin/bash", {kTestServices, "stop"}, {{"IXAN_TEST_SERVICES_DIR", folder_}}, {},
               std::chrono::seconds(60));
}

// Runs pg_ctl from pgBinFolder() and returns empty on success, otherwise the reason. Running as
// root, it goes through setpriv as the owner of the data folder, read with stat.
std::string PrivatePostgres::pgCtl(const std::vector<std::string>& args) {
    const std::string bin = pgBinFolder();
    if (bin.empty()) {
        return "pg_ctl not found below /usr/lib/postgresql";
    }
    struct stat st {};
    if (::stat((folder_ + "/data").c_str(), &st) != 0) {
        return "no data folder in " + folder_;
    }
    std::vector<std::string> argv;
    std::string program = bin + "/pg_ctl";
    if (::geteuid() == 0) {
        // The server refuses to run as root: as the owner of its data folder.
        argv = {"--reuid=" + std::to_string(st.st_uid), "--regid=" + std::to_string(st.st_gid),
                "--clear-groups", program};
        program = "/usr/bin/setpriv";
    }
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = runProcess(program, argv, {}, {}, std::chrono::seconds(60));
    return r.exitCode == 0 ? std::string() : "pg_ctl failed: " + r.out + r.err;
}

std::string PrivatePostgres::stopServer() {
    std::string error =
        pgCtl({"-D", folder_ + "/data", "-m", "immediate", "-w", "-t", "30", "stop"});
    // stopped_ becomes true on the first successful stop and stays true after a later failure.
    stopped_ = stopped_ || error.empty();
    return error;
}

// Passes port_ and the same socket folder again, so clients find the server where it was before.
std::string PrivatePostgres::startServer() {
    std::string error =
        pgCtl({"-D", folder_ + "/data", "-l", folder_ + "/log/postgres.log", "-w", "-t", "30", "-o",
               "-c listen_addresses=127.0.0.1 -c port=" + port_ +
                   " -c unix_socket_directories=" + folder_ + "/socket -c fsync=off",
               "start"});
    // A successful start clears stopped_; a failed one leaves it unchanged.
    stopped_ = stopped_ && !error.empty();
    return error;
}

}  // namespace ixan::test
