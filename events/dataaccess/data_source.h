#pragma once
// Where the events are: the embedded database file or an ODBC data source, chosen where the
// settings are read. The connection string is the text that is printed and, for ODBC, the
// text the driver manager gets; nothing parses it back to pick a driver.

#include <string>

namespace ixan {

struct DataSource {
    enum class Kind { EmbeddedFile, Odbc };
    Kind kind = Kind::Odbc;
    std::string file;              // EmbeddedFile: the SQLite database file
    std::string connectionString;  // as printed; for Odbc what SQLDriverConnect gets
};

// The embedded database at `file`, printed as the Access connection string
// "Driver={Microsoft Access Driver (*.mdb)};Dbq=<file>;Uid=<user>;Pwd=<pass>;".
DataSource embeddedDataSource(const std::string& file, const std::string& user = {},
                              const std::string& pass = {});

// An ODBC data source reached by `connectionString` as it stands.
DataSource odbcDataSource(std::string connectionString);

}  // namespace ixan
