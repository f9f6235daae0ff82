/*
 * Exercises the SQLite-backed Connection returned by openConnection(embeddedDataSource(path))
 * against a fresh event database that the fixture creates in a temporary directory for every test.
 * Tests run statements through execute and query, then walk the returned rows with getText, next
 * and atEnd, checking error texts, quoting, statement limits, transactions, WAL files and lock
 * time-outs. Cases that change process-wide state, such as a file size limit or the effective
 * user, run inside runInChild. Those cases report back through one result string, which the parent
 * then searches for fixed parts.
 */
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "events/dataaccess/connection.h"
#include "events/dataaccess/tests/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using test::TempDir;

using test::insertStatement;
using test::kColumns;
using test::quoted;

// Builds one eight-value row in kColumns order. Only the IP and date vary and the other six values
// are fixed, so two calls with the same arguments give the same event. Index 4 is the Ereignis
// column and index 7 the last one.
std::vector<std::string> row(const std::string& ip, const std::string& datum) {
    return {ip, datum, "Haupteingang", "Karte", "Zutritt erlaubt", "Müller", "4711", "Leser"};
}

class SqliteDriver : public ::testing::Test {
  protected:
    // Each test starts from a newly created database file. createEventDatabase reports failure as
    // a non-empty text, so an empty string means success.
    void SetUp() override {
        dbPath_ = dir_.file("ixan_log.db");
        ASSERT_EQ(test::createEventDatabase(dbPath_), "");
    }

    // Uses EXPECT rather than ASSERT because a helper returning a value cannot use ASSERT. On
    // failure it returns a null pointer, so every caller must ASSERT_TRUE on the result before
    // using it.
    std::unique_ptr<Connection> open(DbTimeouts timeouts = {}) {
        OpenResult opened = openConnection(embeddedDataSource(dbPath_), timeouts);
        EXPECT_TRUE(opened.status.ok()) << opened.status.message();
        return std::move(opened.connection);
    }

    // The where text is appended directly after the table name, so it must begin with a space, for
    // example " WHERE IP = 'before'". A failed query is recorded as a test failure and counts as
    // 0. The count is read back as text and parsed with stoul.
    std::size_t countRows(Connection& db, const std::string& where = "") {
        QueryResult q = db.query("SELECT count(*) AS n FROM Z_servicelog" + where);
        EXPECT_TRUE(q.status.ok()) << q.status.message();
        if (!q.status.ok()) {
            return 0;
        }
        std::string n;
        EXPECT_TRUE(q.rows->getText("n", n).ok());
        return static_cast<std::size_t>(std::stoul(n));
    }

    TempDir dir_;
    std::string dbPath_;
};

// A missing path must fail without creating the database file or its -wal companion as a side
// effect.
TEST_F(SqliteDriver, MissingFileIsAFailedConnectAndIsNotCreated) {
    const std::string missing = dir_.file("nothing-here.db");
    OpenResult opened = openConnection(embeddedDataSource(missing));
    EXPECT_FALSE(opened.status.ok());
    EXPECT_EQ(opened.connection, nullptr);
    EXPECT_NE(opened.status.message().find("does not exist: " + missing), std::string::npos)
        << opened.status.message();
    EXPECT_FALSE(test::fileExists(missing));
    EXPECT_FALSE(test::fileExists(missing + "-wal"));
}

