/*
 * Tests three translations that callers rely on: SQLite result codes with their messages into a
 * Status, ODBC SQLSTATEs with native codes into a Status, and the ASCII-only case-insensitive
 * comparison. Each test walks a table of cases, and each failure names the input and prints the
 * expected and actual kinds through errorKindName. The status tests also check that the driver's
 * message comes back unchanged, so callers can show it as it was given.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

#include "events/dataaccess/ascii_case.h"
#include "events/dataaccess/odbc_status.h"
#include "events/dataaccess/sqlite_status.h"

namespace ixan {
namespace {

// Extended codes such as SQLITE_CONSTRAINT_PRIMARYKEY and SQLITE_BUSY_SNAPSHOT must land on the
// same kind as their primary code. The two SQLITE_ERROR cases show that the message text also
// counts: "no such table" gives NotFound, while a syntax error with the same code stays Other.
TEST(SqliteStatus, ResultCodesGiveTheKindsCallersBranchOn) {
    const struct {
        int code;
        const char* message;
        ErrorKind kind;
    } cases[] = {
        // The store's verdicts on a row.
        {SQLITE_CONSTRAINT, "UNIQUE constraint failed", ErrorKind::Constraint},
        {SQLITE_CONSTRAINT_PRIMARYKEY, "", ErrorKind::Constraint},
        {SQLITE_TOOBIG, "string or blob too big", ErrorKind::InvalidData},
        {SQLITE_MISMATCH, "datatype mismatch", ErrorKind::InvalidData},
        // The database is at fault, not the row.
        {SQLITE_BUSY, "database is locked", ErrorKind::Busy},
        {SQLITE_BUSY_SNAPSHOT, "", ErrorKind::Busy},
        {SQLITE_LOCKED, "", ErrorKind::Busy},
        {SQLITE_READONLY, "attempt to write a readonly database", ErrorKind::Permission},
        {SQLITE_PERM, "", ErrorKind::Permission},
        {SQLITE_AUTH, "", ErrorKind::Permission},
        {SQLITE_FULL, "database or disk is full", ErrorKind::NoSpace},
        {SQLITE_IOERR_WRITE, "disk I/O error", ErrorKind::Io},
        {SQLITE_CORRUPT, "", ErrorKind::Io},
        {SQLITE_CANTOPEN, "unable to open database file", ErrorKind::NotFound},
        {SQLITE_NOTFOUND, "", ErrorKind::NotFound},
        {SQLITE_INTERRUPT, "interrupted", ErrorKind::Interrupted},
        {SQLITE_ERROR, "no such table: Z_servicelog", ErrorKind::NotFound},
        {SQLITE_ERROR, "near \"SELEC\": syntax error", ErrorKind::Other},
    };
    for (const auto& c : cases) {
        const Status status = sqliteStatus(c.code, c.message);
        EXPECT_EQ(status.kind(), c.kind)
            << "code " << c.code << " \"" << c.message << "\"\nexpected " << errorKindName(c.kind)
            << "\nactual " << errorKindName(status.kind());
        // The message passes through as given, empty ones included.
        EXPECT_EQ(status.message(), c.message) << "code " << c.code;
    }
    // SQLITE_ROW and SQLITE_DONE end a statement step normally, so they must count as success just
    // like SQLITE_OK.
    for (int done : {SQLITE_OK, SQLITE_ROW, SQLITE_DONE}) {
        EXPECT_TRUE(sqliteStatus(done, "").ok()) << "code " << done;
    }
}

// The native code is read only for the SQLite driver. HY000 with native 19 and no driver flag
// stays Other, while the same state with the driver flag and SQLITE_CONSTRAINT becomes Constraint.
// A state outside HY000, such as 23000, is still decided by its class when the flag is set.
TEST(OdbcStatus, SqlStatesGiveTheKindsCallersBranchOn) {
    const struct {
        const char* state;
        long native;
        bool sqliteDriver;
        ErrorKind kind;
    } cases[] = {
        // The store's verdicts on a row, by class.
        {"23505", 0, false, ErrorKind::Constraint},
        {"23000", 0, false, ErrorKind::Constraint},
        {"22007", 0, false, ErrorKind::InvalidData},
        {"22001", 0, false, ErrorKind::InvalidData},
        {"54000", 0, false, ErrorKind::InvalidData},
        // The connection or the database is at fault.
        {"08001", 0, false, ErrorKind::Connection},
        {"08S01", 0, false, ErrorKind::Connection},
        {"HYT00", 0, false, ErrorKind::Timeout},
        {"HYT01", 0, false, ErrorKind::Timeout},
        {"57014", 0, false, ErrorKind::Timeout},
        {"40001", 0, false, ErrorKind::Busy},
        {"40P01", 0, false, ErrorKind::Busy},
        {"55P03", 0, false, ErrorKind::Busy},
        {"42S02", 0, false, ErrorKind::NotFound},
        {"42P01", 0, false, ErrorKind::NotFound},
        {"IM002", 0, false, ErrorKind::NotFound},
        {"28000", 0, false, ErrorKind::Permission},
        {"28P01", 0, false, ErrorKind::Permission},
        {"42501", 0, false, ErrorKind::Permission},
        {"53100", 0, false, ErrorKind::NoSpace},
        {"HY008", 0, false, ErrorKind::Interrupted},
        {"HYC00", 0, false, ErrorKind::Unsupported},
        {"42601", 0, false, ErrorKind::Other},
        {"HY000", 19, false, ErrorKind::Other},
        // The SQLite ODBC driver: HY000 with SQLite's result code.
        {"HY000", SQLITE_CONSTRAINT, true, ErrorKind::Constraint},
        {"HY000", SQLITE_TOOBIG, true, ErrorKind::InvalidData},
        {"HY000", SQLITE_MISMATCH, true, ErrorKind::InvalidData},
        {"HY000", SQLITE_BUSY, true, ErrorKind::Busy},
        {"HY000", SQLITE_OK, true, ErrorKind::Other},
        {"23000", 0, true, ErrorKind::Constraint},
    };
    for (const auto& c : cases) {
        // The bracketed prefix must survive, so translation never trims the driver's text.
        const Status status = odbcStatus(c.state, c.native, c.sqliteDriver, "[x] text");
        EXPECT_EQ(status.kind(), c.kind)
            << c.state << " native " << c.native << (c.sqliteDriver ? " (SQLite driver)" : "")
            << "\nexpected " << errorKindName(c.kind) << "\nactual "
            << errorKindName(status.kind());
        EXPECT_EQ(status.message(), "[x] text");
    }
}

// Only the letters A to Z are folded. "[" and "{" differ by the same bit as "A" and "a", yet they
// must compare unequal, and non-ASCII letters such as Ü and ü are not folded. Strings of different
// lengths are never equal.
TEST(AsciiCase, IgnoresTheCaseOfAsciiLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Kartentyp", "KARTENTYP", true},
        {"ip", "IP", true},
        {"IP", "IPs", false},
        {"", "", true},
        {"Ü", "ü", false},
        {"a_b", "A_B", true},
        {"[", "{", false},
        {"Datum", "Datun", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoreAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace ixan
