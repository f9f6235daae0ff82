#pragma once
// The whole collector as it runs in production, for fault tests: the real pollwerk binary
// started as the systemd service (the test holds the notify socket), two simulated devices
// (ixan-sim, one in incremental mode that hands each event out once, one ring device that
// hands out its whole log every time), the real embedded database or PostgreSQL, and what
// the devices handed out to compare the table with at the end.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "service/tests/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

namespace ixan::test {

// One simulated device and what it handed out.
struct SimDevice {
    std::string mode;  // "incremental" or "ring"
    std::uint64_t events = 200;
    std::uint64_t perRequest = 20;
    int seed = 0;
    int deviceIndex = 0;  // the ring device is the second of its process: its own IP
    std::string record;   // the requests it received
    std::unique_ptr<SimProcess> process;
    int port = 0;

    // Starts it; the reason in error on failure.
    bool start(const std::string& recordFile, std::string& error);
    // Export requests it answered.
    std::size_t requests() const;
    // Every event it handed out, decoded as the collector stores it:
    // "IP|Datum|Tuername|Ausloeser|Ereignis|Benutzer|Kartennummer|Kartentyp".
    // lastBrokenOff: the answer to the last request was broken off by the collector's
    // stop, so the device keeps those events (a device forgets only what it delivered).
    std::vector<std::string> handedOut(bool lastBrokenOff = false) const;
};

// The folders of one test, readable by an unprivileged collector where one is used.
struct CollectorFiles {
    std::string root;      // mode 0755
    std::string etc;       // registry, configuration, the sanitizer's suppressions
    std::string data;      // the database and, beside it, the spool
    std::string registry;  // settings store
    std::string config;
    std::string log;
    std::string database;
    std::string spool;
};

// pollwerk running as the service. Every wait is bounded.
class Collector {
  public:
    // runAs: empty for the test's own user, else a user name (setpriv changes to it).
    Collector(const CollectorFiles& files, std::string runAs);
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;
    ~Collector();

    // Starts it and waits for READY=1; false with the reason when it does not come.
    bool start(std::string& error);
    // SIGTERM; empty when it ended with exit code 0 within the time, else what happened
    // and its standard error.
    std::string stop(std::chrono::seconds timeout = std::chrono::seconds(120));
    void kill9();
    bool running();
    void signal(int number);
    pid_t pid() const;
    // Standard output of the current run.
    std::string stdoutPath() const;

  private:
    const CollectorFiles& files_;
    std::string runAs_;
    std::string program_;  // a copy the other user may run
    std::unique_ptr<Child> child_;
    UniqueFd notify_;
    int runs_ = 0;
};

// Waits until predicate holds; false after the time-out.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// How often a line of the activity log holds part.
std::size_t logCount(const std::string& logPath, const std::string& part);

// Spool entries (complete exports) in the folder.
std::size_t spoolEntries(const std::string& folder);

// "ok" when PRAGMA integrity_check finds the file sound, else its findings.
std::string sqliteIntegrity(const std::string& database);

// Runs SQL on the file (test's own connection, waiting up to 5 s for locks); the error
// text, empty on success.
std::string sqliteExec(const std::string& database, const std::string& sql);

// Creates the embedded database from the shipped schema; the error text on failure.
std::string createDatabase(const std::string& path);

// The elements that differ between what the devices handed out and what the table holds,
// for a failure message: "missing: ..." and "doubled or unknown: ...".
std::string compareRows(std::vector<std::string> handedOut, std::vector<std::string> stored);

}  // namespace ixan::test

namespace ixan::test {

// A PostgreSQL server of one test's own (scripts/test-services), so that the test may
// stop it without disturbing the tests around it. The destructor starts a stopped server
// again before it removes the whole server.
class PrivatePostgres {
  public:
    // Nothing, with the reason in error, when the server cannot be made here.
    static std::unique_ptr<PrivatePostgres> start(std::string& error);
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;
    ~PrivatePostgres();

    // pg_ctl as the data folder's owner; the error text, empty on success.
    std::string stopServer();
    std::string startServer();

    const std::string& dsn() const { return dsn_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // ODBCSYSINI and ODBCINI for the test and its collector.
    const std::string& odbcSysIni() const { return odbcSysIni_; }
    const std::string& odbcIni() const { return odbcIni_; }

  private:
    PrivatePostgres() = default;
    std::string pgCtl(const std::vector<std::string>& args);

    std::string folder_;
    std::string port_;
    std::string dsn_, user_, password_, odbcSysIni_, odbcIni_;
    bool stopped_ = false;
};

}  // namespace ixan::test