// Covers three unusable inputs: a text file with a long enough header, a directory, and an empty
// path. Each one is matched against part of the expected error text.
TEST_F(SqliteDriver, UnusableFilesAreFailedConnects) {
    const std::string text = dir_.file("notes.txt");
    {
        FILE* f = fopen(text.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("this is not a database, but it is long enough to look like a header\n", f);
        fclose(f);
    }
    struct Case {
        std::string file;
        const char* message;
    } cases[] = {
        {text, "file is not a database"},
        {dir_.path(), "not a database file"},
        {"", "Dbq= is empty"},
    };
    for (const Case& c : cases) {
        OpenResult opened = openConnection(embeddedDataSource(c.file));
        EXPECT_FALSE(opened.status.ok()) << c.file;
        EXPECT_NE(opened.status.message().find(c.message), std::string::npos)
            << "file: " << c.file << "\nexpected part: " << c.message
            << "\nactual: " << opened.status.message();
    }
    // The text file's first bytes must be unchanged, so a failed open must not have written to it.
    EXPECT_EQ(test::readFile(text).substr(0, 17), "this is not a dat");
}

// The rows mix quotes, backslashes, semicolons, SQL comment markers, printf-style markers,
// non-ASCII text and surrounding blanks. insertStatement must quote all of them, and every
// character must come back exactly as stored.
TEST_F(SqliteDriver, ValuesComeBackAsStoredText) {
    const std::vector<std::string> values[] = {
        {"10.0.0.1", "2007-03-05 10:00:00", "Tür 1", "Auslöser ä", "Ereignis ö", "Weiß", "ü", "€"},
        {"O'Neill", "2007-03-05 10:00:01", "it''s", "'", "''", "a'b'c", "'start", "end'"},
        {"back\\slash", "2007-03-05 10:00:02", "\\", "\\'", "C:\\ixan\\", "\\n", "\\\\", "x"},
        {"semi;colon", "2007-03-05 10:00:03", ";", "; DROP TABLE Z_servicelog; --", "a;b", "--",
         "/* c */", "#03/05/2007 00:00:00#"},
        {"percent", "2007-03-05 10:00:04", "%s", "%%", "%d", "\"quoted\"", "`bq`", "{ts 'x'}"},
        {"empty", "2007-03-05 10:00:05", "", "", "", "", "", ""},
        {"blanks", " 2007-03-05 10:00:06 ", "  ", "\t", "line\nbreak", "cr\r\n", " a ", "b "},
    };
    auto db = open();
    ASSERT_TRUE(db);
    for (const auto& v : values) {
        StatementResult inserted = db->execute(insertStatement(v));
        ASSERT_TRUE(inserted.ok()) << insertStatement(v) << "\n" << inserted.message();
    }
    // ORDER BY rowid returns the rows in insertion order, matching the order of values.
    QueryResult q = db->query("SELECT * FROM Z_servicelog ORDER BY rowid");
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    for (const auto& v : values) {
        ASSERT_FALSE(q.rows->atEnd());
        for (std::size_t i = 0; i < 8; ++i) {
            // The "unset" sentinel catches a getText that reports success without writing its
            // output.
            std::string got = "unset";
            ASSERT_TRUE(q.rows->getText(kColumns[i], got).ok());
            EXPECT_EQ(got, v[i]) << "column " << kColumns[i] << " of row " << v[0];
        }
        // next must also succeed on the last row, which leaves the cursor at its end for the check
        // after the loop.
        ASSERT_TRUE(q.rows->next().ok());
    }
    EXPECT_TRUE(q.rows->atEnd());
}

TEST_F(SqliteDriver, LongValuesRoundTrip) {
    auto db = open();
    ASSERT_TRUE(db);
    std::string longText;
    // Builds at least 3 MiB of text. Each line carries a quote, a backslash, a newline and
    // non-ASCII letters, so quoting is stressed over a very long statement.
    for (int i = 0; longText.size() < 3 * 1024 * 1024; ++i) {
        longText += "Zeile " + std::to_string(i) + " äöü;'\\\n";
    }
    auto values = row("long", "2007-03-05 10:00:00");
    values[4] = longText;
    ASSERT_TRUE(db->execute(insertStatement(values)).ok());
    QueryResult q = db->query("SELECT Ereignis FROM Z_servicelog WHERE IP = 'long'");
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    std::string got;
    ASSERT_TRUE(q.rows->getText("Ereignis", got).ok());
    EXPECT_EQ(got.size(), longText.size());
    // Compares with == inside EXPECT_TRUE so that a failure does not print two multi-megabyte
    // strings, which EXPECT_EQ would do.
    EXPECT_TRUE(got == longText);
}

// getText on an unknown column must fail, name that column and leave the output untouched. Lookup
// ignores case, a SQL NULL reads as an empty string, and once the cursor is past the last row both
// getText and next fail.
TEST_F(SqliteDriver, ColumnsAreFoundByNameIgnoringCaseAndMissingOnesAreErrors) {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute(insertStatement(row("10.0.0.9", "2007-03-05 10:00:00"))).ok());
    QueryResult q = db->query("SELECT IP, Datum, NULL AS empty_value FROM Z_servicelog");
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    std::string value = "unchanged";
    StatementResult missing = q.rows->getText("Kartentyp", value);
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("Kartentyp"), std::string::npos) << missing.message();
    EXPECT_EQ(value, "unchanged");
    ASSERT_TRUE(q.rows->getText("ip", value).ok());
    EXPECT_EQ(value, "10.0.0.9");
    ASSERT_TRUE(q.rows->getText("DATUM", value).ok());
    EXPECT_EQ(value, "2007-03-05 10:00:00");
    ASSERT_TRUE(q.rows->getText("empty_value", value).ok());
    EXPECT_EQ(value, "");
    EXPECT_EQ(q.rows->columnNames(), (std::vector<std::string>{"IP", "Datum", "empty_value"}));
    ASSERT_TRUE(q.rows->next().ok());
    EXPECT_TRUE(q.rows->atEnd());
    EXPECT_FALSE(q.rows->getText("IP", value).ok());
    EXPECT_FALSE(q.rows->next().ok());
}

