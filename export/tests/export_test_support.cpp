/*
 * Supplies the export tests with fixtures and independent oracles. ExportDayTest points a settings
 * file at a per-test database path and runs exportEvents for one fixed day. createDatabaseWithRows
 * and generatedRows build event databases with raw SQLite, while expectedCsv and sheetTable
 * describe what the writers should produce. The written files are read back by outside programs,
 * python3 with xlrd or openpyxl and headless LibreOffice, run as time-bounded child processes
 * whose text output is parsed back into rows of cells. Helpers report trouble through ADD_FAILURE
 * or an error string instead of aborting, so callers must check for empty results.
 */
#include "export/tests/export_test_support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "common/tests/text_formats.h"
#include "events/tests/event_store_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool::test {
namespace {}  // namespace

// The registry_ member, built before SetUp runs, points IXAN_REGISTRY at this file, and its
// mdb_path line names db_, so the export finds the test's own database. db_ is only a path here;
// each test creates the file itself.
void ExportDayTest::SetUp() {
    log_.setPath(dir_.file("ixansys.log"));
    db_ = dir_.file("ixan_log.db");
    ixan::test::writeFile(dir_.file("registry"), "mdb_path=" + db_ + "\n");
}

// Always exports the single day 5 March 2007, with from equal to to, using the default export
// settings and a fixed dsn; the text the run prints goes to a local stream and is discarded.
ExportRunResult ExportDayTest::exportDay(const std::string& path, ExportProgress* progress,
                                         std::optional<CsvEncoding> encoding,
                                         const DbTimeouts& timeouts) {
    ExportRequest request;
    request.settings = defaultGlobalSettings(ConfigReader::Export);
    request.settings.dsn = "nodsn";
    request.from = {2007, 3, 5};
    request.to = {2007, 3, 5};
    request.path = path;
    request.csvEncoding = encoding;
    request.progress = progress;
    std::ostringstream out;
    return exportEvents(request, messages_, log_, out, timeouts);
}

