/*
 * Builds the INSERT statement for one event row. Each of the row's eight fields is quoted as an
 * SQL string literal, then substituted in column order into the template's "%s" places by a single
 * left-to-right scan.
 */
#include "events/insert_statement.h"

namespace ixan {

std::string quoteSqlValue(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out += '\'';
    for (char c : value) {
        if (c == '\'') {
            // The quote is doubled, so O'Brien becomes 'O''Brien'.
            out += '\'';
        }
        out += c;
    }
    out += '\'';
    return out;
}

std::string fillTemplate(std::string_view format, const std::string* values, std::size_t count) {
    std::string out;
    // Only a capacity guess of 64 bytes per value; longer values simply grow the string.
    out.reserve(format.size() + 64 * count);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%" as the last character falls through and is copied as it stands.
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (format[i + 1] == 's' && next < count) {
                out += values[next++];
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

std::array<std::string, 8> quotedRowValues(const EventRow& row) {
    return {quoteSqlValue(row.IP),           quoteSqlValue(row.Datum),
            quoteSqlValue(row.Tuername),     quoteSqlValue(row.Ausloeser),
            quoteSqlValue(row.Ereignis),     quoteSqlValue(row.Benutzer),
            quoteSqlValue(row.Kartennummer), quoteSqlValue(row.Kartentyp)};
}

std::string buildInsertStatement(std::string_view sqlTemplate, const EventRow& decodedRow) {
    const auto values = quotedRowValues(decodedRow);
    return fillTemplate(sqlTemplate, values.data(), values.size());
}

}  // namespace ixan
