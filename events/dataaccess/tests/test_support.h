#pragma once
// Shared helpers of the data access tests: database files made from the shipped schema
// and the statements the event database sends.

#include <string>
#include <vector>

namespace ixan::test {

// Creates an SQLite database at path from events/schema/z_servicelog.sqlite.sql.
// Returns the error text, empty on success.
std::string createEventDatabase(const std::string& path);

// The eight columns of Z_servicelog in their order.
inline const char* const kColumns[] = {"IP",       "Datum",    "Tuername",     "Ausloeser",
                                       "Ereignis", "Benutzer", "Kartennummer", "Kartentyp"};

// A value as the event database quotes it: in apostrophes, apostrophes inside doubled.
std::string quoted(const std::string& value);

// The event database's default INSERT with the eight values quoted.
std::string insertStatement(const std::vector<std::string>& values);

}  // namespace ixan::test
