// "pollwerk check": the text checks as a table, then the whole command through the
// pollwerk binary against real files, a real SQLite database and (when the test services
// run) a real PostgreSQL server.

#include "service/config_text_check.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "events/tests/pg_test_table.h"
#include "service/tests/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;

// Formats a list of problems for a failure message, one indented line each; an empty list prints
// as (none) so that an expected-empty case shows plainly.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        out += "  " + l + "\n";
    }
    return out.empty() ? "  (none)\n" : out;
}

// Tests checkConfigText alone: each case is a whole configuration text and the exact list of
// problem lines it must give, in order, since the vectors are compared whole; an empty list means
// the text passes.
TEST(ConfigTextCheck, ReportsWhatTheLoaderPassesOverInSilence) {
    const std::string global = "[Global]\ndsn=nodsn\n";
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"a sound file", global + "# comment\n\n[10.0.0.5]\nport=8080\ninterval=300\n", {}},
        {"CR LF line ends and blanks", "[Global]\r\n dsn = nodsn \r\n[a]\r\nport = 81\r\n", {}},
        // numbers
        {"port not a number",
         global + "[a]\nport=eighty\n",
         {"line 4: port \"eighty\" of [a] is not a number"}},
        {"port with trailing text",
         global + "[a]\nport=80x\n",
         {"line 4: port \"80x\" of [a] is not a number"}},
        {"port out of range",
         global + "[a]\nport=70000\n[b]\nport=0\n",
         {"line 4: port 70000 of [a] is outside 1 to 65535",
          "line 6: port 0 of [b] is outside 1 to 65535"}},
        {"interval not a number",
         global + "[a]\ninterval=5m\n",
         {"line 4: interval \"5m\" of [a] is not a number"}},
        {"negative interval",
         global + "[a]\ninterval=-1\n",
         {"line 4: interval -1 of [a] is not a number of seconds from 0 to 2147483647"}},
        {"interval too large",
         global + "[a]\ninterval=99999999999\n",
         {"line 4: interval 99999999999 of [a] is not a number of seconds from 0 to "
          "2147483647"}},
        // keys
        {"unknown device key", global + "[a]\nPort=81\n", {"line 4: unknown key \"Port\" in [a]"}},
        {"unknown global key",
         "[Global]\ndsn=nodsn\nlogfile=/x\n",
         {"line 3: unknown key \"logfile\" in [Global]"}},
        {"select belongs to the export tool", "[Global]\ndsn=nodsn\nselect=SELECT 1\n", {}},
        {"repeated key",
         global + "[a]\nport=81\nport=82\n",
         {"line 5: \"port\" repeats line 4 in [a]; the last one counts"}},
        {"key before any section",
         "dsn=nodsn\n[Global]\ndsn=nodsn\n",
         {"line 1: \"dsn\" stands before the first section and is ignored"}},
        {"line without =",
         global + "[a]\nport 81\n",
         {"line 4: \"port 81\" is neither a [section] nor a key=value line"}},
        {"line without key",
         global + "[a]\n=81\n",
         {"line 4: \"=81\" has no key before the \"=\""}},
        // sections
        {"repeated device section",
         global + "[a]\n[b]\n[a]\n",
         {"line 5: section [a] repeats line 3"}},
        {"repeated [Global]",
         global + "[Global]\ndsn=nodsn\n",
         {"line 3: section [Global] repeats line 1"}},
        {"[global] in lower case",
         global + "[global]\n",
         {"line 3: section [global] is taken as a device; the settings section is written "
          "[Global]"}},
        {"no [Global]", "[a]\n", {"there is no [Global] section: no database is configured"}},
        {"no dsn", "[Global]\nlog=/x\n", {"[Global] has no dsn: no database is configured"}},
        // values
        {"empty log",
         "[Global]\ndsn=nodsn\nlog=\n",
         {"line 3: log is empty: the activity log is not written"}},
        {"empty dsn",
         "[Global]\ndsn=\n",
         {"line 2: dsn is empty: write nodsn for the embedded database or the name of an ODBC "
          "data source"}},
        {"sql with seven places",
         global + "sql=INSERT INTO t VALUES (%s,%s,%s,%s,%s,%s,%s)\n",
         {"line 3: sql has 7 places (%s) for the eight values of an event"}},
        {"sql with %% is fine",
         global + "sql=INSERT INTO t VALUES (%s,%s,%s,%s,%s,%s,%s,'100%%'||%s)\n",
         {}},
        {"bad device address",
         global + "[10.0.0.5/x]\n[ ]\n",
         {"line 3: device address \"10.0.0.5/x\" is not a valid host name",
          "line 4: device address \" \" is not a valid host name"}},
        {"bad host key",
         global + "[a]\nhost=user@10.0.0.5\n",
         {"line 4: host \"user@10.0.0.5\" of [a] is not a valid host name"}},
    };
    // Each case is checked on its own; on a mismatch the message shows the case name, the input
    // and both lists through joined.
    for (const Case& c : cases) {
        const std::vector<std::string> got = checkConfigText(c.text);
        EXPECT_EQ(got, c.problems) << c.name << "\ninput:\n"
                                   << c.text << "expected:\n"
                                   << joined(c.problems) << "actual:\n"
                                   << joined(got);
    }
}

