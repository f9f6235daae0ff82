/*
 * Tests the export dialog with the real export run behind its Export button. Each test fills a
 * database in a temporary directory, and a registry file pointing at that database is named by an
 * environment variable. exportTo then types both dates into the pickers and clicks Export, while a
 * fake save prompt answers with the target path. The tests compare the messages the fake prompts
 * collected with the expected German texts, and the written file with the rows expected for the
 * chosen days. SetUp must have filled settings_ and log_ before exportTo builds the runner from
 * them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <sstream>

#include "common/config.h"
#include "common/qt/tests/fake_prompts.h"
#include "common/qt/tests/test_printers.h"
#include "events/event_database.h"
#include "events/tests/event_store_fixture.h"
#include "export/dialog_export_runner.h"
#include "export/tests/export_test_support.h"
#include "export/ui/date_picker.h"
#include "export/ui/export_dialog.h"
#include "export/ui/export_progress_dialog.h"
#include "export/ui/export_resources.h"
#include "export/ui/tests/fake_tray_area.h"
#include "tests/support/scoped_env.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

// The dialog's Export click with the real export run behind it.
class DialogExportRunner : public ::testing::Test {
  protected:
    // Runs before every test body, so each test sees a registry file naming db_ even if that
    // database file is never created.
    void SetUp() override {
        db_ = dir_.file("ixan_log.db");
        ixan::test::writeFile(dir_.file("registry"), "mdb_path=" + db_ + "\n");
        settings_ = defaultGlobalSettings(ConfigReader::Export);
        // "nodsn" makes the connection use the file named by mdb_path in the registry, as the
        // database tests show for eventDatabaseFile(); any other value is used as a data source
        // name.
        settings_.dsn = "nodsn";
        settings_.log = dir_.file("ixansys.log");
        log_.setPath(settings_.log);
    }

    // Types both dates into the pickers, key by key, and clicks Export with the save
    // dialog answering path. watch, if given, runs every 20 ms while the export runs.
    std::vector<QString> exportTo(const QString& path, const QString& from, const QString& to,
                                  const std::function<void(CEVexportDlg&)>& watch = {}) {
        ixan::testing::FakeTrayArea tray;
        tray.available = false;  // the window shows at once
        ixan::testing::FakePrompts prompts;
        CEVexportDlg dialog(tray, prompts);
        // The runner is built from copies of the fixture's settings and log at this moment, so
        // changing settings_ after this call has no effect on this export.
        dialog.setExportRunner(makeDialogExportRunner(settings_, log_));
        dialog.show();
        // Start date first, then end date; each picker is found by its numeric control id used as
        // the object name.
        for (const auto& [id, typed] : {std::pair{kIdStartDate, from}, {kIdEndDate, to}}) {
            auto* picker = dialog.findChild<CDateTimeCtrl*>(QString::number(id));
            // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
            // returning void, and exportTo returns the messages.
            EXPECT_NE(picker, nullptr);
            if (picker != nullptr) {
                picker->setFocus(Qt::TabFocusReason);
                // Selecting all first makes the typed keys replace the picker's current date
                // instead of being inserted into it.
                picker->selectAll();
                QTest::keyClicks(picker, typed);
            }
        }
        // The answer is queued before the click, because the click opens the save prompt, which
        // takes the first queued answer.
        prompts.saveAnswers.push_back(path);
        // The timer only fires while the event loop runs inside the click, so watch sees the
        // dialog during the export; it stops when exportTo returns and the timer is destroyed.
        QTimer watcher;
        if (watch) {
            QObject::connect(&watcher, &QTimer::timeout, [&] { watch(dialog); });
            watcher.start(20);
        }
        // The click returns only after the export and its closing message are done, so the
        // messages read next are complete.
        dialog.findChild<QPushButton*>(QString::number(kIdExport))->click();
        return prompts.messages();
    }

    // Formats both dates the German way, so QDate(2007, 3, 5) is typed as "05.03.2007".
    std::vector<QString> exportTo(const QString& path, const QDate& from, const QDate& to) {
        return exportTo(path, from.toString(QStringLiteral("dd.MM.yyyy")),
                        to.toString(QStringLiteral("dd.MM.yyyy")));
    }

    ixan::test::TempDir dir_;
    // Members are built in declaration order, so dir_ exists before its path is used here;
    // IXAN_REGISTRY stays set for the test's lifetime.
    ixan::test::ScopedEnv registry_{"IXAN_REGISTRY", dir_.file("registry")};
    std::string db_;
    GlobalSettings settings_;
    ActivityLog log_;
};

TEST_F(DialogExportRunner, AWrittenFileIsAnnounced) {
    // The expected file holds all five rows, so the typed range of 5 to 9 March must include every
    // generated row.
    const std::vector<EventRow> rows = test::generatedRows(5, "2007-03-05");
    test::createDatabaseWithRows(db_, rows);
    const std::string csv = dir_.file("events.csv");
    const auto shown = exportTo(QString::fromStdString(csv), QDate(2007, 3, 5), QDate(2007, 3, 9));
    EXPECT_EQ(shown, std::vector<QString>{QString::fromUtf8("Daten wurden Exportiert.")});
    EXPECT_EQ(ixan::test::readFile(csv), test::expectedCsv(rows));
}

// A database that pollwerk's store run filled from a simulated device's export, exported
// by the dialog in both formats: exactly the chosen day, and one message.
TEST_F(DialogExportRunner, ExportsTheSimulatedDevicesEventsOfTheChosenDays) {
    // The simulator prints a device export of 400 events; the fixed seed makes the rows the same
    // on every run.
    const auto exported = ixan::test::runSim({"--print-export", "--events", "400", "--seed", "3"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    ASSERT_TRUE(ixan::test::createEventDatabase(db_));
    GlobalSettings store = defaultGlobalSettings(ConfigReader::Pollwerk);
    store.dsn = "nodsn";
    std::ostringstream progress;
    // Stores the printed export with pollwerk's own settings, so the database holds what pollwerk
    // would have written; the progress text is not checked.
    storeExport(exported.out, store, progress);

    // the device's log runs from the morning of 4 March into the 5th; drop the early
    // morning so that the chosen day has rows outside it on both sides
    {
        // The connection lives only in this block, so it is gone before the dialog opens the same
        // file.
        auto opened = openConnection(embeddedDataSource(db_));
        ASSERT_TRUE(opened.status.ok());
        ASSERT_TRUE(opened.connection
                        ->execute("DELETE FROM Z_servicelog WHERE Datum < '2024-03-04 08:00:00'")
                        .ok());
    }
    std::vector<EventRow> want;
    std::size_t total = 0;
    {
        test::OpenedQuery q = test::queryDatabase(db_);
        ASSERT_TRUE(q.rows);
        // total counts every remaining row, while want keeps only those of 4 March.
        for (; !q.rows->atEnd(); static_cast<void>(q.rows->next()), ++total) {
            EventRow r;
            const char* cols[] = {"IP",       "Datum",    "Tuername",     "Ausloeser",
                                  "Ereignis", "Benutzer", "Kartennummer", "Kartentyp"};
            std::string* fields[] = {&r.IP,       &r.Datum,    &r.Tuername,     &r.Ausloeser,
                                     &r.Ereignis, &r.Benutzer, &r.Kartennummer, &r.Kartentyp};
            for (int i = 0; i < 8; ++i) {
                ASSERT_TRUE(q.rows->getText(cols[i], *fields[i]).ok());
            }
            // Datum is "YYYY-MM-DD HH:MM:SS", so text order is time order; "2024-03-05 00:10:00"
            // compares greater and is left out.
            if (r.Datum <= "2024-03-04 23:59:59") {
                want.push_back(r);
            }
        }
    }
    // More than ten rows on the day, and fewer than all rows, so the filter has rows to keep and
    // rows to drop.
    ASSERT_GT(want.size(), 10u);
    ASSERT_LT(want.size(), total);

    const std::string csv = dir_.file("maerz.csv");
    EXPECT_EQ(exportTo(QString::fromStdString(csv), QDate(2024, 3, 4), QDate(2024, 3, 4)),
              std::vector<QString>{QString::fromUtf8("Daten wurden Exportiert.")});
    EXPECT_EQ(ixan::test::readFile(csv), test::expectedCsv(want));

    const std::string xls = dir_.file("maerz.xls");
    EXPECT_EQ(exportTo(QString::fromStdString(xls), QDate(2024, 3, 4), QDate(2024, 3, 4)),
              std::vector<QString>{QString::fromUtf8("Daten wurden Exportiert.")});
    // The check returns an empty string when the sheet matches the expected table, else a
    // description of the difference.
    EXPECT_EQ(test::checkXlsWithXlrd(xls, test::sheetTable(want), dir_), "");
}

// The run's own message reaches the dialog, and the success message does not follow.
TEST_F(DialogExportRunner, AFailureShowsOnlyItsOwnMessage) {
    // The database file is never created, so the run fails at connecting, and the message ends
    // with the missing file's path.
    const std::string csv = dir_.file("events.csv");  // no database file
    EXPECT_EQ(exportTo(QString::fromStdString(csv), QDate(2007, 3, 5), QDate(2007, 3, 9)),
              std::vector<QString>{QString::fromStdString(
                  "Beim Verbinden zur Datenbank ist ein Fehler aufgetreten.\n"
                  "Die Datenbankdatei fehlt.\n(database file does not exist: " +
                  db_ + ")")});
    // With an empty database the connection succeeds, so the failure for the .txt target comes
    // from its file type.
    test::createDatabaseWithRows(db_, {});
    const std::string txt = dir_.file("events.txt");
    EXPECT_EQ(exportTo(QString::fromStdString(txt), QDate(2007, 3, 5), QDate(2007, 3, 9)),
              std::vector<QString>{QString::fromStdString("File type: '" + txt + "' unkown")});
}

// The operator's case: a database with the events of several months, March typed the
// German way. The file holds exactly March.
TEST_F(DialogExportRunner, TypedMarchExportsExactlyMarch) {
    std::vector<EventRow> rows;
    std::vector<EventRow> march;
    for (const char* day : {"2024-02-29", "2024-03-01", "2024-03-15", "2024-03-31", "2024-04-01",
                            "2024-12-01", "2026-12-01"}) {
        for (const EventRow& row : test::generatedRows(3, day)) {
            rows.push_back(row);
            // The day is appended to the user so rows of different days never look alike, and a
            // row from the wrong day would show in the comparison.
            rows.back().Benutzer += std::string(" ") + day;
            // Only days starting with "2024-03" go into march; 29 February and 1 April border it
            // on both sides.
            if (std::string(day).rfind("2024-03", 0) == 0) {
                march.push_back(rows.back());
            }
        }
    }
    test::createDatabaseWithRows(db_, rows);
    // Three spellings of the same range: zero-padded, unpadded with a two-digit year ("31.3.24"
    // must mean 2024), and digits without separators.
    for (const auto& [from, to] :
         {std::pair{"01.03.2024", "31.03.2024"}, {"1.3.2024", "31.3.24"}, {"01032024", "310324"}}) {
        // The same path each time; each run overwrites the file, so each comparison checks only
        // that run.
        const std::string csv = dir_.file("maerz.csv");
        EXPECT_EQ(
            exportTo(QString::fromStdString(csv), QString::fromUtf8(from), QString::fromUtf8(to)),
            std::vector<QString>{QString::fromUtf8("Daten wurden Exportiert.")})
            << from << " to " << to;
        EXPECT_EQ(ixan::test::readFile(csv), test::expectedCsv(march)) << from << " to " << to;
    }
}

// Cancel in the progress dialog while a large export runs: no file, no temporary file,
// and the operator is told.
TEST_F(DialogExportRunner, CancelInTheProgressDialogLeavesNoFile) {
    ASSERT_TRUE(ixan::test::createEventDatabase(db_));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    // Inserts 600001 rows, i from 0 to 600000, all on 5 March; the time comes from i, so i = 3661
    // gives 01:01:01. Hours wrap at 24, so times repeat, but each row's user "Person i" differs.
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 600000) INSERT INTO Z_servicelog SELECT '10.0.0.1', "
                           "printf('2007-03-05 %02d:%02d:%02d', i / 3600 % 24, i / 60 % 60, "
                           "i % 60), 'Tür', 'Leser', 'Zutritt', 'Person ' || i, i, 'Karte' "
                           "FROM n",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Each format gets its own empty folder, so any file left behind by a cancelled run shows up
    // as an entry.
    for (const char* name : {"gross.csv", "gross.xlsx", "gross.xls"}) {
        const std::string folder = dir_.file(std::string("out-") + name);
        std::filesystem::create_directory(folder);
        const std::string target = folder + "/" + name;
        bool cancelled = false;
        const auto shown =
            exportTo(QString::fromStdString(target), QStringLiteral("05.03.2007"),
                     QStringLiteral("05.03.2007"), [&](CEVexportDlg& dialog) {
                         // The progress dialog is null until the export opens it, so early ticks
                         // do nothing.
                         CExportProgressDlg* progress = dialog.progressDialog();
                         if (!cancelled && progress != nullptr &&
                             !progress->labelText().contains(QStringLiteral("\n0 Ereignisse"))) {
                             progress->findChild<QPushButton*>()->click();
                             cancelled = true;
                         }
                     });
        EXPECT_TRUE(cancelled) << name << ": the progress dialog never counted";
        EXPECT_EQ(shown, std::vector<QString>{QString::fromUtf8(
                             "Der Export wurde abgebrochen; es wurde keine Datei geschrieben.")})
            << name;
        // An empty folder shows that neither the target file nor any temporary file remained.
        EXPECT_TRUE(test::folderEntries(folder).empty()) << name << ": files left";
    }
}

}  // namespace
}  // namespace ixan::exporttool