// The schema comes from createEventDatabase first; then all rows go in within one transaction
// through one prepared statement reused for each row, so large inputs such as 65542 generated rows
// do not commit once per insert.
void createDatabaseWithRows(const std::string& path, const std::vector<EventRow>& rows) {
    if (!ixan::test::createEventDatabase(path)) {
        ADD_FAILURE() << "cannot create " << path;
        return;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path;
        // sqlite3_open can hand back a handle even when it fails, so it is closed on this path
        // too; sqlite3_close accepts a null handle.
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Z_servicelog VALUES (?,?,?,?,?,?,?,?)", -1, &insert,
                       nullptr);
    for (const EventRow& row : rows) {
        const std::string* values[] = {&row.IP,           &row.Datum,    &row.Tuername,
                                       &row.Ausloeser,    &row.Ereignis, &row.Benutzer,
                                       &row.Kartennummer, &row.Kartentyp};
        // Binds the eight texts to parameters 1 to 8 in table column order; SQLITE_TRANSIENT makes
        // SQLite copy each text, so the binding does not depend on the row's strings staying
        // alive.
        for (int i = 0; i < 8; ++i) {
            sqlite3_bind_text(insert, i + 1, values[i]->data(), static_cast<int>(values[i]->size()),
                              SQLITE_TRANSIENT);
        }
        // A refused insert fails the test and names the row's joined text, but the loop goes on,
        // so the remaining rows are still inserted.
        if (sqlite3_step(insert) != SQLITE_DONE) {
            ADD_FAILURE() << "insert refused: " << sqlite3_errmsg(db) << " for " << joinRow(row);
        }
        // Resetting returns the statement to its start so it can be stepped again with the next
        // row's bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Row i gets the time of day i seconds after midnight: i = 3661 gives 01:01:01. Hours wrap at 24,
// so after 86400 rows the times repeat while Person and card number (100000 + i) stay distinct. IP
// cycles over three addresses, door names over seven, readers over four.
std::vector<EventRow> generatedRows(std::size_t count, const std::string& day) {
    std::vector<EventRow> rows;
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each field is reduced modulo 24 or 60 and so has at most two digits, so HH:MM:SS with
        // its terminator fits the buffer.
        char time[16];
        std::snprintf(time, sizeof time, "%02zu:%02zu:%02zu", (i / 3600) % 24, (i / 60) % 60,
                      i % 60);
        rows.push_back({"192.168.10." + std::to_string(20 + i % 3), day + " " + time,
                        "Tür " + std::to_string(i % 7), "Leser " + std::to_string(i % 4),
                        "Zutritt gewährt", "Person " + std::to_string(i),
                        std::to_string(100000 + i), "Karte"});
    }
    return rows;
}

// Opens through the project's own connection layer rather than raw SQLite, so the writers get the
// same kind of ResultSet an export reads. On a failed open or query the test is failed and rows
// stays null, which is what callers check.
OpenedQuery queryDatabase(const std::string& path, const std::string& sql) {
    OpenedQuery opened;
    OpenResult connection = openConnection(embeddedDataSource(path));
    if (!connection.status.ok()) {
        ADD_FAILURE() << "cannot open " << path << ": " << connection.status.message();
        return opened;
    }
    // The connection is moved into the result before querying, so it outlives the rows the caller
    // reads.
    opened.connection = std::move(connection.connection);
    QueryResult result = opened.connection->query(sql);
    if (!result.status.ok()) {
        ADD_FAILURE() << "query refused: " << result.status.message();
        return opened;
    }
    opened.rows = std::move(result.rows);
    return opened;
}

// Rebuilds the CSV format by hand: the byte-order mark, then each of the eight fields in double
// quotes with inner quotes doubled and followed by a semicolon, the last field included, and a
// newline per row. Example: a door name with the word Pause in quotes comes out with the inner
// quotes doubled. Semicolons and newlines inside a field are kept as they are, inside the quotes.
std::string expectedCsv(const std::vector<EventRow>& rows) {
    std::string text = kUtf8Bom;
    for (const EventRow& row : rows) {
        for (const std::string* value :
             {&row.IP, &row.Datum, &row.Tuername, &row.Ausloeser, &row.Ereignis, &row.Benutzer,
              &row.Kartennummer, &row.Kartentyp}) {
            std::string field;
            for (char c : *value) {
                field += c == '"' ? std::string("\"\"") : std::string(1, c);
            }
            text += "\"" + field + "\";";
        }
        text += "\n";
    }
    return text;
}

std::vector<std::string> sheetTitles() {
    return {"Adresse IXAN", "Datum/Zeit", "Türname", "Auslöser",
            "Ereignis",     "Name",       "Merkmal", "Zugangsmodul"};
}

// The titles come first, in the same column order as the EventRow fields pushed for each row, so
// an empty rows gives a table of the title row alone.
std::vector<std::vector<std::string>> sheetTable(const std::vector<EventRow>& rows) {
    std::vector<std::vector<std::string>> table{sheetTitles()};
    for (const EventRow& r : rows) {
        table.push_back({r.IP, r.Datum, r.Tuername, r.Ausloeser, r.Ereignis, r.Benutzer,
                         r.Kartennummer, r.Kartentyp});
    }
    return table;
}

// Writes the expected table as JSON into scratch and lets the check script compare it with the
// workbook; exit code zero means agreement, and otherwise the script's output becomes the returned
// description.
std::string checkXlsWithXlrd(const std::string& xlsPath,
                             const std::vector<std::vector<std::string>>& table,
                             const ixan::test::TempDir& scratch) {
    std::string json = "{\"sheet\": \"Z_servicelog\", \"rows\": [";
    for (std::size_t r = 0; r < table.size(); ++r) {
        // Rows after the first are separated by a comma and a newline, keeping the JSON file
        // readable when a check fails.
        json += r ? ",\n[" : "[";
        for (std::size_t c = 0; c < table[r].size(); ++c) {
            if (c) {
                json += ", ";
            }
            // appendJsonString writes each cell as a quoted JSON string, so quotes, newlines and
            // non-ASCII text survive the transfer.
            ixan::test::appendJsonString(json, table[r][c]);
        }
        json += "]";
    }
    json += "]}";
    const std::string expected = scratch.file("expected.json");
    ixan::test::writeFile(expected, json);
    // The check is bounded to 120 seconds so a stuck interpreter cannot hang the test run.
    const ixan::test::ProcessResult run =
        ixan::test::runProcess(IXAN_PYTHON3, {IXAN_XLS_CHECK_SCRIPT, "workbook", xlsPath, expected},
                               {}, "", std::chrono::seconds(120));
    if (run.exitCode == 0) {
        return "";
    }
    return "xlrd check failed (exit " + std::to_string(run.exitCode) + "):\n" + run.out + run.err;
}

std::vector<std::vector<std::string>> readXlsWithXlrd(const std::string& xlsPath,
                                                      std::string& error) {
    // Cells separated by 0x1F, rows ended by 0x1E.
    const char* script =
        "import sys, xlrd\n"
        "book = xlrd.open_workbook(sys.argv[1], ragged_rows=True)\n"
        "sheet = book.sheet_by_index(0)\n"
        "out = sys.stdout.buffer\n"
        "out.write(('%s\\x1e' % book.sheet_names()).encode('utf-8'))\n"
        "for r in range(sheet.nrows):\n"
        "    out.write(('\\x1f'.join(str(c.value) for c in sheet.row(r)) + '\\x1e')"
        ".encode('utf-8'))\n";
    const ixan::test::ProcessResult run = ixan::test::runProcess(
        IXAN_PYTHON3, {"-c", script, xlsPath}, {}, "", std::chrono::seconds(120));
    // Any non-zero exit, including a file xlrd cannot parse, gives an empty result with the
    // interpreter's error text.
    if (run.exitCode != 0) {
        error = "xlrd cannot read " + xlsPath + ":\n" + run.err;
        return {};
    }
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    bool first = true;
    // Splits the output at each 0x1E record end; any text after the last one is ignored.
    for (std::size_t end; (end = run.out.find('\x1e', start)) != std::string::npos;
         start = end + 1) {
        const std::string line = run.out.substr(start, end - start);
        // The first record is the printed list of sheet names, so it must read exactly as a list
        // holding Z_servicelog alone; any other workbook fails the read.
        if (first) {
            first = false;
            if (line != "['Z_servicelog']") {
                error = "sheets: " + line;
                return {};
            }
            continue;
        }
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (std::size_t sep; (sep = line.find('\x1f', from)) != std::string::npos;
             from = sep + 1) {
            cells.push_back(line.substr(from, sep - from));
        }
        // The text after the last 0x1F is the final cell, so every row has at least one cell, even
        // if that cell is empty.
        cells.push_back(line.substr(from));
        rows.push_back(std::move(cells));
    }
    // error is cleared only on success, so a caller can reuse one string across several reads.
    error.clear();
    return rows;
}

std::vector<std::vector<std::string>> readXlsWithLibreOffice(const std::string& xlsPath,
                                                             const ixan::test::TempDir& scratch,
                                                             std::string& error) {
    const std::string outDir = scratch.file("lo-out");
    // soffice writes its result into this folder, which must exist before the call.
    std::filesystem::create_directories(outDir);
    const std::string profile = "file://" + scratch.file("lo-profile");
    // timeout ends soffice after 170 seconds and kills it 10 seconds later; the child-process
    // limit of 190 seconds lies above both. The private profile and a HOME inside scratch keep
    // user settings and other running instances out of the conversion.
    const ixan::test::ProcessResult run = ixan::test::runProcess(
        "/usr/bin/timeout",
        {"-k", "10", "170", IXAN_SOFFICE, "-env:UserInstallation=" + profile, "--headless",
         "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76", "--outdir",
         outDir, xlsPath},
        {{"HOME", scratch.path()}}, "", std::chrono::seconds(190));
    // soffice names its output after the input's stem, so events.xls becomes lo-out/events.csv; a
    // missing file counts as failure even when the exit code is zero.
    const std::string stem = std::filesystem::path(xlsPath).stem().string();
    const std::string csv = outDir + "/" + stem + ".csv";
    if (run.exitCode != 0 || !std::filesystem::exists(csv)) {
        error = "LibreOffice conversion failed (exit " + std::to_string(run.exitCode) + "):\n" +
                run.out + run.err;
        return {};
    }
    error.clear();
    return ixan::test::parseCommaSeparated(ixan::test::readFile(csv));
}

namespace {

// Each cell ends with 0x1F and each row with 0x1E. The vector starts with one open row and every
// 0x1E opens another, which leaves one empty row after the last terminator for pop_back to remove.
// Anything after the final 0x1E is dropped with it, so the input must end with 0x1E; empty text
// gives no rows.
std::vector<std::vector<std::string>> parseSeparatedRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    for (char c : text) {
        if (c == '\x1f') {
            rows.back().push_back(std::move(cell));
            cell.clear();
        } else if (c == '\x1e') {
            rows.emplace_back();
        } else {
            cell += c;
        }
    }
    rows.pop_back();
    return rows;
}

}  // namespace

