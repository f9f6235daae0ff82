/*
 * Exercises chooseWriter, which picks the CSV, XLS or XLSX writer for a target path and streams a
 * ResultSet into it. Each test gets a fresh folder with an activity log, a database path and an
 * out folder. The write helper reopens the database through queryDatabase and builds a
 * WriterContext from the recorded messages, the log, the insert template and a stream for printed
 * text, then returns the WriteOutcome. Tests then inspect the file bytes, the external readers'
 * view, the shown messages, the log contents and the folder listing, which proves that no
 * temporary files remain.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "common/config.h"
#include "export/export_writers.h"
#include "export/tests/export_test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

class ExportWriters : public testing::Test {
  protected:
    // The out folder holds nothing but the test's targets, so folderEntries can prove that each
    // write leaves only its own file.
    void SetUp() override {
        log_ = dir_.file("ixansys.log");
        activity_.setPath(log_);
        db_ = dir_.file("ixan_log.db");
        out_ = dir_.file("out");
        std::filesystem::create_directory(out_);
    }

    // Writes the rows of the database through chooseWriter to path.
    WriteOutcome write(const std::string& path, const std::string& sql = kExportSqlDefault,
                       const std::string& query = "SELECT * FROM Z_servicelog ORDER BY rowid") {
        // The database is read afresh for every call, so several writes in one test each get the
        // full result from the first row.
        auto q = test::queryDatabase(db_, query);
        // queryDatabase has already failed the test in this case, so the writer is not called and
        // an empty outcome is returned.
        if (!q.rows) {
            return {};
        }
        // printed_ collects the text a writer prints, such as the spreadsheet's connection string
        // checked in SpreadsheetHoldsTheTitlesAndEveryCell.
        WriterContext context{messages_, activity_, sql, printed_};
        return chooseWriter(*q.rows, path, context);
    }

    std::size_t logEntries(const std::string& what) const {
        const std::string log = ixan::test::readFile(log_);
        std::size_t n = 0;
        // The search resumes one character after each hit, so overlapping occurrences are counted
        // too.
        for (auto p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) {
            ++n;
        }
        return n;
    }

    ixan::test::TempDir dir_;
    std::string log_, db_, out_;
    ActivityLog activity_;
    test::RecordingMessages messages_;
    std::ostringstream printed_;
};

// Three rows cover the tricky cells: letters outside ASCII, a double quote inside a name, an
// apostrophe that must be doubled in an SQL insert, the CSV separator semicolon, a newline inside
// a field, and empty fields.
const std::vector<EventRow> kSample = {
    {"192.168.10.21", "2007-03-05 06:00:36", "Haupteingang", "Leser 1", "Zutritt gewährt",
     "Jürgen Weiß", "069:53123", "Karte"},
    {"192.168.10.21", "2007-03-05 06:03:38", "Küche \"Pause\"", "Leser 2", "Tür offen", "O'Neill",
     "", "Finger"},
    {"192.168.10.22", "2007-03-05 07:00:00", "a;b", "zwei\nZeilen", "", "", "", ""},
};

// Only the last three characters count, in any letter case.
TEST_F(ExportWriters, ChooseWriterGoesByTheLastThreeCharacters) {
    test::createDatabaseWithRows(db_, kSample);
    const struct {
        const char* name;
        const char* format;  // "csv", "xls" or nullptr for refused
    } cases[] = {
        {"events.csv", "csv"},  {"events.CSV", "csv"},   {"eventscsv", "csv"},
        {"events.xls", "xls"},  {"events.XLS", "xls"},   {"events.XlS", "xls"},
        {"eventsxls", "xls"},   {"events.xlsx", "xlsx"}, {"events.XLSX", "xlsx"},
        {"eventsxlsx", "xlsx"}, {"events.txt", nullptr}, {"events.xlsm", nullptr},
        {"events", nullptr},    {"sv", nullptr},
    };
    for (const auto& c : cases) {
        messages_.shown.clear();
        const std::string path = out_ + "/" + c.name;
        const WriteOutcome outcome = write(path);
        const std::string content = ixan::test::readFile(path);
        // A refused name shows exactly one message naming the path, and no file appears.
        if (c.format == nullptr) {
            EXPECT_FALSE(outcome.written) << c.name;
            EXPECT_EQ(messages_.shown, std::vector<std::string>{"File type: '" + path + "' unkown"})
                << c.name;
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
            continue;
        }
        EXPECT_TRUE(outcome.written) << c.name;
        EXPECT_TRUE(messages_.shown.empty()) << c.name;
        if (std::string(c.format) == "csv") {
            EXPECT_EQ(content, test::expectedCsv(kSample)) << c.name;
        } else if (std::string(c.format) == "xls") {
            // the compound file signature
            EXPECT_EQ(content.substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") << c.name;
        } else {
            EXPECT_EQ(content.substr(0, 4), "PK\x03\x04") << c.name;  // a zip archive
        }
    }
    // Ten of the fourteen names are accepted (three csv, four xls, three xlsx) on a case-sensitive
    // file system, and each leaves exactly its own file.
    EXPECT_EQ(test::folderEntries(out_).size(), 10u);  // no temporary files left
}

// Spells out every expected byte literally rather than using expectedCsv, so this test does not
// depend on the helper.
TEST_F(ExportWriters, CsvIsWrittenByteForByte) {
    test::createDatabaseWithRows(db_, kSample);
    const std::string path = out_ + "/events.csv";
    const WriteOutcome outcome = write(path);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.rowsRead, 3u);
    EXPECT_EQ(ixan::test::readFile(path),
              "\xEF\xBB\xBF"
              "\"192.168.10.21\";\"2007-03-05 06:00:36\";\"Haupteingang\";\"Leser 1\";"
              "\"Zutritt gewährt\";\"Jürgen Weiß\";\"069:53123\";\"Karte\";\n"
              "\"192.168.10.21\";\"2007-03-05 06:03:38\";\"Küche \"\"Pause\"\"\";\"Leser 2\";"
              "\"Tür offen\";\"O'Neill\";\"\";\"Finger\";\n"
              "\"192.168.10.22\";\"2007-03-05 07:00:00\";\"a;b\";\"zwei\nZeilen\";\"\";\"\";"
              "\"\";\"\";\n");
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ExportWriters, AnEmptyResultGivesAnEmptyCsvAndATitleOnlySheet) {
    test::createDatabaseWithRows(db_, {});
    const std::string csv = out_ + "/empty.csv";
    const std::string xls = out_ + "/empty.xls";
    EXPECT_TRUE(write(csv).written);
    // With no rows, the file holds nothing but the three-byte byte-order mark.
    EXPECT_EQ(ixan::test::readFile(csv), test::kUtf8Bom) << "only the byte-order mark";
    EXPECT_TRUE(write(xls).written);
    // sheetTable of no rows is the title row alone, which is what an empty .xls must contain.
    EXPECT_EQ(test::checkXlsWithXlrd(xls, test::sheetTable({}), dir_), "");
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(ExportWriters, SpreadsheetHoldsTheTitlesAndEveryCell) {
    test::createDatabaseWithRows(db_, kSample);
    const std::string path = out_ + "/events.xls";
    const WriteOutcome outcome = write(path);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.rowsRefused, 0u);
    EXPECT_TRUE(messages_.shown.empty());
    // the apostrophe of O'Neill is doubled in the INSERT: the row is there
    EXPECT_EQ(test::checkXlsWithXlrd(path, test::sheetTable(kSample), dir_), "");
    EXPECT_EQ(logEntries("SQL-Statement failed"), 0u);
    // The printed connection string names the target twice, as CREATE_DB and as DBQ, each followed
    // by the full path.
    EXPECT_NE(printed_.str().find("DRIVER={MICROSOFT EXCEL DRIVER (*.XLS)};DSN='';"
                                  "FIRSTROWHASNAMES=1;READONLY=FALSE;CREATE_DB=\"" +
                                  path + "\";DBQ=" + path + "\n"),
              std::string::npos)
        << printed_.str();
}

// Exports name people and their cards: a new file is readable by owner and group only,
// a replaced one keeps its mode and owner, and no temporary file is left.
TEST_F(ExportWriters, FileModesAndOwnersOfNewAndReplacedFiles) {
    test::createDatabaseWithRows(db_, kSample);
    // Only root may give a file to another owner, so the owner checks run only then.
    const bool root = ::geteuid() == 0;
    // Under umask 022 a plain create would give 0644; expecting 0640 for new files shows that the
    // writer sets the mode itself.
    const mode_t oldMask = ::umask(022);
    const struct {
        const char* name;
        bool exists;
        mode_t oldMode;
        mode_t expected;
    } cases[] = {
        {"new.csv", false, 0, 0640},       {"new.xls", false, 0, 0640},
        {"new.xlsx", false, 0, 0640},      {"private.csv", true, 0600, 0600},
        {"private.xls", true, 0600, 0600}, {"private.xlsx", true, 0600, 0600},
        {"shared.csv", true, 0664, 0664},  {"shared.xls", true, 0664, 0664},
        {"shared.xlsx", true, 0664, 0664},
    };
    for (const auto& c : cases) {
        const std::string path = out_ + "/" + c.name;
        if (c.exists) {
            // The old content is long, so a replacement that left old bytes behind, or did not
            // replace the file at all, would show in the checks below.
            ixan::test::writeFile(path, std::string(200000, 'x'));
            ::chmod(path.c_str(), c.oldMode);
            if (root) {
                ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << c.name;
            }
        }
        EXPECT_TRUE(write(path).written) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 07777, c.expected)
            << c.name << ": mode " << std::oct << (st.st_mode & 07777);
        if (root && c.exists) {
            EXPECT_EQ(st.st_uid, 65534u) << c.name << ": owner kept";
            EXPECT_EQ(st.st_gid, 65534u) << c.name << ": group kept";
        }
        EXPECT_GT(std::filesystem::file_size(path), 0u) << c.name;
        // The first ten bytes must be new content, not the old x filling.
        EXPECT_NE(ixan::test::readFile(path).substr(0, 10), std::string(10, 'x')) << c.name;
    }
    ::umask(oldMask);
    EXPECT_EQ(ixan::test::readFile(out_ + "/shared.csv"), test::expectedCsv(kSample));
    EXPECT_EQ(test::checkXlsWithXlrd(out_ + "/shared.xls", test::sheetTable(kSample), dir_), "");
    // Nine cases leave exactly nine files, with no temporary file beside them.
    EXPECT_EQ(test::folderEntries(out_).size(), 9u) << "no temporary file left";
}

// A target that cannot be written gives its own message, writes nothing and leaves an
// old file as it was.
TEST_F(ExportWriters, AnUnwritableTargetIsReportedAndChangesNothing) {
    test::createDatabaseWithRows(db_, kSample);
    const std::string missingFolder = dir_.file("nowhere");
    // Folders named like the targets make writing fail on a path that does exist.
    std::filesystem::create_directory(out_ + "/folder.csv");
    std::filesystem::create_directory(out_ + "/folder.xls");
    std::filesystem::create_directory(out_ + "/folder.xlsx");
    // A missing folder adds this hint line; the folder cases lack it, so their message goes
    // straight on to the bracketed detail.
    const std::string missing = "\nDen Zielordner gibt es nicht.\n(";
    const struct {
        std::string path;
        std::string message;  // the beginning of the one message shown
    } cases[] = {
        {missingFolder + "/events.csv",
         "Die Zieldatei kann nicht geschrieben werden: " + missingFolder + "/events.csv" + missing},
        {missingFolder + "/events.xls",
         "Beim öffnen der Zieldatei ist ein Fehler aufgetreten. (INB008)" + missing},
        {missingFolder + "/events.xlsx", "Die Zieldatei kann nicht geschrieben werden: " +
                                             missingFolder + "/events.xlsx" + missing},
        {out_ + "/folder.csv",
         "Die Zieldatei kann nicht geschrieben werden: " + out_ + "/folder.csv\n("},
        {out_ + "/folder.xls", "Beim öffnen der Zieldatei ist ein Fehler aufgetreten. (INB008)\n("},
        {out_ + "/folder.xlsx",
         "Die Zieldatei kann nicht geschrieben werden: " + out_ + "/folder.xlsx\n("},
    };
    for (const auto& c : cases) {
        messages_.shown.clear();
        EXPECT_FALSE(write(c.path).written) << c.path;
        ASSERT_EQ(messages_.shown.size(), 1u) << c.path;
        // rfind with start 0 returning 0 means the message begins with the expected text; the rest
        // of the message is not compared.
        EXPECT_EQ(messages_.shown[0].rfind(c.message, 0), 0u)
            << c.path << "\nexpected: " << c.message << "\nactual: " << messages_.shown[0];
    }
    // A failed write must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(missingFolder));
    EXPECT_EQ(test::folderEntries(out_),
              (std::vector<std::string>{"folder.csv", "folder.xls", "folder.xlsx"}));
    // The folder that blocked the .csv target is still empty afterwards.
    EXPECT_TRUE(std::filesystem::is_empty(out_ + "/folder.csv"));
}

// A database error while rows are read: the driver's text is shown, nothing is
// written, the old file stays and no half file is left.
TEST_F(ExportWriters, AReadErrorKeepsTheOldFile) {
    test::createDatabaseWithRows(db_, kSample);
    for (const char* name : {"keep.csv", "keep.xls", "keep.xlsx"}) {
        messages_.shown.clear();
        const std::string path = out_ + "/" + name;
        ixan::test::writeFile(path, "old content");
        const WriteOutcome outcome =
            write(path, kExportSqlDefault, "SELECT IP,Datum,Tuername FROM Z_servicelog");
        EXPECT_FALSE(outcome.written) << name;
        ASSERT_EQ(messages_.shown.size(), 1u) << name;
        EXPECT_EQ(messages_.shown[0].rfind("Beim Lesen der Ereignisse ist ein Fehler "
                                           "aufgetreten; die Zieldatei wurde nicht geschrieben.\n",
                                           0),
                  0u)
            << messages_.shown[0];
        EXPECT_NE(messages_.shown[0].find("Ausloeser"), std::string::npos) << messages_.shown[0];
        EXPECT_EQ(ixan::test::readFile(path), "old content") << name;
    }
    EXPECT_EQ(test::folderEntries(out_),
              (std::vector<std::string>{"keep.csv", "keep.xls", "keep.xlsx"}));
}

// pollwerk's "sql" with its column list does not fit the sheet's titles: every insert
// fails and is logged, the file holds the title row, and the operator is told.
TEST_F(ExportWriters, AnInsertWithTheEventDatabasesColumnsFailsForEveryRow) {
    test::createDatabaseWithRows(db_, kSample);
    const std::string path = out_ + "/columns.xls";
    // The pollwerk template is used in place of the export's own insert template.
    const WriteOutcome outcome = write(path, kPollwerkSqlDefault);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.rowsRefused, 3u);
    // One log entry per refused row, three in all, each naming the failed insert.
    EXPECT_EQ(logEntries(" SQL-Statement failed (CDBException): "), 3u);
    EXPECT_EQ(logEntries("INSERT INTO Z_servicelog (IP,Datum,"), 3u);
    // Every insert failed, so the sheet holds only the title row.
    EXPECT_EQ(test::checkXlsWithXlrd(path, test::sheetTable({}), dir_), "");
    EXPECT_EQ(messages_.shown,
              std::vector<std::string>{"3 Zeilen konnten nicht in die Zieldatei eingefügt werden "
                                       "(siehe Aktivitätsprotokoll)."});
}

// A template whose places do not match gives a failed statement, not a crash.
TEST_F(ExportWriters, AMalformedTemplateOnlyFailsTheStatements) {
    test::createDatabaseWithRows(db_, kSample);
    // Too few places, too many with a %d among them, and an empty template: each statement fails
    // for all three rows while the file is still written.
    for (const char* sql :
         {"INSERT INTO Z_servicelog VALUES (%s,%s);",
          "INSERT INTO Z_servicelog VALUES (%s,%s,%s,%s,%s,%s,%s,%s,%s,%d);", ""}) {
        messages_.shown.clear();
        const WriteOutcome outcome = write(out_ + "/bad.xls", sql);
        EXPECT_TRUE(outcome.written) << sql;
        EXPECT_EQ(outcome.rowsRefused, 3u) << sql;
    }
}

// A cell holds 32767 characters; a longer text is cut, and the operator is told.
TEST_F(ExportWriters, TextsLongerThanACellAreReported) {
    std::vector<EventRow> rows = kSample;
    rows[1].Benutzer = std::string(40000, 'x');
    test::createDatabaseWithRows(db_, rows);
    const std::string path = out_ + "/long.xls";
    EXPECT_TRUE(write(path).written);
    EXPECT_EQ(messages_.shown,
              std::vector<std::string>{"Texte, die länger sind als eine Zelle fasst (32767 "
                                       "Zeichen), wurden gekürzt."});
    // xlrd must see the long text cut to exactly 32767 characters.
    rows[1].Benutzer.resize(32767);
    EXPECT_EQ(test::checkXlsWithXlrd(path, test::sheetTable(rows), dir_), "");
    // the CSV file has no such limit
    messages_.shown.clear();
    EXPECT_TRUE(write(out_ + "/long.csv").written);
    EXPECT_TRUE(messages_.shown.empty());
    // The CSV keeps the full text, so the file is 40000 - 32767 = 7233 bytes longer than the
    // expected CSV of the cut rows, each x being one byte.
    EXPECT_EQ(std::filesystem::file_size(out_ + "/long.csv"),
              test::expectedCsv(rows).size() + 40000 - 32767);
}

TEST_F(ExportWriters, RowsBeyondTheSheetLimitAreReported) {
    // 65535 + 7 = 65542 rows: the sheet takes 65535 events after its title row, and the seven rows
    // beyond that are counted as not written.
    const std::vector<EventRow> rows = test::generatedRows(65535 + 7);
    test::createDatabaseWithRows(db_, rows);
    const std::string path = out_ + "/big.xls";
    const WriteOutcome outcome = write(path);
    EXPECT_TRUE(outcome.written);
    EXPECT_EQ(outcome.rowsRead, 65542u);
    EXPECT_EQ(outcome.rowsNotWritten, 7u);
    EXPECT_EQ(messages_.shown,
              std::vector<std::string>{
                  "Die Tabelle fasst höchstens 65535 Zeilen: 7 Zeilen wurden nicht geschrieben. "
                  "Größere Zeiträume passen in eine .xlsx-Datei (bis 1048575 Zeilen) oder eine "
                  ".csv-Datei."});
    // The rows kept are the first 65535 in rowid order; the check proves that the overflow rows
    // were left off at the end.
    const std::vector<EventRow> kept(rows.begin(), rows.begin() + 65535);
    EXPECT_EQ(test::checkXlsWithXlrd(path, test::sheetTable(kept), dir_), "");

    // exactly the limit fits
    messages_.shown.clear();
    // LIMIT 65535 fills the sheet exactly, which must pass without any message.
    const WriteOutcome exact = write(out_ + "/exact.xls", kExportSqlDefault,
                                     "SELECT * FROM Z_servicelog ORDER BY rowid LIMIT 65535");
    EXPECT_TRUE(exact.written);
    EXPECT_EQ(exact.rowsNotWritten, 0u);
    EXPECT_TRUE(messages_.shown.empty());
}

}  // namespace
}  // namespace ixan::exporttool