// A scene for the command: a settings store, a configuration and what they point at.
class CheckCommandTest : public ::testing::Test {
  protected:
    // The data folder gets mode 0700 so only its owner can enter it, which
    // FoldersAreTriedAsTheServiceAccount relies on to shut out another account. Every test starts
    // with a store naming ixan.ini and ixan_log.db in that folder, though neither file exists yet.
    void SetUp() override {
        ::chmod(dir_.path().c_str(), 0700);
        writeStore(dir_.file("ixan.ini"), dir_.file("ixan_log.db"));
    }

    // The registry file is the settings store the binary reads through IXAN_REGISTRY; path= names
    // the configuration and mdb_path= the embedded database file.
    void writeStore(const std::string& config, const std::string& database) {
        test::writeFile(dir_.file("registry"), "path=" + config + "\nmdb_path=" + database + "\n");
    }

    // Creates an SQLite file with either the real event table schema from the source tree or an
    // unrelated table, for the missing-table case. A failed ASSERT here returns only from this
    // helper, not from the calling test.
    void makeDatabase(const std::string& path, bool withTable) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const std::string schema =
            test::readFile(std::string(IXAN_SOURCE_DIR) + "/events/schema/z_servicelog.sqlite.sql");
        ASSERT_EQ(sqlite3_exec(db, withTable ? schema.c_str() : "CREATE TABLE other (x)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }

    // One local device on port 8080 after [Global]; globalExtra must end in a newline. With a
    // one-line globalExtra the lines are [Global] 1, dsn 2, log 3, device section 4, port 5, which
    // the expected line numbers below rely on.
    std::string config(const std::string& globalExtra, const std::string& log) {
        return "[Global]\n" + globalExtra + "log=" + log + "\n[127.0.0.1]\nport=8080\n";
    }

    // Runs pollwerk check with runDir_ as working folder, which is kept apart from the data folder
    // that each case wipes. IXAN_SERVICE_USER is always passed, empty when no account is given.
    // Standard error is appended to the output so the substring checks see both streams.
    test::ProcessResult check(const std::string& serviceUser = "") {
        test::ChildOptions o;
        o.argv = {IXAN_POLLWERK_PATH, "check"};
        o.set = {{"IXAN_REGISTRY", dir_.file("registry")}, {"IXAN_SERVICE_USER", serviceUser}};
        test::ProcessResult f = test::runToEnd(o, runDir_, 60s);
        f.out += f.err;
        return f;
    }

    test::TempDir runDir_;
    test::TempDir dir_;
};

// Each case rebuilds the data folder from empty: every entry is removed, the default store is
// written, then the case's scene adds or replaces files. Only the listed substrings must appear,
// in any order, so other output does not fail a case.
TEST_F(CheckCommandTest, BrokenInstallationsAreEachReported) {
    const std::string db = dir_.file("ixan_log.db");
    const std::string log = dir_.file("ixansys.log");
    const std::string ini = dir_.file("ixan.ini");
    struct Case {
        const char* name;
        std::function<void()> scene;
        int exitCode;
        std::vector<std::string> want;  // substrings of the output, in any order
    };
    const std::vector<Case> cases = {
        {"sound installation",
         [&] {
             makeDatabase(db, true);
             test::writeFile(ini, config("dsn=nodsn\n", log));
         },
         0,
         {"no problems found (1 device)"}},
        {"no devices is a note, not a problem",
         [&] {
             makeDatabase(db, true);
             test::writeFile(ini, "[Global]\ndsn=nodsn\nlog=" + log + "\n");
         },
         0,
         {"note: no devices are configured", "no problems found (0 devices)"}},
        {"port not a number and unknown key",
         [&] {
             makeDatabase(db, true);
             test::writeFile(ini, config("dsn=nodsn\n", log) + "port=x\ntimeout=5\n");
         },
         1,
         {"[error] " + ini + " line 6: \"port\" repeats line 5",
          "[error] " + ini + " line 6: port \"x\" of [127.0.0.1] is not a number",
          "[error] " + ini + " line 7: unknown key \"timeout\" in [127.0.0.1]",
          "3 problems found"}},
        {"database file missing",
         [&] { test::writeFile(ini, config("dsn=nodsn\n", log)); },
         1,
         {"[error] database " + db + " cannot be reached: database file does not exist: " + db}},
        {"table missing",
         [&] {
             makeDatabase(db, false);
             test::writeFile(ini, config("dsn=nodsn\n", log));
         },
         1,
         {"[error] table Z_servicelog of database " + db + " cannot be read: no such table"}},
        {"table named by the sql template",
         [&] {
             makeDatabase(db, true);
             // The table to check comes from the INSERT in sql, not from the default Z_servicelog,
             // so a database with only the schema's table fails.
             test::writeFile(ini, config("dsn=nodsn\nsql=INSERT INTO events_2024 VALUES "
                                         "(%s,%s,%s,%s,%s,%s,%s,%s)\n",
                                         log));
         },
         1,
         {"[error] table events_2024 of database " + db + " cannot be read"}},
        {"unknown ODBC data source",
         [&] { test::writeFile(ini, config("dsn=ixan-no-such-dsn\n", log)); },
         1,
         {"[error] data source ixan-no-such-dsn cannot be reached: "}},
        {"log folder missing",
         [&] {
             makeDatabase(db, true);
             // The log's parent folder is missing, so the error names that folder rather than the
             // log file.
             test::writeFile(ini, config("dsn=nodsn\n", dir_.file("no/such/ixansys.log")));
         },
         1,
         {"[error] activity log folder " + dir_.file("no/such") + " cannot be used: No such file"}},
        {"log is a folder",
         [&] {
             makeDatabase(db, true);
             std::filesystem::create_directory(dir_.file("logdir"));
             // log names an existing folder, which is reported as not a regular file.
             test::writeFile(ini, config("dsn=nodsn\n", dir_.file("logdir")));
         },
         1,
         {"[error] activity log " + dir_.file("logdir") + " is not a regular file"}},
        {"database folder is a file",
         [&] {
             test::writeFile(dir_.file("plain"), "x");
             // mdb_path lies under a regular file, so the reported problem is the database folder,
             // not the database.
             writeStore(ini, dir_.file("plain/ixan_log.db"));
             test::writeFile(ini, config("dsn=nodsn\n", log));
         },
         1,
         {"[error] database folder " + dir_.file("plain") + " is not a folder"}},
        {"spool folder cannot be created",
         [&] {
             makeDatabase(db, true);
             test::writeFile(ini, config("dsn=nodsn\n", log));
             // The store is rewritten with a spool_path whose parent is missing as well; the
             // expected message nests the parent folder's error inside the creation failure.
             test::writeFile(dir_.file("registry"),
                             "path=" + ini + "\nmdb_path=" + db +
                                 "\nspool_path=" + dir_.file("no/such/spool") + "\n");
         },
         1,
         {"[error] spool folder " + dir_.file("no/such/spool") +
          " does not exist and cannot be created: spool folder " + dir_.file("no/such") +
          " cannot be used: No such file"}},
        {"spool is a file, its limit no number",
         [&] {
             makeDatabase(db, true);
             test::writeFile(ini, config("dsn=nodsn\n", log));
             // A plain file takes the place of the default spool folder, as the next case shows,
             // and 1G is not a whole number of MiB; the two problems are counted apart, and the
             // message says 1024 is used.
             test::writeFile(dir_.file("spool"), "x");
             test::writeFile(dir_.file("registry"),
                             "path=" + ini + "\nmdb_path=" + db + "\nspool_limit_mb=1G\n");
         },
         1,
         {"[error] spool folder " + dir_.file("spool") + " is not a folder",
          "[error] settings store value spool_limit_mb \"1G\" is not a positive number of MiB; "
          "1024 is used",
          "2 problems found"}},
        {"a spool folder the service made is fine",
         [&] {
             makeDatabase(db, true);
             test::writeFile(ini, config("dsn=nodsn\n", log));
             // An existing spool folder at the default place is accepted without any spool_path in
             // the store.
             std::filesystem::create_directory(dir_.file("spool"));
         },
         0,
         {"no problems found (1 device)"}},
        {"configuration missing",
         [&] { std::filesystem::remove(ini); },
         1,
         {"[error] configuration file " + ini + " cannot be opened: No such file or directory"}},
        {"configuration is a FIFO",
         [&] {
             std::filesystem::remove(ini);
             // A FIFO at the configuration path is reported with the text for EINVAL, Invalid
             // argument.
             ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
         },
         1,
         {"[error] configuration file " + ini + " cannot be opened: Invalid argument"}},
        {"settings store missing",
         [&] { std::filesystem::remove(dir_.file("registry")); },
         1,
         {"[error] settings store " + dir_.file("registry") + " cannot be opened",
          "[error] the settings store names no configuration file (path=)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the data folder between cases without removing the folder itself, so the 0700
        // mode set in SetUp stays.
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
            std::filesystem::remove_all(e.path());
        }
        // The default store is written again after clearing, because most cases need it; a scene
        // may overwrite or delete it.
        writeStore(ini, db);
        c.scene();
        const test::ProcessResult r = check();
        // On a wrong exit code the whole output is printed so the problems that were found are
        // visible.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        for (const std::string& w : c.want) {
            EXPECT_NE(r.out.find(w), std::string::npos)
                << "expected in the output: " << w << "\nactual output:\n"
                << r.out;
        }
    }
}

// Needs root. As root the 0700 folder is usable and the check passes; with
// IXAN_SERVICE_USER=nobody the same folder denies access, and the error names the account that was
// tried.
TEST_F(CheckCommandTest, FoldersAreTriedAsTheServiceAccount) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to switch to another account";
    }
    // Root may write the test folder (0700), the service account may not.
    const std::string db = dir_.file("ixan_log.db");
    makeDatabase(db, true);
    test::writeFile(dir_.file("ixan.ini"), config("dsn=nodsn\n", dir_.file("ixansys.log")));
    EXPECT_EQ(check().exitCode, 0);
    const test::ProcessResult r = check("nobody");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("[error] activity log " + dir_.file("ixansys.log") +
                         " cannot be used: Permission denied (tried as nobody)"),
              std::string::npos)
        << r.out;
}