// Rows for the python readers: cells ended by 0x1F, rows by 0x1E.
void appendExpectedRow(std::string& out, const std::vector<std::string>& cells) {
    // Every cell, the last one too, is followed by 0x1F, which is the layout parseSeparatedRows
    // and the check script read.
    for (const std::string& cell : cells) {
        out += cell;
        out += '\x1f';
    }
    out += '\x1e';
}

// Writes the table through appendExpectedRow into a scratch file and hands the comparison to the
// file-based overload.
std::string checkXlsxWithOpenpyxl(const std::string& xlsxPath,
                                  const std::vector<std::vector<std::string>>& table,
                                  const ixan::test::TempDir& scratch) {
    std::string rows;
    for (const auto& row : table) {
        appendExpectedRow(rows, row);
    }
    const std::string expected = scratch.file("expected-rows");
    ixan::test::writeFile(expected, rows);
    return checkXlsxWithOpenpyxl(xlsxPath, expected);
}

std::string checkXlsxWithOpenpyxl(const std::string& xlsxPath, const std::string& expectedRows) {
    // This check allows 500 seconds, more than the other checks, since this overload also serves
    // sheets too large to hold as a table.
    const ixan::test::ProcessResult run = ixan::test::runProcess(
        IXAN_PYTHON3, {IXAN_XLSX_CHECK_SCRIPT, "check", xlsxPath, expectedRows}, {}, "",
        std::chrono::seconds(500));
    if (run.exitCode == 0) {
        return "";
    }
    return "openpyxl check failed (exit " + std::to_string(run.exitCode) + "):\n" + run.out +
           run.err;
}

