/*
 * Builds DataSource values for the two kinds: the embedded file gets a connection string made up
 * for printing, while ODBC keeps the caller's string unchanged.
 */
#include "events/dataaccess/data_source.h"

#include <utility>

namespace ixan {

DataSource embeddedDataSource(const std::string& file, const std::string& user,
                              const std::string& pass) {
    return {DataSource::Kind::EmbeddedFile, file,
            "Driver={Microsoft Access Driver (*.mdb)};Dbq=" + file + ";Uid=" + user +
                ";Pwd=" + pass + ";"};
}

DataSource odbcDataSource(std::string connectionString) {
    return {DataSource::Kind::Odbc, {}, std::move(connectionString)};
}

}  // namespace ixan
