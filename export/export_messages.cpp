/*
 * Builds the German message texts that need a number or a path; each count picks singular or
 * plural by comparing it with 1.
 */
#include "export/export_messages.h"

namespace ixan::exporttool {

std::string fileTypeMessage(const std::string& path) {
    return "File type: '" + path + "' unkown";
}

std::string rowLimitMessage(std::size_t rowsNotWritten, std::size_t limit) {
    const std::string count = std::to_string(rowsNotWritten);
    // A limit below 1048575, the .xlsx row limit, also suggests .xlsx; a limit of 1048575 or more
    // points only to .csv.
    const std::string hint = limit < 1048575
                                 ? " Größere Zeiträume passen in eine .xlsx-Datei (bis 1048575 "
                                   "Zeilen) oder eine .csv-Datei."
                                 : " Größere Zeiträume passen in eine .csv-Datei.";
    return "Die Tabelle fasst höchstens " + std::to_string(limit) + " Zeilen: " + count +
           (rowsNotWritten == 1 ? " Zeile wurde" : " Zeilen wurden") + " nicht geschrieben." + hint;
}

std::string rowsRefusedMessage(std::size_t rowsRefused) {
    const std::string count = std::to_string(rowsRefused);
    return count + (rowsRefused == 1 ? " Zeile konnte" : " Zeilen konnten") +
           " nicht in die Zieldatei eingefügt werden (siehe Aktivitätsprotokoll).";
}

std::string charactersReplacedMessage(std::size_t replaced) {
    // The verb agrees twice: replaced 1 gives "ist … wurde", replaced 2 gives "sind … wurden".
    return std::to_string(replaced) + (replaced == 1 ? " Zeichen ist" : " Zeichen sind") +
           " in Windows-1252 nicht darstellbar und wurde" + (replaced == 1 ? "" : "n") +
           " als ? geschrieben.";
}

std::string unknownCsvEncodingMessage(const std::string& configured) {
    return "Unbekannte CSV-Kodierung in der Konfiguration: csv_encoding=" + configured +
           " (möglich sind utf8-bom, utf8 und windows-1252).";
}

}  // namespace ixan::exporttool