std::vector<std::vector<std::string>> readCellsWithLibreOffice(const std::string& path,
                                                               const std::string& csvFilter,
                                                               const ixan::test::TempDir& scratch,
                                                               std::string& error) {
    // Uses its own output folder, lo-cells, but the same profile as readXlsWithLibreOffice, so
    // both conversions share LibreOffice's one-time profile setup.
    const std::string outDir = scratch.file("lo-cells");
    std::filesystem::create_directories(outDir);
    const std::string profile = "file://" + scratch.file("lo-profile");
    // These arguments go to timeout: first its own kill delay and time limit, then soffice as the
    // program it runs.
    std::vector<std::string> args = {
        "-k",         "10",         "170", IXAN_SOFFICE, "-env:UserInstallation=" + profile,
        "--headless", "--norestore"};
    // The import filter is only passed for CSV input; a workbook is opened with LibreOffice's own
    // detection.
    if (!csvFilter.empty()) {
        args.push_back("--infilter=Text - txt - csv (StarCalc):" + csvFilter);
    }
    for (const char* arg : {"--convert-to", "xlsx", "--outdir"}) {
        args.emplace_back(arg);
    }
    args.push_back(outDir);
    args.push_back(path);
    const ixan::test::ProcessResult converted =
        ixan::test::runProcess("/usr/bin/timeout", args, {{"HOME", scratch.path()}}, "",
                               std::chrono::seconds(190));
    // The converted file carries the input's stem with an .xlsx extension; without it the
    // conversion counts as failed whatever the exit code.
    const std::string xlsx = outDir + "/" + std::filesystem::path(path).stem().string() + ".xlsx";
    if (converted.exitCode != 0 || !std::filesystem::exists(xlsx)) {
        error = "LibreOffice conversion failed (exit " + std::to_string(converted.exitCode) +
                "):\n" + converted.out + converted.err;
        return {};
    }
    // The script's cells mode prints every cell of the conversion as separated records, which
    // parseSeparatedRows turns back into rows.
    const ixan::test::ProcessResult read = ixan::test::runProcess(
        IXAN_PYTHON3, {IXAN_XLSX_CHECK_SCRIPT, "cells", xlsx}, {}, "", std::chrono::seconds(120));
    if (read.exitCode != 0) {
        error = "openpyxl cannot read the conversion:\n" + read.err;
        return {};
    }
    error.clear();
    return parseSeparatedRows(read.out);
}

// mounted_ records whether the mount succeeded; without the privilege to mount, the object stays
// an ordinary temporary folder, and tests check mounted() to skip.
SmallTmpfs::SmallTmpfs(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// MNT_DETACH unmounts lazily, so even a busy mount is released; this runs in the destructor body,
// before dir_ is destroyed and its folder removed.
SmallTmpfs::~SmallTmpfs() {
    if (mounted_) {
        ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
}

// A missing or unreadable folder sets ec instead of throwing, and the loop then sees no entries
// and returns an empty list.
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorting makes the listing independent of the order the directory returns, so it can be
    // compared with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The eight fields joined by |, used to name a row in failure messages.
std::string joinRow(const EventRow& r) {
    return r.IP + "|" + r.Datum + "|" + r.Tuername + "|" + r.Ausloeser + "|" + r.Ereignis + "|" +
           r.Benutzer + "|" + r.Kartennummer + "|" + r.Kartentyp;
}

}  // namespace ixan::exporttool::test
