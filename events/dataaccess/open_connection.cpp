/*
 * Chooses the driver for a data source: an embedded file opens through SQLite with the given
 * time-outs, and an ODBC source passes its connection string to the ODBC opener.
 */
#include "events/dataaccess/connection.h"
#include "events/dataaccess/odbc_connection.h"
#include "events/dataaccess/sqlite_connection.h"

namespace ixan {

OpenResult openConnection(const DataSource& source, const DbTimeouts& timeouts) {
    switch (source.kind) {
        case DataSource::Kind::EmbeddedFile:
            return SqliteConnection::openFile(source.file, timeouts);
        case DataSource::Kind::Odbc:
            break;
    }
    return openOdbcConnection(source.connectionString, timeouts);
}

}  // namespace ixan