// A query with no rows is at its end before any next call, yet it still reports all eight column
// names.
TEST_F(SqliteDriver, EmptyResultIsAtItsEndAtOnce) {
    auto db = open();
    ASSERT_TRUE(db);
    QueryResult q = db->query("SELECT * FROM Z_servicelog");
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    EXPECT_TRUE(q.rows->atEnd());
    EXPECT_EQ(q.rows->columnNames().size(), 8u);
}

// Each bad statement must fail in query, with no rows object, and also in execute. Text after a
// semicolon counts as a second statement, and input that is empty or only a comment counts as no
// statement.
TEST_F(SqliteDriver, BadStatementsFailWithTheDriversText) {
    auto db = open();
    ASSERT_TRUE(db);
    struct Case {
        const char* sql;
        const char* message;
    } cases[] = {
        {"SELEC * FROM Z_servicelog", "syntax error"},
        {"SELECT * FROM nosuch", "no such table: nosuch"},
        {"SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>=#03/05/2007 00:00:00#;"
         " AND Z_servicelog.Datum<=#03/09/2007 23:59:59#",
         "one statement"},
        {"SELECT Kartentyp FROM Z_servicelog WHERE x = 1", "no such column: x"},
        {"", "empty statement"},
        {"  -- only a comment", "empty statement"},
    };
    for (const Case& c : cases) {
        QueryResult q = db->query(c.sql);
        EXPECT_FALSE(q.status.ok()) << c.sql;
        EXPECT_EQ(q.rows, nullptr);
        EXPECT_NE(q.status.message().find(c.message), std::string::npos)
            << "sql: " << c.sql << "\nexpected part: " << c.message
            << "\nactual: " << q.status.message();
        StatementResult executed = db->execute(c.sql);
        EXPECT_FALSE(executed.ok()) << c.sql;
    }
}

// Two statements in one execute are refused as a whole. The count of 1 shows that neither the
// second insert nor the DELETE ran.
TEST_F(SqliteDriver, OnlyOneStatementRunsAtATime) {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute(insertStatement(row("keep", "2007-03-05 10:00:00"))).ok());
    StatementResult two = db->execute(insertStatement(row("a", "2007-03-05 10:00:00")) +
                                      " DELETE FROM Z_servicelog;");
    EXPECT_FALSE(two.ok());
    EXPECT_EQ(countRows(*db), 1u);
    // Trailing semicolons, blanks and comments are not statements.
    EXPECT_TRUE(
        db->execute(insertStatement(row("b", "2007-03-05 10:00:00")) + " ; ;\n -- end").ok());
    EXPECT_EQ(countRows(*db), 2u);
}

// ATTACH is refused, and the other file must not appear on disk.
TEST_F(SqliteDriver, StatementsReachNoOtherFile) {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute(insertStatement(row("keep", "2007-03-05 10:00:00"))).ok());
    const std::string other = dir_.file("other.db");
    StatementResult attached = db->execute("ATTACH DATABASE '" + other + "' AS o");
    EXPECT_FALSE(attached.ok());
    EXPECT_FALSE(test::fileExists(other));
    // A NUL byte would end the text early: the statement is refused as a whole.
    const std::string withNul = std::string("DELETE FROM Z_servicelog WHERE IP <> 'x") + '\0' + "'";
    // The embedded NUL would leave "DELETE ... WHERE IP <> 'x" as a complete statement if the text
    // were cut there. The unchanged count of 1 shows it never ran.
    StatementResult cut = db->execute(withNul);
    EXPECT_FALSE(cut.ok());
    EXPECT_NE(cut.message().find("NUL"), std::string::npos) << cut.message();
    EXPECT_FALSE(db->query(withNul).status.ok());
    EXPECT_EQ(countRows(*db), 1u);
}

