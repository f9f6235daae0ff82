#pragma once
// The spreadsheet driver of the export's .xls target. The data access library does not
// know it: the export opens it by the target's file type, never by parsing its
// connection string.
//
// Statements run on a private in-memory SQLite database (back-quoted names such as
// `Adresse IXAN` work there). The rows that they add to the table Z_servicelog move on
// into the workbook every few statements and leave the database, so it never holds the
// sheet; close() writes the workbook: one sheet Z_servicelog, the column names of the
// table as title row, one text row per table row in insertion order. The connection
// stays in autocommit like the ODBC driver: beginTransaction(), commit() and rollback()
// succeed without doing anything, and every accepted row is part of the workbook.

#include <string>

#include "events/dataaccess/connection.h"

namespace ixan::exporttool {

// The Excel connection string for path, as the export prints it.
std::string spreadsheetConnectionString(const std::string& path);

// Fails at once when the folder of `path` does not exist or is not writable, or
// `path` is a folder, so a target that cannot be written is reported at connect time.
// Nothing is written before close(); the workbook replaces an old file at the path
// only once it is complete. Without the table at close() nothing is written and the
// close fails.
OpenResult openSpreadsheetConnection(const std::string& path);

}  // namespace ixan::exporttool
