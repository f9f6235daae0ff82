// Failures of the export run as the operator meets them, each caused for real: the
// message names the reason, nothing is written, an old file stays as it was and no
// temporary file is left; and a cancel from another thread leaves no file either.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/config.h"
#include "export/export_run.h"
#include "export/tests/export_test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

class ExportFailures : public test::ExportDayTest {
  protected:
    void SetUp() override {
        ExportDayTest::SetUp();
        ::chmod(dir_.path().c_str(), 0755);  // also for a run as another user
    }

    // With a time-out of one second for a locked database.
    ExportRunResult run(const std::string& path, ExportProgress* progress = nullptr) {
        return exportDay(path, progress, std::nullopt, DbTimeouts{1, 1});
    }

    // The one message shown, or what was shown instead.
    std::string onlyMessage() const {
        if (messages_.shown.size() != 1) {
            std::string all = std::to_string(messages_.shown.size()) + " messages:";
            for (const std::string& m : messages_.shown) {
                all += "\n[" + m + "]";
            }
            return all;
        }
        return messages_.shown.front();
    }
};

bool startsWith(const std::string& text, const std::string& head) {
    return text.rfind(head, 0) == 0;
}

const std::string kConnect = "Beim Verbinden zur Datenbank ist ein Fehler aufgetreten.\n";
const std::string kQuery = "Die Abfrage der Ereignisse ist fehlgeschlagen.\n";

TEST_F(ExportFailures, TheDatabaseFileIsMissing) {
    EXPECT_FALSE(run(dir_.file("out.csv")).written);
    EXPECT_PRED2(startsWith, onlyMessage(), kConnect + "Die Datenbankdatei fehlt.\n(");
}

TEST_F(ExportFailures, TheFileIsNoDatabase) {
    ixan::test::writeFile(db_, std::string(4096, 'x'));
    EXPECT_FALSE(run(dir_.file("out.csv")).written);
    EXPECT_PRED2(startsWith, onlyMessage(), kConnect + "Die Datei ist keine Datenbank.\n(");
}

TEST_F(ExportFailures, TheTableIsMissing) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "CREATE TABLE andere (x TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(run(dir_.file("out.csv")).written);
    EXPECT_PRED2(startsWith, onlyMessage(),
                 kQuery + "Die Tabelle Z_servicelog fehlt in der Datenbank.\n(");
}

// Another program holds the database locked: the export gives up after its time-out
// and says so.
TEST_F(ExportFailures, TheDatabaseIsLockedByAnotherProgram) {
    test::createDatabaseWithRows(db_, test::generatedRows(3));
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_FALSE(run(dir_.file("out.csv")).written);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_PRED2(startsWith, onlyMessage(),
                 kConnect + "Die Datenbank ist von einem anderen Programm gesperrt.\n(");
}

// The operator's account may not read the database: run as user nobody when the test
// runs as root, otherwise with the file's permissions taken away.
TEST_F(ExportFailures, NoPermissionForTheDatabase) {
    test::createDatabaseWithRows(db_, test::generatedRows(3));
    ::chmod(db_.c_str(), 0600);
    const bool root = ::geteuid() == 0;
    if (!root) {
        ::chmod(db_.c_str(), 0);
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        run(dir_.file("out.csv"));
        const std::string shown = onlyMessage();
        [[maybe_unused]] const auto ignored = ::write(pipeFds[1], shown.data(), shown.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string shown;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    EXPECT_PRED2(startsWith, shown, kConnect + "Keine Berechtigung für die Datenbank.\n(");
}

// The target's disk fills up while the file is written, for every format: the reason
// is named, the old file stays and nothing else is left on the disk.
TEST_F(ExportFailures, TheTargetDiskIsFull) {
    test::SmallTmpfs disk(96 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    test::createDatabaseWithRows(db_, test::generatedRows(6000, "2007-03-05"));
    const struct {
        const char* name;
        std::string message;  // the beginning of the one message
    } cases[] = {
        {"full.csv", "Die Zieldatei kann nicht geschrieben werden: " + disk.file("full.csv") +
                         "\nAuf dem Datenträger ist kein Platz mehr frei.\n("},
        {"full.xls",
         "Beim schreiben der Zieldatei ist ein Fehler aufgetreten. (INB009)\n"
         "Auf dem Datenträger ist kein Platz mehr frei.\n("},
        {"full.xlsx", "Die Zieldatei kann nicht geschrieben werden: " + disk.file("full.xlsx") +
                          "\nAuf dem Datenträger ist kein Platz mehr frei.\n("},
    };
    for (const auto& c : cases) {
        messages_.shown.clear();
        const std::string path = disk.file(c.name);
        ixan::test::writeFile(path, "old export");
        EXPECT_FALSE(run(path).written) << c.name;
        EXPECT_PRED2(startsWith, onlyMessage(), c.message) << c.name;
        EXPECT_EQ(ixan::test::readFile(path), "old export") << c.name;
        EXPECT_EQ(test::folderEntries(disk.folder()), std::vector<std::string>{c.name})
            << c.name << ": temporary files left";
        std::filesystem::remove(path);
    }
}

// A cancel asked from another thread while the rows are read: nothing is written, the
// old file stays, no temporary file is left, and the operator is told.
TEST_F(ExportFailures, ACancelLeavesNoFile) {
    test::createDatabaseWithRows(db_, test::generatedRows(80000, "2007-03-05"));
    for (const char* name : {"cancel.csv", "cancel.xls", "cancel.xlsx"}) {
        messages_.shown.clear();
        const std::string folder = dir_.file(std::string("out-") + name);
        std::filesystem::create_directory(folder);
        const std::string path = folder + "/" + name;
        ixan::test::writeFile(path, "old export");
        ExportProgress progress;
        std::thread canceller([&progress] {
            while (progress.rowsRead.load() < 1000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            progress.cancelRequested = true;
        });
        const ExportRunResult result = run(path, &progress);
        canceller.join();
        EXPECT_FALSE(result.written) << name;
        EXPECT_TRUE(result.cancelled) << name;
        EXPECT_LT(result.rowsRead, 80000u) << name << ": stopped early";
        EXPECT_EQ(onlyMessage(), "Der Export wurde abgebrochen; es wurde keine Datei geschrieben.")
            << name;
        EXPECT_EQ(ixan::test::readFile(path), "old export") << name;
        EXPECT_EQ(test::folderEntries(folder), std::vector<std::string>{name}) << name;
    }
}

}  // namespace
}  // namespace ixan::exporttool