// The #MM/DD/YYYY hh:mm:ss# literals bound the stored date text inclusively. Of the five dates,
// 2007-03-04 23:59:59 and 2007-03-10 00:00:00 fall outside, and both exact boundary values are
// kept.
TEST_F(SqliteDriver, DateLiteralsFilterByDay) {
    auto db = open();
    ASSERT_TRUE(db);
    const char* dates[] = {"2007-03-04 23:59:59", "2007-03-05 00:00:00", "2007-03-07 12:00:00",
                           "2007-03-09 23:59:59", "2007-03-10 00:00:00"};
    for (const char* d : dates) {
        ASSERT_TRUE(db->execute(insertStatement(row("10.0.0.1", d))).ok());
    }
    QueryResult q = db->query(
        "SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>=#03/05/2007 00:00:00# AND "
        "Z_servicelog.Datum<=#03/09/2007 23:59:59#;");
    ASSERT_TRUE(q.status.ok()) << q.status.message();
    std::vector<std::string> got;
    while (!q.rows->atEnd()) {
        std::string d;
        ASSERT_TRUE(q.rows->getText("Datum", d).ok());
        got.push_back(d);
        ASSERT_TRUE(q.rows->next().ok());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"2007-03-05 00:00:00", "2007-03-07 12:00:00",
                                             "2007-03-09 23:59:59"}));
}

// The table rejects a second insert whose values are all identical to an existing row, and the
// error carries SQLite's UNIQUE constraint text.
TEST_F(SqliteDriver, RepeatedEventIsRefusedByTheTable) {
    auto db = open();
    ASSERT_TRUE(db);
    const std::string sql = insertStatement(row("10.0.0.1", "2007-03-05 10:00:00"));
    ASSERT_TRUE(db->execute(sql).ok());
    StatementResult again = db->execute(sql);
    EXPECT_FALSE(again.ok());
    EXPECT_NE(again.message().find("UNIQUE constraint failed"), std::string::npos)
        << again.message();
    // Any one differing value makes it another event.
    auto other = row("10.0.0.1", "2007-03-05 10:00:00");
    other[7] = "Leser 2";
    EXPECT_TRUE(db->execute(insertStatement(other)).ok());
    EXPECT_EQ(countRows(*db), 2u);
}

// A second connection acts as a reader. A nested begin and a commit without a transaction both
// fail. Statements refused inside a transaction do not abort it, so rows 1 and 2 are both
// committed and the reader counts 2.
TEST_F(SqliteDriver, RefusedRowInATransactionLeavesTheOthers) {
    auto db = open();
    ASSERT_TRUE(db);
    auto reader = open();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(db->beginTransaction().ok());
    EXPECT_FALSE(db->beginTransaction().ok());
    ASSERT_TRUE(db->execute(insertStatement(row("1", "2007-03-05 10:00:00"))).ok());
    EXPECT_FALSE(db->execute(insertStatement(row("1", "2007-03-05 10:00:00"))).ok());
    EXPECT_FALSE(db->execute("INSERT INTO Z_servicelog (Nope) VALUES ('x')").ok());
    ASSERT_TRUE(db->execute(insertStatement(row("2", "2007-03-05 10:00:00"))).ok());
    // WAL: the reader is not blocked and sees nothing before the commit.
    EXPECT_EQ(countRows(*reader), 0u);
    ASSERT_TRUE(db->commit().ok());
    EXPECT_EQ(countRows(*reader), 2u);
    EXPECT_FALSE(db->commit().ok());

    ASSERT_TRUE(db->beginTransaction().ok());
    ASSERT_TRUE(db->execute(insertStatement(row("3", "2007-03-05 10:00:00"))).ok());
    // After the rollback, row 3 is gone and the count stays at the two committed rows.
    ASSERT_TRUE(db->rollback().ok());
    EXPECT_EQ(countRows(*db), 2u);

    // Closing with an open transaction rolls it back.
    ASSERT_TRUE(db->beginTransaction().ok());
    ASSERT_TRUE(db->execute(insertStatement(row("4", "2007-03-05 10:00:00"))).ok());
    // Closing with row 4 uncommitted must succeed, and the reader still counts only 2 rows.
    EXPECT_TRUE(db->close().status.ok());
    EXPECT_EQ(countRows(*reader), 2u);
}

