/*
 * Runs the ODBC driver against the test services: a PostgreSQL data source and a sqliteodbc one,
 * both named by environment variables. It checks connecting, failure messages, timeouts, text
 * round trips, Access date filters, transactions and error kinds. Each test skips unless
 * IXAN_TEST_SERVICES is 1. Inserted rows carry an IP marker ending in the process id, and TearDown
 * deletes those rows from both sources after every test. Most tests open one connection per source
 * through openOrFail and read rows back with readAll.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "events/dataaccess/connection.h"
#include "events/dataaccess/tests/test_support.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

// An unset variable reads as an empty string, so a missing DSN gives "DSN=;".
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Tests that need the services skip without them; with IXAN_TEST_SERVICES=1 they must work.
#define REQUIRE_TEST_SERVICES()                                                  \
    do {                                                                         \
        if (env("IXAN_TEST_SERVICES") != "1") {                                  \
            GTEST_SKIP() << "test services not started (scripts/test-services)"; \
        }                                                                        \
    } while (0)

using test::insertStatement;
using test::kColumns;
using test::quoted;

// A marker for the IP column that no other test (or test process) uses.
std::string marker(const std::string& name) {
    // The "-<pid>" suffix is what TearDown's LIKE '%-<pid>' pattern matches, so concurrent test
    // processes leave each other's rows alone.
    return name + "-" + std::to_string(::getpid());
}

// The password is a parameter so that a test can log in with a wrong one. The result ends in ';',
// so further options can be appended.
std::string pgConnectionString(const std::string& password) {
    return "DSN=" + env("IXAN_TEST_PG_DSN") + ";Uid=" + env("IXAN_TEST_PG_USER") +
           ";Pwd=" + password + ";";
}

struct DataSource {
    const char* name;
    std::string connection;
};

// Both data sources of the test services, through the same statements.
std::vector<DataSource> dataSources() {
    return {{"postgresql", pgConnectionString(env("IXAN_TEST_PG_PASS"))},
            {"sqliteodbc", "DSN=" + env("IXAN_TEST_SQLITE_ODBC_DSN") + ";Uid=;Pwd=;"}};
}

std::unique_ptr<Connection> openOrFail(const DataSource& source) {
    // {5, 15} means 5 seconds to log in and 15 per statement, in the order the timeout tests below
    // rely on. EXPECT is used rather than ASSERT, so the caller's ASSERT_TRUE on the returned
    // pointer is what stops the test.
    OpenResult opened = openConnection(odbcDataSource(source.connection), {5, 15});
    EXPECT_TRUE(opened.status.ok()) << source.name << ": " << opened.status.message();
    return std::move(opened.connection);
}

// Reads every row as text in the order of kColumns. On a failed query it returns no rows, so the
// caller's row-count check fails too.
std::vector<std::vector<std::string>> readAll(Connection& db, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    QueryResult q = db.query(sql);
    EXPECT_TRUE(q.status.ok()) << sql << "\n" << q.status.message();
    if (!q.status.ok()) {
        return rows;
    }
    // The result set starts on its first row: each row is read before next() moves on, and atEnd()
    // ends the loop.
    while (!q.rows->atEnd()) {
        std::vector<std::string> row;
        for (const char* column : kColumns) {
            std::string value;
            StatementResult got = q.rows->getText(column, value);
            EXPECT_TRUE(got.ok()) << got.message();
            row.push_back(value);
        }
        rows.push_back(row);
        StatementResult moved = q.rows->next();
        EXPECT_TRUE(moved.ok()) << moved.message();
    }
    return rows;
}

class OdbcDriver : public ::testing::Test {
  protected:
    void SetUp() override { REQUIRE_TEST_SERVICES(); }

    // Rows of this test process are removed again.
    void TearDown() override {
        // GoogleTest runs TearDown even after a SetUp that skipped, so the check is repeated here.
        if (env("IXAN_TEST_SERVICES") != "1") {
            return;
        }
        for (const DataSource& source : dataSources()) {
            // Opened with the default timeouts; a source that cannot be opened keeps its rows.
            OpenResult opened = openConnection(odbcDataSource(source.connection));
            if (opened.status.ok()) {
                opened.connection->execute("DELETE FROM Z_servicelog WHERE IP LIKE '%-" +
                                           std::to_string(::getpid()) + "'");
            }
        }
    }
};

TEST_F(OdbcDriver, ConnectsToBothDataSources) {
    for (const DataSource& source : dataSources()) {
        auto db = openOrFail(source);
        ASSERT_TRUE(db);
        // 1 = 0 matches no row but still yields the eight columns of Z_servicelog.
        QueryResult q = db->query("SELECT * FROM Z_servicelog WHERE 1 = 0");
        ASSERT_TRUE(q.status.ok()) << source.name << ": " << q.status.message();
        EXPECT_TRUE(q.rows->atEnd());
        EXPECT_EQ(q.rows->columnNames().size(), 8u) << source.name;
        EXPECT_TRUE(db->close().status.ok());
    }
}

TEST_F(OdbcDriver, FailedConnectsCarryTheDiagnostics) {
    struct Case {
        std::string connection;
        std::vector<std::string> parts;
    } cases[] = {
        {pgConnectionString("wrong-password"), {"[08001]", "password authentication failed"}},
        {"DSN=ixan_no_such_dsn;Uid=a;Pwd=b;", {"[IM002]", "Data source name not found"}},
        {"Driver={No Such Driver};Database=x", {"[01000]", "No Such Driver"}},
        {"DSN=;Uid=;Pwd=;", {"["}},
    };
    // Each failure must carry a bracketed SQLSTATE and the driver's words. With 5-second timeouts,
    // each must also fail within 10 seconds.
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        OpenResult opened = openConnection(odbcDataSource(c.connection), {5, 5});
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(opened.status.ok()) << c.connection;
        EXPECT_EQ(opened.connection, nullptr);
        for (const std::string& part : c.parts) {
            EXPECT_NE(opened.status.message().find(part), std::string::npos)
                << "connection: " << c.connection << "\nexpected part: " << part
                << "\nactual: " << opened.status.message();
        }
        EXPECT_LE(seconds, 10.0) << c.connection;
    }
}

TEST_F(OdbcDriver, LoginTimeOutBoundsAServerThatNeverAnswers) {
    // Accepts TCP connections (the kernel's backlog) but never speaks.
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(listener);
    // Port 0 in a zeroed address lets the kernel pick a free port, which getsockname reads back
    // for the connection string.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The backlog of 8 lets the kernel complete the TCP handshake, so the driver connects and then
    // waits for a login answer that never comes.
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &length), 0);
    const std::string connection = "Driver={PostgreSQL Unicode};Servername=127.0.0.1;Port=" +
                                   std::to_string(ntohs(addr.sin_port)) +
                                   ";Database=ixan_test;Uid=a;Pwd=b;SSLmode=disable;";
    const auto start = std::chrono::steady_clock::now();
    OpenResult opened = openConnection(odbcDataSource(connection), {2, 2});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(opened.status.ok());
    EXPECT_NE(opened.status.message().find("["), std::string::npos) << opened.status.message();
    // At least a second shows the 2-second login timeout was actually waited for; at most 10 shows
    // that it ended the wait.
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 10.0);
}

TEST_F(OdbcDriver, QueryTimeOutEndsALongStatement) {
    // A 1-second query timeout is set against pg_sleep(20). The statement must end after about a
    // second, with [57014] in a message of one line.
    OpenResult opened =
        openConnection(odbcDataSource(pgConnectionString(env("IXAN_TEST_PG_PASS"))), {5, 1});
    ASSERT_TRUE(opened.status.ok()) << opened.status.message();
    const auto start = std::chrono::steady_clock::now();
    StatementResult slept = opened.connection->execute("SELECT pg_sleep(20)");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(slept.ok());
    EXPECT_NE(slept.message().find("[57014]"), std::string::npos) << slept.message();
    EXPECT_EQ(slept.message().find('\n'), std::string::npos) << slept.message();
    EXPECT_GE(seconds, 0.8);
    EXPECT_LE(seconds, 8.0);
    // The connection is still usable.
    QueryResult q = opened.connection->query("SELECT 1 AS one");
    EXPECT_TRUE(q.status.ok()) << q.status.message();
}

TEST_F(OdbcDriver, RowsRoundTripWithUmlautsAndQuotes) {
    for (const DataSource& source : dataSources()) {
        auto db = openOrFail(source);
        ASSERT_TRUE(db);
        const std::string ip = marker(std::string("round-") + source.name);
        // Non-ASCII letters and the euro sign, a single quote, ';' and '--', backslashes, doubled
        // quotes and printf signs must all come back byte for byte.
        const std::vector<std::string> values = {
            ip,        "2007-03-05 10:00:00",   "Tür äöü ÄÖÜ ß €",
            "O'Neill", "a;b; DROP TABLE x; --", "C:\\x\\",
            "''",      "\"dq\" %s %%"};
        StatementResult inserted = db->execute(insertStatement(values));
        ASSERT_TRUE(inserted.ok()) << source.name << ": " << inserted.message();
        auto rows = readAll(*db, "SELECT * FROM Z_servicelog WHERE IP = " + quoted(ip));
        ASSERT_EQ(rows.size(), 1u) << source.name;
        EXPECT_EQ(rows[0], values) << source.name;
    }
}

TEST_F(OdbcDriver, DateLiteralsFilterByDay) {
    for (const DataSource& source : dataSources()) {
        auto db = openOrFail(source);
        ASSERT_TRUE(db);
        const std::string ip = marker(std::string("days-") + source.name);
        // The rows sit on either side of each bound, one second apart; only 03/05 00:00:00 and
        // 03/09 23:59:59 lie inside the filter.
        for (const char* d : {"2007-03-04 23:59:59", "2007-03-05 00:00:00", "2007-03-09 23:59:59",
                              "2007-03-10 00:00:00"}) {
            StatementResult inserted =
                db->execute(insertStatement({ip, d, "T", "A", "E", "B", "K", "M"}));
            ASSERT_TRUE(inserted.ok()) << source.name << ": " << inserted.message();
        }
        // The connection rewrites the Access literals. The upper bound after <= is the end of its
        // second, so 23:59:59 is inside and 03/10 00:00:00 is not.
        auto rows = readAll(*db, "SELECT * FROM Z_servicelog WHERE IP = " + quoted(ip) +
                                     " AND Z_servicelog.Datum>=#03/05/2007 00:00:00# AND "
                                     "Z_servicelog.Datum<=#03/09/2007 23:59:59# ORDER BY Datum;");
        ASSERT_EQ(rows.size(), 2u) << source.name;
        EXPECT_EQ(rows[0][1], "2007-03-05 00:00:00") << source.name;
        EXPECT_EQ(rows[1][1], "2007-03-09 23:59:59") << source.name;
    }
}

// One transaction per store run: a refused repeat costs none of the other rows, a
// rollback takes them all back. Each statement runs in a savepoint of its own, whatever
// psqlODBC's own rollback level (Protocol=7.4-N) is.
TEST_F(OdbcDriver, ARefusedRowInATransactionCostsNoOtherRow) {
    // The third source appends Protocol=7.4-0 to the PostgreSQL string, which already ends in ';'.
    std::vector<DataSource> sources = dataSources();
    sources.push_back({"postgresql, driver rolls back nothing",
                       pgConnectionString(env("IXAN_TEST_PG_PASS")) + "Protocol=7.4-0;"});
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const DataSource& source = sources[i];
        auto db = openOrFail(source);
        ASSERT_TRUE(db);
        // The index in the marker gives each source its own rows, because sources 0 and 2 reach
        // the same PostgreSQL database.
        const std::string ip = marker("dup" + std::to_string(i));
        const std::vector<std::string> values = {ip, "2007-03-05 10:00:00", "T", "A", "E", "B", "K",
                                                 "M"};
        ASSERT_TRUE(db->beginTransaction().ok()) << source.name;
        ASSERT_TRUE(db->execute(insertStatement(values)).ok()) << source.name;
        // The repeat is refused as Constraint without losing the transaction. Its message carries
        // PostgreSQL's [23505] or SQLite's UNIQUE text.
        StatementResult again = db->execute(insertStatement(values));
        EXPECT_FALSE(again.ok()) << source.name;
        EXPECT_FALSE(again.transactionLost) << source.name;
        EXPECT_EQ(again.kind(), ErrorKind::Constraint) << source.name << ": " << again.message();
        EXPECT_TRUE(again.message().find("[23505]") != std::string::npos ||
                    again.message().find("UNIQUE constraint failed") != std::string::npos)
            << source.name << ": " << again.message();
        // Differing from the first row only in the seventh value is enough for the unique key to
        // accept it.
        auto other = values;
        other[6] = "K2";
        StatementResult next = db->execute(insertStatement(other));
        EXPECT_TRUE(next.ok()) << source.name << ": " << next.message();
        ASSERT_TRUE(db->commit().ok()) << source.name;
        EXPECT_EQ(readAll(*db, "SELECT * FROM Z_servicelog WHERE IP = " + quoted(ip)).size(), 2u)
            << source.name;

        // rolled back, nothing of the transaction stays
        ASSERT_TRUE(db->beginTransaction().ok()) << source.name;
        other[6] = "K3";
        EXPECT_TRUE(db->execute(insertStatement(other)).ok()) << source.name;
        // After the refused repeat, the rollback takes the K3 row back as well, so the count stays
        // at 2.
        EXPECT_FALSE(db->execute(insertStatement(values)).ok()) << source.name;
        ASSERT_TRUE(db->rollback().ok()) << source.name;
        EXPECT_EQ(readAll(*db, "SELECT * FROM Z_servicelog WHERE IP = " + quoted(ip)).size(), 2u)
            << source.name;
        EXPECT_FALSE(db->commit().ok()) << "no transaction is open";
    }
}

// A driver that undoes the whole transaction on any error says so with the refusal; the
// rows before it are gone then, and the connection works on after a rollback.
TEST_F(OdbcDriver, ADriverThatUndoesTheTransactionOnARefusalSaysSo) {
    // This source's string adds Protocol=7.4-1, the driver setting that rolls back the whole
    // transaction on an error.
    auto db = openOrFail({"postgresql, driver rolls back the transaction",
                          pgConnectionString(env("IXAN_TEST_PG_PASS")) + "Protocol=7.4-1;"});
    ASSERT_TRUE(db);
    const std::string ip = marker("lost");
    const std::vector<std::string> values = {ip, "2007-03-05 10:00:00", "T", "A", "E", "B", "K",
                                             "M"};
    // Inserted in autocommit before the transaction begins, so this row survives what follows.
    ASSERT_TRUE(db->execute(insertStatement(values)).ok());
    ASSERT_TRUE(db->beginTransaction().ok());
    auto other = values;
    other[6] = "K2";
    ASSERT_TRUE(db->execute(insertStatement(other)).ok());
    const StatementResult again = db->execute(insertStatement(values));
    EXPECT_FALSE(again.ok());
    // The K2 row inserted inside the transaction is gone with it; after the rollback only the
    // autocommitted row remains, a count of 1.
    EXPECT_TRUE(again.transactionLost) << again.message();
    EXPECT_EQ(again.kind(), ErrorKind::Constraint) << again.message();
    EXPECT_TRUE(db->rollback().ok());
    EXPECT_EQ(readAll(*db, "SELECT * FROM Z_servicelog WHERE IP = " + quoted(ip)).size(), 1u);
    EXPECT_TRUE(db->execute(insertStatement(other)).ok()) << "autocommit again after the rollback";
    EXPECT_EQ(readAll(*db, "SELECT * FROM Z_servicelog WHERE IP = " + quoted(ip)).size(), 2u);
}

// What the database says about a failed row decides whether the row is a repeat, can never
// be stored, or waits for the database.
TEST_F(OdbcDriver, FailuresTellRepeatsAndRefusedValuesFromDatabaseTrouble) {
    // PostgreSQL only, the first entry of dataSources().
    const DataSource pg = dataSources().front();
    auto db = openOrFail(pg);
    ASSERT_TRUE(db);
    const std::string ip = marker("class");
    auto row = [&ip](const std::string& datum, const std::string& door) {
        return insertStatement({ip, datum, door, "A", "E", "B", "K", "M"});
    };
    ASSERT_TRUE(db->execute(row("2007-03-05 10:00:00", "T")).ok());
    // too large for the index entry of the unique key, even compressed
    std::string noise;
    // x steps through a fixed pseudo-random sequence, and each step adds one lowercase letter
    // taken from its upper bits, so the 9000 letters hardly compress.
    for (unsigned x = 1; noise.size() < 9000; x = x * 1103515245u + 12345u) {
        noise += static_cast<char>('a' + (x >> 16) % 26);
    }
    struct Case {
        std::string statement;
        ErrorKind kind;
        const char* state;
    };
    // Each bad row is sorted by what the database says. A repeat is Constraint. An unreadable
    // date, 30 February and the oversized value are InvalidData. A missing table is NotFound and a
    // syntax error is Other, and every message holds the bracketed SQLSTATE.
    const Case cases[] = {
        {row("2007-03-05 10:00:00", "T"), ErrorKind::Constraint, "[23505]"},
        {row("gestern", "T"), ErrorKind::InvalidData, "[22007]"},
        {row("2007-02-30 10:00:00", "T"), ErrorKind::InvalidData, "[22008]"},
        {row("2007-03-05 10:00:00", noise), ErrorKind::InvalidData, "[54000]"},
        {"INSERT INTO no_such_table VALUES ('x')", ErrorKind::NotFound, "[42P01]"},
        {"INSERT INTO Z_servicelog (IP) VALUES (", ErrorKind::Other, "[42601]"},
    };
    for (const Case& c : cases) {
        const StatementResult failed = db->execute(c.statement);
        EXPECT_FALSE(failed.ok()) << c.statement.substr(0, 200);
        EXPECT_EQ(failed.kind(), c.kind) << failed.message();
        EXPECT_NE(failed.message().find(c.state), std::string::npos) << failed.message();
    }
}

TEST_F(OdbcDriver, BadStatementsAndMissingColumnsAreErrors) {
    for (const DataSource& source : dataSources()) {
        auto db = openOrFail(source);
        ASSERT_TRUE(db);
        QueryResult bad = db->query("SELECT * FROM no_such_table");
        EXPECT_FALSE(bad.status.ok()) << source.name;
        EXPECT_NE(bad.status.message().find("no_such_table"), std::string::npos)
            << source.name << ": " << bad.status.message();
        EXPECT_FALSE(db->execute("INSERT INTO Z_servicelog (Nope) VALUES ('x')").ok());

        QueryResult q = db->query("SELECT 'x' AS IP, NULL AS Datum");
        ASSERT_TRUE(q.status.ok()) << source.name << ": " << q.status.message();
        std::string value = "unchanged";
        // An unknown column is an error that names it and leaves the output untouched. Lookup
        // ignores case, as "ip" finds IP, and NULL reads as an empty string.
        StatementResult missing = q.rows->getText("Kartentyp", value);
        EXPECT_FALSE(missing.ok());
        EXPECT_NE(missing.message().find("Kartentyp"), std::string::npos) << missing.message();
        EXPECT_EQ(value, "unchanged");
        ASSERT_TRUE(q.rows->getText("ip", value).ok()) << source.name;
        EXPECT_EQ(value, "x");
        ASSERT_TRUE(q.rows->getText("Datum", value).ok()) << source.name;
        EXPECT_EQ(value, "") << source.name;
    }
}

TEST_F(OdbcDriver, LongValuesAreReadInFull) {
    // PostgreSQL builds the value; 60,000 two-byte characters span many read pieces.
    auto db = openOrFail(dataSources()[0]);
    ASSERT_TRUE(db);
    // 60000 'ä' are 120000 bytes in UTF-8, plus 3 for "end". The sizes are compared first, and
    // EXPECT_TRUE on == keeps a mismatch from printing the whole value.
    QueryResult q = db->query(
        "SELECT repeat('ä', 60000) || 'end' AS v, length(repeat('ä', 60000))"
        " AS n");
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    std::string value;
    ASSERT_TRUE(q.rows->getText("v", value).ok());
    std::string expected;
    for (int i = 0; i < 60000; ++i) {
        expected += "ä";
    }
    expected += "end";
    EXPECT_EQ(value.size(), expected.size());
    EXPECT_TRUE(value == expected);

    // sqliteodbc on a private file: a stored 1 MiB value.
    test::TempDir dir;
    const std::string file = dir.file("long.db");
    // createEventDatabase returns an empty string on success. The file is then opened by driver
    // name rather than through a DSN.
    ASSERT_EQ(test::createEventDatabase(file), "");
    auto lite = openOrFail({"sqlite file", "Driver=SQLite3;Database=" + file + ";"});
    ASSERT_TRUE(lite);
    std::string longText;
    // Each line carries the running offset, so the lines differ from one another; the text grows
    // until it reaches 1 MiB.
    while (longText.size() < 1024 * 1024) {
        longText += "Zeile äöü " + std::to_string(longText.size()) + "\n";
    }
    ASSERT_TRUE(lite->execute(insertStatement(
                                  {"long", "2007-03-05 10:00:00", longText, "", "", "", "", ""}))
                    .ok());
    auto rows = readAll(*lite, "SELECT * FROM Z_servicelog");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2].size(), longText.size());
    EXPECT_TRUE(rows[0][2] == longText);
}

TEST_F(OdbcDriver, ClosedConnectionRefusesWork) {
    auto db = openOrFail(dataSources()[0]);
    ASSERT_TRUE(db);
    // Two rows, so the result set still has a row to move to after the connection is gone.
    QueryResult q = db->query("SELECT 1 AS one UNION ALL SELECT 2");
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    EXPECT_TRUE(db->close().status.ok());
    EXPECT_EQ(db->execute("SELECT 1").message(), "the connection is closed");
    EXPECT_FALSE(db->query("SELECT 1").status.ok());
    // The result set keeps what it needs until it goes.
    std::string one;
    ASSERT_TRUE(q.rows->getText("one", one).ok());
    EXPECT_EQ(one, "1");
    EXPECT_TRUE(q.rows->next().ok());
    // Destroying the connection still leaves the result set usable: next() moves past the second
    // row, and atEnd() then holds.
    db.reset();
    EXPECT_TRUE(q.rows->next().ok());
    EXPECT_TRUE(q.rows->atEnd());
}

}  // namespace
}  // namespace ixan
