/*
 * Maps the English text of a driver or file system error to a FailureReason by searching it for
 * known phrases and bracketed codes, and builds the operator's German message from it.
 * classifyFailure is the only classifier. databaseFailureMessage and targetFailureMessage each
 * switch on its result to pick a reason sentence. withDetail then joins headline, reason and the
 * original text into one multi-line string. missingTableName runs only for TableMissing, to name
 * the table in that sentence.
 */
#include "export/failure_reason.h"

#include <initializer_list>

namespace ixan::exporttool {
namespace {

// True as soon as any one part occurs anywhere in text, compared case-sensitively; an empty list
// gives false.
bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
        if (text.find(part) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// The table a "no such table" or "relation ... does not exist" names; empty if none.
std::string missingTableName(std::string_view text) {
    constexpr std::string_view kSqlite = "no such table: ";
    if (const std::size_t at = text.find(kSqlite); at != std::string_view::npos) {
        std::string_view name = text.substr(at + kSqlite.size());
        // The name ends at the first space, semicolon, parenthesis or newline; with none of these,
        // find_first_of gives npos and the rest of the text is taken. Example: "no such table:
        // events (x)" yields "events".
        return std::string(name.substr(0, name.find_first_of(" ;(\n")));
    }
    constexpr std::string_view kPostgres = "relation \"";
    if (const std::size_t at = text.find(kPostgres); at != std::string_view::npos) {
        std::string_view name = text.substr(at + kPostgres.size());
        // Takes everything up to the closing quote, so "relation \"log\" does not exist" yields
        // "log"; without a closing quote it takes the rest of the text.
        return std::string(name.substr(0, name.find('"')));
    }
    return {};
}

std::string withDetail(std::string_view headline, const std::string& reason,
                       const std::string& text) {
    // Example: headline "Export failed", reason "R" and text "T" give "Export failed\nR\n(T)"; an
    // empty reason or an empty text drops its line.
    std::string message(headline);
    if (!reason.empty()) {
        message += "\n" + reason;
    }
    if (!text.empty()) {
        message += "\n(" + text + ")";
    }
    return message;
}

}  // namespace

// The checks run in this order and the first match wins. So "relation \"x\" does not exist
// [42P01]" is TableMissing, because that check comes before the generic "does not exist" one,
// which would otherwise call it FileMissing.
FailureReason classifyFailure(std::string_view text) {
    if (containsAny(text, {"no such table", "[42S02]", "[42P01]"})) {
        return FailureReason::TableMissing;
    }
    if (containsAny(text, {"No space left on device", "database or disk is full",
                           "Disk quota exceeded", "[53100]"})) {
        return FailureReason::DiskFull;
    }
    if (containsAny(text,
                    {"database is locked", "database table is locked", "[HYT00]", "[55P03]"})) {
        return FailureReason::Locked;
    }
    if (containsAny(text, {"Permission denied", "Operation not permitted", "readonly database",
                           "Read-only file system"})) {
        return FailureReason::NoPermission;
    }
    if (containsAny(text, {"file is not a database"})) {
        return FailureReason::NotADatabase;
    }
    if (containsAny(text, {"[28000]", "[28P01]", "password authentication failed"})) {
        return FailureReason::LoginRefused;
    }
    if (containsAny(text, {"[IM002]"})) {
        return FailureReason::NoDataSource;
    }
    if (containsAny(text, {"[08001]", "[08S01]", "Connection refused"})) {
        return FailureReason::ServerUnreachable;
    }
    // Kept last because "does not exist" also ends texts that the earlier checks claim, such as a
    // missing relation.
    if (containsAny(text, {"does not exist", "No such file or directory"})) {
        return FailureReason::FileMissing;
    }
    return FailureReason::Unknown;
}

std::string databaseFailureMessage(std::string_view headline, const std::string& driverText) {
    std::string reason;
    // For Unknown the reason stays empty, so the message is just the headline and the driver text.
    switch (classifyFailure(driverText)) {
        case FailureReason::FileMissing:
            reason = "Die Datenbankdatei fehlt.";
            break;
        case FailureReason::Locked:
            reason = "Die Datenbank ist von einem anderen Programm gesperrt.";
            break;
        case FailureReason::NoPermission:
            reason = "Keine Berechtigung für die Datenbank.";
            break;
        case FailureReason::TableMissing: {
            // Falls back to the generic sentence when missingTableName finds no name, as for a
            // text that only carries a bracketed code.
            const std::string table = missingTableName(driverText);
            reason = table.empty() ? "Die abgefragte Tabelle fehlt in der Datenbank."
                                   : "Die Tabelle " + table + " fehlt in der Datenbank.";
            break;
        }
        case FailureReason::DiskFull:
            reason = "Auf dem Datenträger ist kein Platz mehr frei.";
            break;
        case FailureReason::NotADatabase:
            reason = "Die Datei ist keine Datenbank.";
            break;
        case FailureReason::LoginRefused:
            reason = "Benutzername oder Passwort werden von der Datenbank nicht angenommen.";
            break;
        case FailureReason::ServerUnreachable:
            reason = "Der Datenbankserver ist nicht erreichbar.";
            break;
        case FailureReason::NoDataSource:
            reason = "Die Datenquelle ist nicht eingerichtet.";
            break;
        case FailureReason::Unknown:
            break;
    }
    return withDetail(headline, reason, driverText);
}

std::string targetFailureMessage(std::string_view headline, const std::string& text) {
    std::string reason;
    // Only FileMissing (worded here as the target folder), NoPermission and DiskFull get a
    // sentence; every other reason leaves just the headline and the text.
    switch (classifyFailure(text)) {
        case FailureReason::FileMissing:
            reason = "Den Zielordner gibt es nicht.";
            break;
        case FailureReason::NoPermission:
            reason = "Keine Berechtigung, die Zieldatei dort zu schreiben.";
            break;
        case FailureReason::DiskFull:
            reason = "Auf dem Datenträger ist kein Platz mehr frei.";
            break;
        default:
            break;
    }
    return withDetail(headline, reason, text);
}

}  // namespace ixan::exporttool