// The connection runs in WAL mode, and closing leaves the -wal and -shm files on disk. Reopening
// must still see the one committed row.
TEST_F(SqliteDriver, WalFilesStayInPlaceAfterClose) {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute(insertStatement(row("1", "2007-03-05 10:00:00"))).ok());
    QueryResult mode = db->query("PRAGMA journal_mode");
    ASSERT_TRUE(mode.status.ok());
    std::string value;
    ASSERT_TRUE(mode.rows->getText("journal_mode", value).ok());
    EXPECT_EQ(value, "wal");
    mode.rows.reset();
    EXPECT_TRUE(db->close().status.ok());
    EXPECT_TRUE(test::fileExists(dbPath_ + "-wal"));
    EXPECT_TRUE(test::fileExists(dbPath_ + "-shm"));
    auto again = open();
    ASSERT_TRUE(again);
    EXPECT_EQ(countRows(*again), 1u);
}

// Another writer holds the write lock; the statement waits for the query time-out.
class LockHolder {
  public:
    // Opens its own raw handle and takes the database's write lock with BEGIN IMMEDIATE. The lock
    // is held until release commits or the destructor closes the handle, and ok reports whether it
    // was taken.
    explicit LockHolder(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        ok_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockHolder() { sqlite3_close(db_); }
    bool ok() const { return ok_; }
    void release() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }

  private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

// With the second time-out value set to 1, the insert is expected to give up after at least 0.8 s
// and within 5 s. The error text must mention the lock.
TEST_F(SqliteDriver, WriterLockedOutLongerThanTheTimeOutFailsInTime) {
    auto db = open({15, 1});
    ASSERT_TRUE(db);
    LockHolder holder(dbPath_);
    ASSERT_TRUE(holder.ok());
    const auto start = std::chrono::steady_clock::now();
    StatementResult inserted = db->execute(insertStatement(row("1", "2007-03-05 10:00:00")));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(inserted.ok());
    EXPECT_NE(inserted.message().find("locked"), std::string::npos) << inserted.message();
    EXPECT_GE(seconds, 0.8);
    EXPECT_LE(seconds, 5.0);
    // The same holds for opening a transaction.
    StatementResult begun = db->beginTransaction();
    EXPECT_FALSE(begun.ok());
    EXPECT_NE(begun.message().find("locked"), std::string::npos) << begun.message();
}

// The lock is released after 300 ms, well inside the second time-out value of 10, so the insert
// waits and then succeeds. The thread is joined before holder goes out of scope, because the
// thread uses holder.
TEST_F(SqliteDriver, WriterWaitsForALockReleasedWithinTheTimeOut) {
    auto db = open({15, 10});
    ASSERT_TRUE(db);
    LockHolder holder(dbPath_);
    ASSERT_TRUE(holder.ok());
    std::thread releaser([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.release();
    });
    const auto start = std::chrono::steady_clock::now();
    StatementResult inserted = db->execute(insertStatement(row("1", "2007-03-05 10:00:00")));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    releaser.join();
    EXPECT_TRUE(inserted.ok()) << inserted.message();
    EXPECT_LE(seconds, 5.0);
}

TEST_F(SqliteDriver, FullDiskFailsTheStatementsAndKeepsTheFileIntact) {
    {
        // The first connection is closed at the end of this block, so the "before" row is on disk
        // before the child opens the file.
        auto db = open();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute(insertStatement(row("before", "2007-03-05 10:00:00"))).ok());
    }
    struct stat st {};
    ASSERT_EQ(::stat(dbPath_.c_str(), &st), 0);
    const std::string path = dbPath_;
    // The child may write little more than the files hold now.
    test::ChildResult child = test::runInChild([&path] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is 256 KiB, while up to 200 inserts of 8000 filler bytes add about 1.6 MB.
        // Some insert or the final commit must therefore fail.
        rlimit limit{256 * 1024, 256 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return std::string("setrlimit failed");
        }
        OpenResult opened = openConnection(embeddedDataSource(path));
        if (!opened.status.ok()) {
            return "connect: " + opened.status.message();
        }
        Connection& db = *opened.connection;
        if (StatementResult begun = db.beginTransaction(); !begun.ok()) {
            return "begin: " + begun.message();
        }
        std::string failure;
        const std::string filler(8000, 'x');
        for (int i = 0; i < 200 && failure.empty(); ++i) {
            auto values = row("full " + std::to_string(i), "2007-03-05 10:00:00");
            values[4] = filler;
            StatementResult inserted = db.execute(insertStatement(values));
            if (!inserted.ok()) {
                failure = inserted.message();
            }
        }
        StatementResult committed = db.commit();
        // When every insert succeeded, the failure can only come from the commit, so its text is
        // reported. "no failure" means nothing failed at all.
        if (failure.empty()) {
            failure = committed.ok() ? std::string("no failure") : committed.message();
        }
        return "failed: " + failure + "|commit ok: " + (committed.ok() ? "yes" : "no");
    });
    ASSERT_TRUE(child.finished) << child.text;
    EXPECT_NE(child.text.find("failed: "), std::string::npos) << child.text;
    EXPECT_EQ(child.text.find("no failure"), std::string::npos) << child.text;
    EXPECT_NE(child.text.find("commit ok: no"), std::string::npos) << child.text;
    // The system's reason comes with SQLite's text.
    EXPECT_TRUE(child.text.find("File too large") != std::string::npos ||
                child.text.find("database or disk is full") != std::string::npos)
        << child.text;

    auto db = open();
    ASSERT_TRUE(db);
    // Reopening after the failed transaction must find an intact file that holds only the "before"
    // row. The result set is reset before countRows runs its own query.
    QueryResult check = db->query("PRAGMA integrity_check");
    ASSERT_TRUE(check.status.ok()) << check.status.message();
    std::string verdict;
    ASSERT_TRUE(check.rows->getText("integrity_check", verdict).ok());
    EXPECT_EQ(verdict, "ok");
    check.rows.reset();
    EXPECT_EQ(countRows(*db), 1u);
    EXPECT_EQ(countRows(*db, " WHERE IP = 'before'"), 1u);
}

