/*
 * Turns events into comparable pipe-joined texts. rowText joins the eight fields of an EventRow.
 * decodePrintedEvents splits tab-separated simulator output into rows and decodes them.
 * readEventRows reads the same eight columns back out of an SQLite file, so the two lists of texts
 * can be compared directly.
 */
#pragma once
// Events as the tests compare them: one text per row, "IP|Datum|...|Kartentyp".

#include <sqlite3.h>

#include <sstream>
#include <string>
#include <vector>

#include "events/event_date.h"
#include "events/event_row.h"
#include "events/event_texts.h"

namespace ixan::test {

inline std::string rowText(const EventRow& r) {
    return r.IP + "|" + r.Datum + "|" + r.Tuername + "|" + r.Ausloeser + "|" + r.Ereignis + "|" +
           r.Benutzer + "|" + r.Kartennummer + "|" + r.Kartentyp;
}

// The events of "ixan-sim --print-events" (eight TAB-separated fields a line), decoded
// as pollwerk stores them.
inline std::vector<EventRow> decodePrintedEvents(const std::string& printed) {
    std::vector<EventRow> rows;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::size_t start = 0;
        // Each tab ends one field; the text after the last tab, or the whole line when there is
        // none, is pushed afterwards as the final field.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            f.push_back(line.substr(start, tab - start));
        }
        f.push_back(line.substr(start));
        // A short line is padded with empty fields and a long one is truncated, so exactly eight
        // fields reach the row; "a\tb" gives a, b and six empty texts.
        f.resize(8);
        EventRow r{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
        decodeEventRow(r);
        r.Datum = normaliseEventDate(r.Datum);
        rows.push_back(r);
    }
    return rows;
}

// Every row of Z_servicelog in the SQLite file, in insertion order.
inline std::vector<std::string> readEventRows(const std::string& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    // If the read-only open fails the list stays empty. sqlite3_close still runs below, because a
    // failed open may still have allocated a handle.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Waits up to five seconds on a lock held by a writer instead of failing at once.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(
            db,
            "SELECT IP,Datum,Tuername,Ausloeser,Ereignis,Benutzer,Kartennummer,Kartentyp "
            "FROM Z_servicelog ORDER BY rowid",
            [](void* out, int n, char** values, char**) {
                std::string row;
                for (int i = 0; i < n; ++i) {
                    // SQL NULL is shown as <NULL>, so it stays distinct from an empty text.
                    row += (i ? "|" : "") + std::string(values[i] ? values[i] : "<NULL>");
                }
                static_cast<std::vector<std::string>*>(out)->push_back(row);
                // Returning 0 lets sqlite3_exec go on to the next row.
                return 0;
            },
            &rows, nullptr);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace ixan::test
