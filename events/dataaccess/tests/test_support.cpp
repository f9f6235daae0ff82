/*
 * Builds test fixtures: a fresh SQLite file from the shipped schema, and INSERT text quoted the
 * way the event database quotes values. Failures come back as text rather than exceptions, and an
 * empty string means success.
 */
#include "events/dataaccess/tests/test_support.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ixan::test {

std::string createEventDatabase(const std::string& path) {
    const std::string schema =
        readFile(std::string(IXAN_SOURCE_DIR) + "/events/schema/z_servicelog.sqlite.sql");
    // An empty schema text is reported as a missing file before any database is created.
    if (schema.empty()) {
        return "schema file missing";
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // When the open fails, a handle may or may not exist; SQLite still needs it closed.
        std::string error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return error;
    }
    char* message = nullptr;
    std::string error;
    if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : "schema failed";
    }
    sqlite3_free(message);
    sqlite3_close(db);
    return error;
}

// Apostrophes are doubled, so O'Brien becomes 'O''Brien'.
std::string quoted(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

std::string insertStatement(const std::vector<std::string>& values) {
    std::string sql =
        "INSERT INTO Z_servicelog (IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,"
        "Kartentyp) VALUES (";
    for (std::size_t i = 0; i < values.size(); ++i) {
        sql += (i ? "," : "") + quoted(values[i]);
    }
    return sql + ");";
}

}  // namespace ixan::test
