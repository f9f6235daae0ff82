/*
 * Pins down how event rows become SQL text and where events are stored. buildInsertStatement fills
 * the default template with eight quoted values. quoteSqlValue doubles single quotes and leaves
 * everything else alone. fillTemplate replaces only %s and %%. eventDataSource chooses between an
 * embedded file and ODBC; its test points the settings store at a temporary file through
 * IXAN_REGISTRY and rewrites that file between checks.
 */
#include <gtest/gtest.h>

#include "common/config.h"
#include "events/event_database.h"
#include "events/insert_statement.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

// Eight distinct letters, so a value landing in the wrong column shows up as a misplaced letter in
// the expected text.
const EventRow kAtoH{"A", "B", "C", "D", "E", "F", "G", "H"};

TEST(InsertStatement, DefaultTemplateTakesTheEightQuotedValuesInColumnOrder) {
    EXPECT_EQ(buildInsertStatement(kPollwerkSqlDefault, kAtoH),
              "INSERT INTO Z_servicelog (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,"
              "Kartennummer,Kartentyp) VALUES ('A','B','C','D','E','F','G','H');");
    // Non-ASCII text and an apostrophe: the expected output keeps the UTF-8 bytes unchanged and
    // doubles only the apostrophe.
    const EventRow decoded{"192.168.10.21", "2007-03-05 07:05:09",    "Tür Süd",
                           "Türöffner",     "Zeitüberschreitung",     "Pat O'Neill",
                           "links: Daumen", "SOV (FingerPrint-Modul)"};
    EXPECT_EQ(buildInsertStatement(kPollwerkSqlDefault, decoded),
              "INSERT INTO Z_servicelog (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,"
              "Kartennummer,Kartentyp) VALUES ('192.168.10.21','2007-03-05 07:05:09',"
              "'Tür Süd','Türöffner','Zeitüberschreitung','Pat O''Neill','links: Daumen',"
              "'SOV (FingerPrint-Modul)');");
}

TEST(InsertStatement, QuotesAreDoubledAndNothingElseIsEscaped) {
    // Each pair is an input and its expected quoted output. A backslash, a semicolon and an
    // injected statement all stay plain text, because the doubled quote keeps them inside one
    // literal.
    const std::pair<const char*, const char*> cases[] = {
        {"", "''"},
        {"O'Neill", "'O''Neill'"},
        {"''", "''''''"},
        {"a\\b;c", "'a\\b;c'"},
        {"x'); DROP TABLE Z_servicelog; --", "'x''); DROP TABLE Z_servicelog; --'"},
    };
    for (const auto& [value, want] : cases) {
        EXPECT_EQ(quoteSqlValue(value), want) << "value " << value;
    }
}

TEST(InsertStatement, OnlyPercentSAndPercentPercentAreConversions) {
    const std::string v[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    // Expected results with eight values. Fewer places use only the first values. A ninth %s has
    // nothing left and is copied. Any other percent sequence, and a lone trailing percent, is
    // copied as it stands. %% gives one percent sign, so %%s yields a literal %s.
    const std::pair<const char*, const char*> cases[] = {
        {"%s,%s,%s,%s,%s,%s,%s,%s", "1,2,3,4,5,6,7,8"},
        {"no places", "no places"},                            // 0 places
        {"%s,%s,%s,%s,%s,%s,%s", "1,2,3,4,5,6,7"},             // 7 places
        {"%s,%s,%s,%s,%s,%s,%s,%s,%s", "1,2,3,4,5,6,7,8,%s"},  // 9: the rest stays
        {"%n %d %x %5s %", "%n %d %x %5s %"},                  // copied as they stand
        {"100%% %s", "100% 1"},
        {"%%s", "%s"},
        {"%", "%"},
        {"%s%", "1%"},
    };
    for (const auto& [format, want] : cases) {
        EXPECT_EQ(fillTemplate(format, v, 8), want) << "template " << format;
    }
}

TEST(EventDataSource, FollowsTheDsnSwitch) {
    test::TempDir dir;
    const std::string store = dir.file("registry");
    test::ScopedEnv env("IXAN_REGISTRY", store);
    test::writeFile(store, "");
    // An empty store gives the built-in file path; an mdb_path line in the store replaces it on
    // the next call.
    EXPECT_EQ(eventDatabaseFile(), "/var/lib/ixan/ixan_log.db");
    test::writeFile(store, "mdb_path=/srv/ixan/log.db\n");
    EXPECT_EQ(eventDatabaseFile(), "/srv/ixan/log.db");

    using Kind = DataSource::Kind;
    // Each case holds the DSN, user and password, the file named in the store, the kind expected
    // and the connection text expected.
    const struct {
        const char* dsn;
        const char* user;
        const char* pass;
        const char* file;
        Kind kind;
        const char* printed;
    } cases[] = {
        {"nodsn", "", "", "/var/lib/ixan/ixan_log.db", Kind::EmbeddedFile,
         "Driver={Microsoft Access Driver (*.mdb)};Dbq=/var/lib/ixan/ixan_log.db;Uid=;Pwd=;"},
        {"nodsn", "u", "p", "/srv/ixan/log.db", Kind::EmbeddedFile,
         "Driver={Microsoft Access Driver (*.mdb)};Dbq=/srv/ixan/log.db;Uid=u;Pwd=p;"},
        // Nothing reads the path back out of the printed text.
        {"nodsn", "u", "p", "/srv/a;Dbq=/b.db", Kind::EmbeddedFile,
         "Driver={Microsoft Access Driver (*.mdb)};Dbq=/srv/a;Dbq=/b.db;Uid=u;Pwd=p;"},
        {"NODSN", "u", "p", "/srv/ixan/log.db", Kind::Odbc, "DSN=NODSN;Uid=u;Pwd=p;"},
        {"", "", "", "/srv/ixan/log.db", Kind::Odbc, "DSN=;Uid=;Pwd=;"},
        {"ixan_pg", "ixan", "geheim", "", Kind::Odbc, "DSN=ixan_pg;Uid=ixan;Pwd=geheim;"},
    };
    // Among these cases only lower-case nodsn selects the embedded file; the upper-case and empty
    // DSNs both go to ODBC.
    for (const auto& c : cases) {
        const DataSource source = eventDataSource(c.dsn, c.user, c.pass, c.file);
        EXPECT_EQ(source.kind, c.kind) << c.dsn << " " << c.file;
        // The file path is carried only for the embedded kind; for ODBC it stays empty even when a
        // file was passed in.
        EXPECT_EQ(source.file, c.kind == Kind::EmbeddedFile ? c.file : "") << c.dsn;
        EXPECT_EQ(source.connectionString, c.printed) << c.dsn << " " << c.file;
    }
}

}  // namespace
}  // namespace ixan