// Runs only when the PostgreSQL test server is available; PgTestTable supplies a table whose name
// starts with z_check_, and its status must be ok before the check runs.
TEST_F(CheckCommandTest, PostgreSqlTableIsFoundOrReportedMissing) {
    IXAN_REQUIRE_PG_TEST_SERVER(pg);
    test::PgTestTable table(*pg, "z_check_");
    ASSERT_TRUE(table.status().ok()) << table.status().message();
    const std::string credentials =
        "dsn=" + pg->dsn + "\nuser=" + pg->user + "\npass=" + pg->pass + "\n";
    // The sql template names the test table, so the check looks for that table instead of the
    // default one.
    const std::string sql =
        "sql=INSERT INTO " + table.name() + " VALUES (%s,%s,%s,%s,%s,%s,%s,%s)\n";
    test::writeFile(dir_.file("ixan.ini"), config(credentials + sql, dir_.file("ixansys.log")));
    test::ProcessResult r = check();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The password is in the configuration but must appear nowhere in the combined output.
    EXPECT_EQ(r.out.find(pg->pass), std::string::npos) << "the password must not be shown";

    // The second run names a table that does not exist; the error identifies the server by its
    // dsn.
    test::writeFile(dir_.file("ixan.ini"),
                    config(credentials + "sql=INSERT INTO z_check_missing VALUES "
                                         "(%s,%s,%s,%s,%s,%s,%s,%s)\n",
                           dir_.file("ixansys.log")));
    r = check();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(
        r.out.find("[error] table z_check_missing of data source " + pg->dsn + " cannot be read"),
        std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace ixan
