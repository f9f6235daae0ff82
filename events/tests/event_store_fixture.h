#pragma once
// An embedded event database made from the shipped schema, and a way to read it back.

#include <sqlite3.h>

#include <string>

#include "events/tests/stored_rows.h"
#include "tests/support/temp_dir.h"

namespace ixan::test {

inline bool createEventDatabase(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    const std::string schema =
        readFile(std::string(IXAN_SOURCE_DIR) + "/events/schema/z_servicelog.sqlite.sql");
    const bool ok =
        !schema.empty() && sqlite3_exec(db, schema.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace ixan::test