TEST_F(SqliteDriver, ReadOnlyFileCanBeReadButNotWritten) {
    {
        auto db = open();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->execute(insertStatement(row("kept", "2007-03-05 10:00:00"))).ok());
    }
    // The -wal and -shm files are kept; a reader only needs to use them.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dbPath_.c_str(), 0444), 0);
    ASSERT_EQ(::chmod((dbPath_ + "-wal").c_str(), 0666), 0);
    ASSERT_EQ(::chmod((dbPath_ + "-shm").c_str(), 0666), 0);
    const std::string path = dbPath_;
    // root writes any file: the check runs as an unprivileged user then.
    test::ChildResult child = test::runInChild([&path] {
        // When running as root, the child switches to group and user 65534 before opening. A
        // failed switch returns a text that the parent's checks will not accept.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return std::string("cannot drop privileges");
        }
        OpenResult opened = openConnection(embeddedDataSource(path));
        if (!opened.status.ok()) {
            return "connect: " + opened.status.message();
        }
        std::string out;
        QueryResult q = opened.connection->query("SELECT IP FROM Z_servicelog");
        std::string ip;
        if (q.status.ok() && !q.rows->atEnd() && q.rows->getText("IP", ip).ok()) {
            out += "read: " + ip + "|";
        } else {
            out += "read failed: " + q.status.message() + "|";
        }
        // The read result is released before the write attempt.
        q.rows.reset();
        StatementResult inserted =
            opened.connection->execute(insertStatement(row("new", "2007-03-05")));
        out += inserted.ok() ? "write: ok" : "write failed: " + inserted.message();
        return out;
    });
    ASSERT_TRUE(child.finished) << child.text;
    EXPECT_NE(child.text.find("read: kept|"), std::string::npos) << child.text;
    EXPECT_NE(child.text.find("write failed: attempt to write a readonly database"),
              std::string::npos)
        << child.text;
    // Restores write permission so the parent can reopen and confirm that the kept row is the only
    // one.
    ASSERT_EQ(::chmod(dbPath_.c_str(), 0644), 0);
    auto db = open();
    ASSERT_TRUE(db);
    EXPECT_EQ(countRows(*db), 1u);
}

