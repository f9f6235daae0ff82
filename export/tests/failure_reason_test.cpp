/*
 * Tests that classifyFailure maps driver and file-system error texts to a FailureReason, and that
 * the message builders combine a headline, a German explanation line for a recognised reason and
 * the raw text in parentheses. Each test is table-driven or lists exact expected strings.
 */
#include "export/failure_reason.h"

#include <gtest/gtest.h>

namespace ixan::exporttool {
namespace {

// What drivers and the file system say, and the reason the operator is told.
TEST(FailureReason, DriverTextsNameTheirReason) {
    // Each case pairs a raw text with the reason it must yield; texts matching no known pattern,
    // including the empty one, must yield Unknown.
    const struct {
        const char* text;
        FailureReason reason;
    } cases[] = {
        {"database file does not exist: /var/lib/ixan/ixan_log.db", FailureReason::FileMissing},
        {"cannot write '/x/a.xls': the folder '/x' does not exist", FailureReason::FileMissing},
        {"open /x/.a.csv.1.tmp: No such file or directory", FailureReason::FileMissing},
        {"cannot open database file /d.db: database is locked", FailureReason::Locked},
        {"[HYT00] [unixODBC]Timeout expired", FailureReason::Locked},
        {"[55P03] ERROR: could not obtain lock on relation", FailureReason::Locked},
        {"cannot access database file /d.db: Permission denied", FailureReason::NoPermission},
        {"cannot open database file /d.db: unable to open database file (Permission denied)",
         FailureReason::NoPermission},
        {"attempt to write a readonly database", FailureReason::NoPermission},
        {"no such table: Z_servicelog", FailureReason::TableMissing},
        {"[42P01] ERROR: relation \"z_servicelog\" does not exist;", FailureReason::TableMissing},
        {"[42S02] Table not found", FailureReason::TableMissing},
        {"write /x/.a.csv.1.tmp: No space left on device", FailureReason::DiskFull},
        {"database or disk is full", FailureReason::DiskFull},
        {"write /x/.a.csv.1.tmp: Disk quota exceeded", FailureReason::DiskFull},
        {"cannot open database file /d.db: file is not a database", FailureReason::NotADatabase},
        {"[28P01] FATAL: password authentication failed for user \"x\"",
         FailureReason::LoginRefused},
        {"[08001] could not connect to server: Connection refused",
         FailureReason::ServerUnreachable},
        {"[IM002] [unixODBC][Driver Manager]Data source name not found",
         FailureReason::NoDataSource},
        {"syntax error near WHERE", FailureReason::Unknown},
        {"", FailureReason::Unknown},
    };
    // Streaming the text names the failing case, since one loop covers every row.
    for (const auto& c : cases) {
        EXPECT_EQ(classifyFailure(c.text), c.reason) << c.text;
    }
}

TEST(FailureReason, MessagesKeepTheHeadlineAndTheDriversText) {
    // The table name in the explanation comes out of the driver's text: after "no such table:"
    // here, and from the quoted relation name in the next case.
    EXPECT_EQ(databaseFailureMessage("Kopf.", "no such table: Z_servicelog"),
              "Kopf.\nDie Tabelle Z_servicelog fehlt in der Datenbank.\n"
              "(no such table: Z_servicelog)");
    EXPECT_EQ(databaseFailureMessage("Kopf.",
                                     "[42P01] ERROR: relation \"ereignisse\" does not "
                                     "exist;"),
              "Kopf.\nDie Tabelle ereignisse fehlt in der Datenbank.\n"
              "([42P01] ERROR: relation \"ereignisse\" does not exist;)");
    // An Unknown reason adds no explanation line, only the headline and the raw text.
    EXPECT_EQ(databaseFailureMessage("Kopf.", "syntax error"), "Kopf.\n(syntax error)");
    // Empty driver text leaves the headline alone, with no empty parentheses.
    EXPECT_EQ(databaseFailureMessage("Kopf.", ""), "Kopf.");
    // Target messages use wording about the target file, so the same reason reads differently than
    // for the database.
    EXPECT_EQ(targetFailureMessage("Ziel.", "write x: No space left on device"),
              "Ziel.\nAuf dem Datenträger ist kein Platz mehr frei.\n"
              "(write x: No space left on device)");
    EXPECT_EQ(targetFailureMessage("Ziel.", "open x: Permission denied"),
              "Ziel.\nKeine Berechtigung, die Zieldatei dort zu schreiben.\n"
              "(open x: Permission denied)");
}

}  // namespace
}  // namespace ixan::exporttool
