// The headless command as a program, as scripts and cron run it: its exit codes, and
// what a SIGINT or SIGTERM in the middle of an export leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "events/tests/event_store_fixture.h"
#include "export/headless.h"
#include "export/tests/export_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

#ifdef IXAN_EXPORT_PATH
class ExportProgram : public testing::Test {
  protected:
    void SetUp() override {
        registry_ = dir_.file("registry");
        config_ = dir_.file("ixan.ini");
        db_ = dir_.file("ixan_log.db");
        ixan::test::writeFile(registry_, "path=" + config_ + "\nmdb_path=" + db_ + "\n");
        writeConfig("");
    }

    void writeConfig(const std::string& extra) {
        ixan::test::writeFile(
            config_, "[Global]\ndsn=nodsn\nlog=" + dir_.file("ixansys.log") + "\n" + extra);
    }

    // count events on 5 March 2007, made by the database itself.
    void fillDatabase(std::size_t count, const std::string& door = "Tür ") {
        ASSERT_TRUE(ixan::test::createEventDatabase(db_));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
        const std::string sql =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(count) +
            " - 1) INSERT INTO Z_servicelog SELECT '192.168.10.' || (20 + i % 3), "
            "printf('2007-03-05 %02d:%02d:%02d', i / 3600 % 24, i / 60 % 60, i % 60), '" +
            door +
            "' || (i % 7), 'Leser ' || (i % 4), 'Zutritt gewährt', 'Person ' || i, 100000 + i, "
            "'Karte' FROM n";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    ixan::test::ProcessResult run(std::vector<std::string> args) {
        return ixan::test::runProcess(IXAN_EXPORT_PATH, std::move(args),
                                      {{"IXAN_REGISTRY", registry_}}, "",
                                      std::chrono::seconds(300));
    }

    ixan::test::TempDir dir_;
    std::string registry_, config_, db_;
};

// Every way an export can end has its own exit code; a file that does not hold every
// event as it was read is not a success.
TEST_F(ExportProgram, ExitCodesSayHowTheExportEnded) {
    fillDatabase(65535 + 2, "Tür 😀 ");
    const std::string day[] = {"--from", "2007-03-05", "--to", "2007-03-05"};
    const auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> all(std::begin(day), std::end(day));
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const struct {
        const char* label;
        std::string config;  // extra [Global] lines
        std::vector<std::string> args;
        int exitCode;
        std::string err;  // a part of standard error; "" = empty
        bool written;
    } cases[] = {
        {"complete CSV", "", args({dir_.file("a.csv")}), kExitWritten, "", true},
        {"complete .xlsx", "", args({dir_.file("a.xlsx")}), kExitWritten, "", true},
        {"rows beyond the .xls sheet", "", args({dir_.file("a.xls")}), kExitIncomplete,
         "2 Zeilen wurden nicht geschrieben", true},
        {"characters Windows-1252 lacks", "",
         args({"--csv-encoding", "windows-1252", dir_.file("b.csv")}), kExitIncomplete,
         "65537 Zeichen sind in Windows-1252 nicht darstellbar", true},
        {"configured encoding", "csv_encoding=utf8\n", args({dir_.file("c.csv")}), kExitWritten, "",
         true},
        {"unknown configured encoding", "csv_encoding=latin9\n", args({dir_.file("d.csv")}),
         kExitFailed, "Unbekannte CSV-Kodierung in der Konfiguration: csv_encoding=latin9", false},
        {"unknown encoding, other format", "csv_encoding=latin9\n", args({dir_.file("d.xlsx")}),
         kExitWritten, "", true},
        {"unknown encoding option", "", args({"--csv-encoding", "latin9", dir_.file("e.csv")}),
         kExitUsage, "unknown encoding for --csv-encoding: 'latin9'", false},
        {"file type", "", args({dir_.file("f.txt")}), kExitFailed, "unkown", false},
        {"bad date",
         "",
         {"--from", "5.3.2007", "--to", "2007-03-05", dir_.file("g.csv")},
         kExitUsage,
         "invalid date for --from",
         false},
    };
    for (const auto& c : cases) {
        writeConfig(c.config);
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.label << "\n" << r.err;
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.label;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos)
                << c.label << "\nexpected: " << c.err << "\nactual: " << r.err;
        }
        EXPECT_EQ(std::filesystem::exists(c.args.back()), c.written) << c.label;
    }
    writeConfig("");
    std::filesystem::remove(db_);
    const auto noDatabase = run(args({dir_.file("h.csv")}));
    EXPECT_EQ(noDatabase.exitCode, kExitFailed) << noDatabase.err;
    EXPECT_NE(noDatabase.err.find("Die Datenbankdatei fehlt."), std::string::npos)
        << noDatabase.err;
}

// Starts the program with its output discarded; -1 when it could not be started.
pid_t startProgram(const std::vector<std::string>& args, const std::string& registry) {
    std::vector<std::string> argStrings{IXAN_EXPORT_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    std::string registryEntry = "IXAN_REGISTRY=" + registry;
    char* envp[] = {registryEntry.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// True when the process has `path` open: the export has connected, so its signal watch is
// in place (a signal before that ends the program by its default action, which writes
// nothing either, but is not what this test looks at).
bool hasOpen(pid_t pid, const std::string& path) {
    std::error_code ec;
    const std::filesystem::path wanted = std::filesystem::canonical(path, ec);
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code linkError;
        if (std::filesystem::read_symlink(fd.path(), linkError) == wanted) {
            return true;
        }
    }
    return false;
}

bool hasTemporaryFile(const std::string& folder) {
    for (const std::string& name : test::folderEntries(folder)) {
        if (name.front() == '.') {
            return true;
        }
    }
    return false;
}

// Ctrl-C or a SIGTERM in the middle of an export: the program stops at its next event,
// removes its temporary file, keeps the old export and says how it ended (128 plus the
// signal's number).
TEST_F(ExportProgram, AnInterruptedExportLeavesNoTemporaryFile) {
    fillDatabase(1000000);
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const char* name : {"stop.csv", "stop.xlsx", "stop.xls"}) {
            const std::string label =
                std::string(name) + (signal == SIGINT ? " on SIGINT" : " on SIGTERM");
            const std::string folder = dir_.file("out-" + std::to_string(signal) + "-" + name);
            std::filesystem::create_directory(folder);
            const std::string target = folder + "/" + name;
            ixan::test::writeFile(target, "old export");
            const pid_t pid =
                startProgram({"--from", "2007-03-05", "--to", "2007-03-05", target}, registry_);
            ASSERT_GT(pid, 0) << label;
            // The CSV and .xlsx writers start their temporary file before the first event;
            // the .xls workbook is only written once every event has been read.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            if (std::string(name) != "stop.xls") {
                while (!hasTemporaryFile(folder) && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                EXPECT_TRUE(hasTemporaryFile(folder)) << label << ": no temporary file seen";
            } else {
                while (!hasOpen(pid, db_) && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                EXPECT_TRUE(hasOpen(pid, db_)) << label << ": the database was never opened";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::kill(pid, signal);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid) << label;
            ASSERT_TRUE(WIFEXITED(status)) << label << ": ended by signal " << WTERMSIG(status);
            EXPECT_EQ(WEXITSTATUS(status), kExitSignalBase + signal) << label;
            EXPECT_EQ(test::folderEntries(folder), std::vector<std::string>{name}) << label;
            EXPECT_EQ(ixan::test::readFile(target), "old export") << label;
        }
    }
}
#endif

}  // namespace
}  // namespace ixan::exporttool
