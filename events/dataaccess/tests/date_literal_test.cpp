/*
 * Tests rewriteAccessDateLiterals and renderDateLiteral in both styles. An Access #mm/dd/yyyy
 * hh:mm:ss# literal outside quotes becomes quoted text for SQLite, or a {ts ...} escape for ODBC.
 * Anything that does not match the exact form is left as it stands. Whether a literal names the
 * start or the end of its second depends on the comparison written before it.
 */
#include "events/dataaccess/date_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace ixan {
namespace {

// One input with its expected output in each of the two styles.
struct LiteralCase {
    const char* input;
    const char* sqlite;  // expected for DateLiteralStyle::SqliteText
    const char* odbc;    // expected for DateLiteralStyle::OdbcEscape
};

// The month comes first: #03/05/2007 ...# is written 2007-03-05. Only "<=" and ">" give the end of
// the second (.999999). A literal standing before its operator, as in #...#>=Datum, and two
// literals written back to back are both taken as the start.
const LiteralCase kCases[] = {
    // The export run's filter.
    {"SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>=#03/05/2007 00:00:00# AND "
     "Z_servicelog.Datum<=#03/09/2007 23:59:59#;",
     "SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>='2007-03-05 00:00:00' AND "
     "Z_servicelog.Datum<='2007-03-09 23:59:59.999999';",
     "SELECT * FROM Z_servicelog WHERE Z_servicelog.Datum>={ts '2007-03-05 00:00:00'} AND "
     "Z_servicelog.Datum<={ts '2007-03-09 23:59:59.999999'};"},
    // After "<=" and ">" a literal is the end of its second (stored fractions belong to
    // it); after every other operator its start.
    {"Datum > #03/05/2007 10:00:00#", "Datum > '2007-03-05 10:00:00.999999'",
     "Datum > {ts '2007-03-05 10:00:00.999999'}"},
    {"Datum>=#03/05/2007 10:00:00#", "Datum>='2007-03-05 10:00:00'",
     "Datum>={ts '2007-03-05 10:00:00'}"},
    {"Datum<#03/05/2007 10:00:00#", "Datum<'2007-03-05 10:00:00'",
     "Datum<{ts '2007-03-05 10:00:00'}"},
    {"Datum<>#03/05/2007 10:00:00#", "Datum<>'2007-03-05 10:00:00'",
     "Datum<>{ts '2007-03-05 10:00:00'}"},
    {"Datum=#03/05/2007 10:00:00#", "Datum='2007-03-05 10:00:00'",
     "Datum={ts '2007-03-05 10:00:00'}"},
    {"#03/05/2007 10:00:00#>=Datum", "'2007-03-05 10:00:00'>=Datum",
     "{ts '2007-03-05 10:00:00'}>=Datum"},
    {"#01/02/2007 00:00:00#", "'2007-01-02 00:00:00'", "{ts '2007-01-02 00:00:00'}"},
    {"#12/31/1999 23:59:59##01/01/2000 00:00:00#", "'1999-12-31 23:59:59''2000-01-01 00:00:00'",
     "{ts '1999-12-31 23:59:59'}{ts '2000-01-01 00:00:00'}"},
    // Quoted text is never touched; a doubled quote does not end it.
    {"'#03/05/2007 00:00:00#'", "'#03/05/2007 00:00:00#'", "'#03/05/2007 00:00:00#'"},
    {"'it''s #03/05/2007 00:00:00#' = #03/05/2007 00:00:00#",
     "'it''s #03/05/2007 00:00:00#' = '2007-03-05 00:00:00'",
     "'it''s #03/05/2007 00:00:00#' = {ts '2007-03-05 00:00:00'}"},
    {"\"#03/05/2007 00:00:00#\"", "\"#03/05/2007 00:00:00#\"", "\"#03/05/2007 00:00:00#\""},
    {"`a``#03/05/2007 00:00:00#`", "`a``#03/05/2007 00:00:00#`", "`a``#03/05/2007 00:00:00#`"},
    {"'''' #03/05/2007 00:00:00#", "'''' '2007-03-05 00:00:00'", "'''' {ts '2007-03-05 00:00:00'}"},
    // An unterminated quote runs to the end.
    {"'open #03/05/2007 00:00:00#", "'open #03/05/2007 00:00:00#", "'open #03/05/2007 00:00:00#"},
    // Malformed literals stay as they stand.
    {"#3/5/2007 00:00:00#", "#3/5/2007 00:00:00#", "#3/5/2007 00:00:00#"},
    {"#03/05/07 00:00:00#", "#03/05/07 00:00:00#", "#03/05/07 00:00:00#"},
    {"#03-05-2007 00:00:00#", "#03-05-2007 00:00:00#", "#03-05-2007 00:00:00#"},
    {"#13/05/2007 00:00:00#", "#13/05/2007 00:00:00#", "#13/05/2007 00:00:00#"},
    {"#00/05/2007 00:00:00#", "#00/05/2007 00:00:00#", "#00/05/2007 00:00:00#"},
    {"#03/32/2007 00:00:00#", "#03/32/2007 00:00:00#", "#03/32/2007 00:00:00#"},
    {"#03/05/2007 24:00:00#", "#03/05/2007 24:00:00#", "#03/05/2007 24:00:00#"},
    {"#03/05/2007 00:60:00#", "#03/05/2007 00:60:00#", "#03/05/2007 00:60:00#"},
    {"#03/05/2007 00:00:00", "#03/05/2007 00:00:00", "#03/05/2007 00:00:00"},
    {"#03/05/2007 00:00#", "#03/05/2007 00:00#", "#03/05/2007 00:00#"},
    {"#03/05/2007T00:00:00#", "#03/05/2007T00:00:00#", "#03/05/2007T00:00:00#"},
    {"#a3/05/2007 00:00:00#", "#a3/05/2007 00:00:00#", "#a3/05/2007 00:00:00#"},
    {"##", "##", "##"},
    {"#", "#", "#"},
    {"", "", ""},
    {"SELECT 1", "SELECT 1", "SELECT 1"},
};

TEST(DateLiteral, RewritesOutsideQuotesAndLeavesTheRest) {
    // The malformed cases pin the exact form: two-digit month and day, a four-digit year, month 1
    // to 12, day up to 31, hour below 24, minute below 60, seconds present, a space before the
    // time and a closing '#'. Anything else passes unchanged, and so does text after an
    // unterminated quote.
    for (const LiteralCase& c : kCases) {
        EXPECT_EQ(rewriteAccessDateLiterals(c.input, DateLiteralStyle::SqliteText), c.sqlite)
            << "input: " << c.input;
        EXPECT_EQ(rewriteAccessDateLiterals(c.input, DateLiteralStyle::OdbcEscape), c.odbc)
            << "input: " << c.input;
    }
}

TEST(DateLiteral, EveryPrefixOfALiteralIsLeftAlone) {
    // None of the 21 prefixes (lengths 0 to 20) holds the closing '#', so each must pass
    // unchanged, while the whole literal is rewritten.
    const std::string literal = "#03/05/2007 10:20:30#";
    for (std::size_t n = 0; n < literal.size(); ++n) {
        const std::string prefix = literal.substr(0, n);
        EXPECT_EQ(rewriteAccessDateLiterals(prefix, DateLiteralStyle::SqliteText), prefix);
        EXPECT_EQ(rewriteAccessDateLiterals(prefix, DateLiteralStyle::OdbcEscape), prefix);
    }
    EXPECT_EQ(rewriteAccessDateLiterals(literal, DateLiteralStyle::SqliteText),
              "'2007-03-05 10:20:30'");
}

TEST(DateLiteral, RendersAPointInTimeInEachDialect) {
    // The SqlDateTime fields go year, month, day, hour, minute, second. The year is padded to four
    // digits (1 gives 0001), and endOfSecond appends .999999.
    const struct {
        SqlDateTime time;
        bool endOfSecond;
        const char* sqlite;
        const char* odbc;
    } cases[] = {
        {{2007, 3, 5, 0, 0, 0}, false, "'2007-03-05 00:00:00'", "{ts '2007-03-05 00:00:00'}"},
        {{2007, 3, 9, 23, 59, 59},
         true,
         "'2007-03-09 23:59:59.999999'",
         "{ts '2007-03-09 23:59:59.999999'}"},
        {{1, 1, 1, 1, 2, 3}, false, "'0001-01-01 01:02:03'", "{ts '0001-01-01 01:02:03'}"},
        {{9999, 12, 31, 23, 59, 59},
         true,
         "'9999-12-31 23:59:59.999999'",
         "{ts '9999-12-31 23:59:59.999999'}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(renderDateLiteral(c.time, c.endOfSecond, DateLiteralStyle::SqliteText), c.sqlite);
        EXPECT_EQ(renderDateLiteral(c.time, c.endOfSecond, DateLiteralStyle::OdbcEscape), c.odbc);
    }
}

}  // namespace
}  // namespace ixan
