/*
 * Tests EventDatabase against embedded database files: connect, openQuery, execute, insertRow and
 * readEventRow. messages_ records what would be shown to the operator, and out_ takes the printed
 * connection string. logText reads the activity log file the fixture points activity_ at. Together
 * the tests fix which failures are shown, which are logged and which are only returned for the
 * caller to report.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "common/config.h"
#include "events/event_database.h"
#include "events/tests/event_store_fixture.h"
#include "export/export_database.h"
#include "export/tests/export_test_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

class ExportDatabaseTest : public testing::Test {
  protected:
    void SetUp() override {
        log_ = dir_.file("ixansys.log");
        activity_.setPath(log_);
        db_ = dir_.file("ixan_log.db");
    }

    std::string logText() const { return ixan::test::readFile(log_); }

    ixan::test::TempDir dir_;
    std::string log_, db_;
    ActivityLog activity_;
    test::RecordingMessages messages_;
    std::ostringstream out_;
};

// The registry names db_, and "nodsn" turns it into the Access driver string with the file as Dbq;
// the string, password included, is printed to the output stream.
TEST_F(ExportDatabaseTest, ConnectUsesPollwerksRulesAndPrintsTheString) {
    test::createDatabaseWithRows(db_, {});
    ixan::test::writeFile(dir_.file("registry"), "mdb_path=" + db_ + "\n");
    ixan::test::ScopedEnv registry("IXAN_REGISTRY", dir_.file("registry"));
    EventDatabase db(messages_, out_, activity_);
    EXPECT_TRUE(db.connect(eventDataSource("nodsn", "admin", "geheim", eventDatabaseFile())).ok());
    EXPECT_EQ(out_.str(),
              "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + db_ + ";Uid=admin;Pwd=geheim;\n");
    EXPECT_NE(db.connection(), nullptr);
}

// A failed connect says nothing and logs nothing: the caller reports it.
TEST_F(ExportDatabaseTest, FailedConnectIsSilent) {
    // The registry names a file that is never created.
    ixan::test::writeFile(dir_.file("registry"), "mdb_path=" + dir_.file("missing.db") + "\n");
    ixan::test::ScopedEnv registry("IXAN_REGISTRY", dir_.file("registry"));
    const struct {
        const char* dsn;
        const char* printed;
    } cases[] = {
        {"nodsn", nullptr},  // the file does not exist
        {"", "DSN=;Uid=;Pwd=;\n"},
        {"NODSN", "DSN=NODSN;Uid=;Pwd=;\n"},  // not the special value
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        EventDatabase db(messages_, out, activity_);
        const Status connected = db.connect(eventDataSource(c.dsn, "", "", eventDatabaseFile()));
        // Each case fails, whether the file is missing or the data source name matches nothing.
        EXPECT_FALSE(connected.ok()) << c.dsn;
        if (c.printed) {
            EXPECT_EQ(out.str(), c.printed);
        }
        // Even a silent failure carries a message for the caller to show.
        EXPECT_FALSE(connected.message().empty()) << c.dsn;
        EXPECT_EQ(db.connection(), nullptr);
    }
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(logText(), "");
}

TEST_F(ExportDatabaseTest, OpenQueryRefusesAnEmptyStatementAndIsSilentOnAFailedOne) {
    test::createDatabaseWithRows(db_, {});
    EventDatabase db(messages_, out_, activity_);
    ASSERT_TRUE(db.connect(embeddedDataSource(db_)).ok());

    // An empty statement is the one query failure shown directly to the operator.
    EXPECT_EQ(db.openQuery("").rows, nullptr);
    EXPECT_EQ(messages_.shown, std::vector<std::string>{"Missing SELECT-Statement (2)"});

    messages_.shown.clear();
    // A missing table is neither shown nor logged; the status is NotFound and its message names
    // the table.
    const QueryResult missing = db.openQuery("SELECT * FROM Nirgendwo");
    EXPECT_EQ(missing.rows, nullptr);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_TRUE(missing.status.is(ErrorKind::NotFound)) << errorKindName(missing.status.kind());
    EXPECT_NE(missing.status.message().find("Nirgendwo"), std::string::npos)
        << missing.status.message();
    EXPECT_EQ(logText(), "");

    // On an empty table the query opens and is at its end at once.
    QueryResult rows = db.openQuery("SELECT * FROM Z_servicelog");
    ASSERT_NE(rows.rows, nullptr);
    EXPECT_TRUE(rows.rows->atEnd());
}

TEST_F(ExportDatabaseTest, ExecuteLogsAFailureWithTheErrorTextAndTheStatement) {
    test::createDatabaseWithRows(db_, {});
    EventDatabase db(messages_, out_, activity_);
    ASSERT_TRUE(db.connect(embeddedDataSource(db_)).ok());
    EXPECT_TRUE(db.execute("DELETE FROM Z_servicelog").ok());
    EXPECT_EQ(logText(), "");

    const std::string statement = "DELETE FROM Nirgendwo";
    // Unlike openQuery, a failed execute writes to the activity log.
    EXPECT_FALSE(db.execute(statement).ok());
    const std::string log = logText();
    // "YYYY-MM-DD HH:MM:SS SQL-Statement failed (CDBException): <error><statement>\n"
    ASSERT_GT(log.size(), 20u);
    // The entry starts after the 20 characters of "YYYY-MM-DD HH:MM:SS" and the space that follows
    // it.
    const std::string entry = log.substr(20);
    EXPECT_EQ(entry.rfind("SQL-Statement failed (CDBException): ", 0), 0u) << log;
    // The statement follows the error text directly, with no separator between them.
    EXPECT_NE(entry.find("no such table: Nirgendwo" + statement + "\n"), std::string::npos) << log;
    EXPECT_TRUE(messages_.shown.empty());
}

// Apostrophes inside the texts are doubled: the row goes in whole.
TEST_F(ExportDatabaseTest, InsertRowKeepsApostrophes) {
    test::createDatabaseWithRows(db_, {});
    EventDatabase db(messages_, out_, activity_);
    ASSERT_TRUE(db.connect(embeddedDataSource(db_)).ok());
    const EventRow row{
        "10.0.0.1", "2007-03-05 10:00:00", "Tür 'Nord'", "Leser", "Zutritt", "O'Neill", "''", "'"};
    EXPECT_TRUE(db.insertRow(row, kPollwerkSqlDefault).ok());
    // the same row again: refused by the table, and logged
    const Status again = db.insertRow(row, kExportSqlDefault);
    EXPECT_TRUE(again.is(ErrorKind::Constraint)) << again.message();
    // Closed before the file is read through a separate connection.
    db.close();
    EXPECT_EQ(ixan::test::readEventRows(db_),
              std::vector<std::string>{"10.0.0.1|2007-03-05 10:00:00|Tür 'Nord'|Leser|Zutritt|"
                                       "O'Neill|''|'"});
    EXPECT_NE(logText().find("SQL-Statement failed (CDBException): "), std::string::npos);
    // The logged statement holds the doubled form, so doubling is done in the statement text.
    EXPECT_NE(logText().find("'O''Neill'"), std::string::npos);
}

TEST_F(ExportDatabaseTest, RowsAreReadByColumnName) {
    const std::vector<EventRow> rows = test::generatedRows(3);
    test::createDatabaseWithRows(db_, rows);
    // columns in another order than the table's: the names count
    auto q = test::queryDatabase(db_,
                                 "SELECT Kartentyp,Kartennummer,Benutzer,Ereignis,Ausloeser,"
                                 "Tuername,Datum,IP FROM Z_servicelog ORDER BY rowid");
    ASSERT_TRUE(q.rows);
    std::vector<EventRow> read;
    while (!q.rows->atEnd()) {
        EventRow row;
        ASSERT_TRUE(readEventRow(*q.rows, row).ok());
        read.push_back(row);
        // next is called after each read, so atEnd is checked before each row is taken.
        ASSERT_TRUE(q.rows->next().ok());
    }
    EXPECT_EQ(read, rows);

    // Only two columns are selected, so reading a row must fail.
    auto missing = test::queryDatabase(db_, "SELECT IP,Datum FROM Z_servicelog");
    ASSERT_TRUE(missing.rows);
    EventRow row;
    const StatementResult got = readEventRow(*missing.rows, row);
    EXPECT_FALSE(got.ok());
    // The message names Tuername, a column the query lacks.
    EXPECT_NE(got.message().find("Tuername"), std::string::npos) << got.message();
}

}  // namespace
}  // namespace ixan::exporttool
