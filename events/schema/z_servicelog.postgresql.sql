-- Event table for a PostgreSQL database reached through an ODBC data source (psqlODBC).
-- Create it as the database's owner: psql -d DATABASE -f z_servicelog.postgresql.sql
--
-- Names are unquoted, so PostgreSQL folds them to lower case; the statements of the system
-- name them unquoted too, and the data access layer finds columns by name ignoring case.
-- Datum is a TIMESTAMP: the rewritten date literals {ts '...'} compare with it as times, and
-- a text that is not a time is refused. It keeps microseconds: two events may differ only
-- in a fraction of a second, and 23:59:59.5 must not round into the next day. (A table made
-- with TIMESTAMP(0) earlier: ALTER TABLE Z_servicelog ALTER COLUMN Datum TYPE TIMESTAMP;)
-- The UNIQUE constraint over all eight columns refuses an event that a device exports again;
-- NOT NULL keeps NULLs from slipping past it (NULLs never compare equal). Each export is
-- one transaction with every row in a savepoint of its own, so a refused row undoes
-- nothing but its own statement.
-- A row whose eight values together exceed about 2.7 kB does not fit the index and is refused.

CREATE TABLE IF NOT EXISTS Z_servicelog (
    IP           TEXT NOT NULL DEFAULT '',
    Datum        TIMESTAMP NOT NULL,
    Tuername     TEXT NOT NULL DEFAULT '',
    Ausloeser    TEXT NOT NULL DEFAULT '',
    Ereignis     TEXT NOT NULL DEFAULT '',
    Benutzer     TEXT NOT NULL DEFAULT '',
    Kartennummer TEXT NOT NULL DEFAULT '',
    Kartentyp    TEXT NOT NULL DEFAULT '',
    CONSTRAINT z_servicelog_event_once
        UNIQUE (IP, Datum, Tuername, Ausloeser, Ereignis, Benutzer, Kartennummer, Kartentyp)
);

-- The export selects by a range of Datum.
CREATE INDEX IF NOT EXISTS z_servicelog_datum ON Z_servicelog (Datum);