// SQLite makes the -wal and -shm files with the mode the database file has at that moment:
// a read-only spell would leave a read-only -shm behind and fail every later write. They
// follow the database file's owner, group and mode instead, so the spell heals by itself.
TEST_F(SqliteDriver, AReadOnlySpellHealsOnceTheFileIsWritableAgain) {
    // Removes any existing -wal and -shm files, ignoring errors. The child's first open, made
    // while the database is 0444, must then create them.
    for (const char* suffix : {"-wal", "-shm"}) {
        ::unlink((dbPath_ + suffix).c_str());
    }
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // As root, hands the directory and the database to user 65534, so the child can still chmod
    // the file after dropping privileges.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(dir_.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(dbPath_.c_str(), 65534, 65534), 0);
    }
    const std::string path = dbPath_;
    test::ChildResult child = test::runInChild([&path] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return std::string("cannot drop privileges");
        }
        std::string out;
        ::chmod(path.c_str(), 0444);
        {
            OpenResult opened = openConnection(embeddedDataSource(path));
            if (opened.status.ok()) {
                opened.connection->query("SELECT count(*) FROM Z_servicelog");
                StatementResult refused =
                    opened.connection->execute(insertStatement(row("spell", "2007-03-05")));
                out += refused.ok() ? "written while read-only|" : "refused while read-only|";
            }
        }
        ::chmod(path.c_str(), 0664);
        OpenResult opened = openConnection(embeddedDataSource(path));
        if (!opened.status.ok()) {
            return out + "connect: " + opened.status.message();
        }
        StatementResult inserted =
            opened.connection->execute(insertStatement(row("healed", "2007-03-05")));
        out += inserted.ok() ? "write: ok" : "write failed: " + inserted.message();
        return out;
    });
    ASSERT_TRUE(child.finished) << child.text;
    // The exact text shows that the write was refused while the file was read-only and succeeded
    // after the reopen.
    EXPECT_EQ(child.text, "refused while read-only|write: ok");
    struct stat database {};
    ASSERT_EQ(::stat(dbPath_.c_str(), &database), 0);
    // Both companion files must end up with the database file's permission bits, owner and group.
    for (const char* suffix : {"-wal", "-shm"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dbPath_ + suffix).c_str(), &st), 0) << suffix;
        EXPECT_EQ(st.st_mode & 07777, database.st_mode & 07777) << suffix;
        EXPECT_EQ(st.st_uid, database.st_uid) << suffix;
        EXPECT_EQ(st.st_gid, database.st_gid) << suffix;
    }
}

// close can be called twice without error. After close, work is refused with a fixed message, yet
// a result set taken before close keeps reading its rows in IP order.
TEST_F(SqliteDriver, ClosedConnectionRefusesWorkAndResultSetsOutlivingItStayUsable) {
    auto db = open();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute(insertStatement(row("1", "2007-03-05 10:00:00"))).ok());
    ASSERT_TRUE(db->execute(insertStatement(row("2", "2007-03-05 10:00:00"))).ok());
    QueryResult q = db->query("SELECT IP FROM Z_servicelog ORDER BY IP");
    ASSERT_TRUE(q.status.ok());
    EXPECT_TRUE(db->close().status.ok());
    EXPECT_TRUE(db->close().status.ok());
    StatementResult after = db->execute("DELETE FROM Z_servicelog");
    EXPECT_FALSE(after.ok());
    EXPECT_EQ(after.message(), "the connection is closed");
    EXPECT_FALSE(db->query("SELECT 1").status.ok());
    EXPECT_FALSE(db->beginTransaction().ok());
    std::string ip;
    ASSERT_TRUE(q.rows->getText("IP", ip).ok());
    EXPECT_EQ(ip, "1");
    ASSERT_TRUE(q.rows->next().ok());
    ASSERT_TRUE(q.rows->getText("IP", ip).ok());
    EXPECT_EQ(ip, "2");
    // Even after the Connection object is destroyed, the result set can still step to its end.
    db.reset();
    ASSERT_TRUE(q.rows->next().ok());
    EXPECT_TRUE(q.rows->atEnd());
}

}  // namespace
}  // namespace ixan
