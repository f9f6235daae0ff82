/*
 * Checks that parseConnectionString splits ODBC connection strings into key/value attributes. It
 * also checks that classifyConnectionString picks the file driver only for the Access "(*.mdb)"
 * driver name, whatever its case and with or without braces.
 */
#include "events/dataaccess/connection_string.h"

#include <gtest/gtest.h>

#include <string>

namespace ixan {
namespace {

// Names the kind so that EXPECT_STREQ prints readable text on a mismatch; "?" covers a value
// outside the enum.
const char* kindName(DriverKind kind) {
    switch (kind) {
        case DriverKind::AccessFile:
            return "AccessFile";
        case DriverKind::Odbc:
            return "Odbc";
    }
    return "?";
}

TEST(ConnectionString, ChoosesTheDriverByItsName) {
    struct Case {
        const char* text;
        DriverKind kind;
    } cases[] = {
        {"Driver={Microsoft Access Driver (*.mdb)};Dbq=c:\\ixan_log.mdb;Uid=;Pwd=;",
         DriverKind::AccessFile},
        {"driver={MICROSOFT ACCESS DRIVER (*.MDB)};dbq=/x.db", DriverKind::AccessFile},
        // The spreadsheet is the export tool's own driver, opened by its target file.
        {"Driver={Microsoft Excel Driver (*.xls)};DBQ=/tmp/a.xls", DriverKind::Odbc},
        {"DSN=ixan_pg;Uid=u;Pwd=p;", DriverKind::Odbc},
        {"DSN=NODSN;Uid=;Pwd=;", DriverKind::Odbc},
        {"DSN=;Uid=;Pwd=;", DriverKind::Odbc},
        {"", DriverKind::Odbc},
        {"Driver={PostgreSQL Unicode};Servername=127.0.0.1", DriverKind::Odbc},
        {"Driver={Microsoft Access Driver (*.mdb, *.accdb)};Dbq=/x.accdb", DriverKind::Odbc},
        // The driver name without braces is still the name.
        {"Driver=Microsoft Access Driver (*.mdb);Dbq=/x.db", DriverKind::AccessFile},
    };
    // Every other driver name, any DSN (even an empty one) and an empty string classify as Odbc,
    // including the Access name that also lists *.accdb.
    for (const Case& c : cases) {
        EXPECT_STREQ(kindName(classifyConnectionString(parseConnectionString(c.text))),
                     kindName(c.kind))
            << "connection string: " << c.text;
    }
}

TEST(ConnectionString, SplitsKeysAndValues) {
    // Braces let a value hold ';', with "}}" standing for one '}'. Spaces around keys and values
    // are dropped, and a value keeps every '=' after the first. A double-quoted value keeps its
    // ';', the empty ";;" segment adds nothing, and a bare key still counts, hence six attributes.
    const auto attrs = parseConnectionString(
        " Driver = {a;b}}c} ; Dbq=/var/lib/ixan/ixan_log.db;Uid=;Pwd=p=q;"
        "CREATE_DB=\"/t/x;y.xls\";;Flag");
    ASSERT_EQ(attrs.size(), 6u);
    EXPECT_EQ(attrs[0].key, "Driver");
    EXPECT_EQ(attrs[0].value, "a;b}c");
    // Lookup ignores the case of the key; a key written with nothing after '=' is found with an
    // empty value.
    EXPECT_EQ(findConnectionAttribute(attrs, "DBQ").value_or("?"), "/var/lib/ixan/ixan_log.db");
    EXPECT_EQ(findConnectionAttribute(attrs, "uid").value_or("?"), "");
    EXPECT_EQ(findConnectionAttribute(attrs, "Pwd").value_or("?"), "p=q");
    EXPECT_EQ(findConnectionAttribute(attrs, "create_db").value_or("?"), "/t/x;y.xls");
    EXPECT_EQ(attrs[5].key, "Flag");
    EXPECT_FALSE(findConnectionAttribute(attrs, "Database").has_value());
}

}  // namespace
}  // namespace ixan
