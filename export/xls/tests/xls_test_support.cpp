/*
 * Writes a sheet through XlsWorkbook and checks the result with outside programs. The expected
 * tables are written as JSON into a TempDir and handed, with the workbook paths, to
 * IXAN_XLS_CHECK_SCRIPT; or the workbooks are converted to CSV by LibreOffice and parsed back.
 * Every outside program runs through runCommand, which merges standard error into the captured
 * output, so a failure message carries the tool's own text. Paths are single-quoted for the shell
 * by quoteForShell, and compareTables turns two tables into a short report of their differences.
 */
#include "export/xls/tests/xls_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/tests/text_formats.h"

namespace ixan {

// The rows are passed in sheet order after the title row given to the constructor; the result is
// exactly what write returns.
XlsWriteResult writeXlsWorkbook(const std::string& path, const XlsSheet& sheet) {
    XlsWorkbook workbook(sheet.name, sheet.columns);
    for (const std::vector<std::string>& row : sheet.rows) {
        workbook.addRow(row);
    }
    return workbook.write(path);
}

}  // namespace ixan

namespace ixan::test {
namespace {

// The shell takes single-quoted text literally, but an apostrophe cannot appear inside such
// quotes, so each one closes the quote, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string quoteForShell(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Keeps report lines short: a text of up to 60 bytes stays as it is, while a 100-byte text becomes
// its first 60 bytes followed by ...(100 bytes).
std::string shorten(const std::string& text) {
    return text.size() <= 60
               ? text
               : text.substr(0, 60) + "...(" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

ProcessResult runCommand(const std::string& command) {
    // No time limit of its own, as with popen before: ctest bounds the test.
    return runProcess("/bin/sh", {"-c", command + " 2>&1"}, {}, {}, std::chrono::hours(1));
}

std::vector<std::vector<std::string>> expectedTable(const XlsSheet& sheet) {
    std::vector<std::vector<std::string>> table;
    table.reserve(1 + sheet.rows.size());
    table.push_back(sheet.columns);
    table.insert(table.end(), sheet.rows.begin(), sheet.rows.end());
    return table;
}

std::string checkWithXlrd(const std::string& xlsPath, const std::string& name,
                          const std::vector<std::vector<std::string>>& table,
                          const TempDir& scratch) {
    return checkManyWithXlrd({WorkbookCase{xlsPath, name, table}}, scratch);
}

// Writes one JSON file per case, holding the sheet name and the rows, then passes every path and
// expected-file pair to the checker in a single call, so the interpreter starts only once.
std::string checkManyWithXlrd(const std::vector<WorkbookCase>& cases, const TempDir& scratch) {
    std::string arguments;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string json = "{\"sheet\": ";
        appendJsonString(json, cases[i].sheetName);
        json += ", \"rows\": [";
        const auto& table = cases[i].table;
        for (std::size_t r = 0; r < table.size(); ++r) {
            // Each row begins on its own line, so rows [a] and [b] become "rows":
            // [\n["a"],\n["b"]].
            json += r == 0 ? "\n[" : ",\n[";
            for (std::size_t c = 0; c < table[r].size(); ++c) {
                if (c > 0) {
                    json += ", ";
                }
                appendJsonString(json, table[r][c]);
            }
            json += ']';
        }
        json += "]}\n";
        // A single case always uses expected.json, which tests that list the scratch folder rely
        // on; several cases get expected-0.json, expected-1.json and so on, so their files do not
        // overwrite each other.
        const std::string expectedPath = scratch.file(
            cases.size() == 1 ? "expected.json" : "expected-" + std::to_string(i) + ".json");
        writeFile(expectedPath, json);
        arguments += " " + quoteForShell(cases[i].path) + " " + quoteForShell(expectedPath);
    }
    const ProcessResult run =
        runCommand(std::string(IXAN_PYTHON3) + " " + quoteForShell(IXAN_XLS_CHECK_SCRIPT) +
                   " workbook" + arguments);
    // Success rests only on the checker's exit code; on failure, its merged output becomes the
    // message.
    return run.exitCode == 0 ? std::string() : "xlrd check failed: " + run.out;
}

// The expected byte at any position follows from the position alone: i = 2 gives 262 & 0xFF = 6.
// The i >> 11 term shifts the sequence every 2048 bytes, so i = 2048 gives 1 where i = 0 gives 0.
unsigned char patternByte(std::size_t i) {
    return static_cast<unsigned char>((i * 131 + (i >> 11)) & 0xFF);
}

std::string checkCompoundWithXlrd(const std::string& path, std::size_t size) {
    const ProcessResult run =
        runCommand(std::string(IXAN_PYTHON3) + " " + quoteForShell(IXAN_XLS_CHECK_SCRIPT) +
                   " compound " + quoteForShell(path) + " " + std::to_string(size));
    return run.exitCode == 0 ? std::string() : "xlrd check failed: " + run.out;
}

std::vector<std::vector<std::string>> readWithLibreOffice(const std::string& xlsPath,
                                                          const TempDir& scratch,
                                                          std::string& error) {
    // Uses the batch path with one file; that path returns one table per input, which is empty
    // when the conversion failed.
    auto tables = readManyWithLibreOffice({xlsPath}, scratch, error);
    return tables.empty() ? std::vector<std::vector<std::string>>{} : tables.front();
}

std::vector<std::vector<std::vector<std::string>>> readManyWithLibreOffice(
    const std::vector<std::string>& xlsPaths, const TempDir& scratch, std::string& error) {
    // LibreOffice names each CSV after the input's stem, so /x/export.xls becomes csv/export.csv.
    const std::string outDir = scratch.file("csv");
    std::filesystem::create_directories(outDir);
    // All files go to one soffice run. timeout 300 stops it after 300 seconds, and the lo-profile
    // folder in scratch keeps it apart from any other LibreOffice user profile.
    std::string files;
    for (const std::string& path : xlsPaths) {
        files += " " + quoteForShell(path);
    }
    // Comma-separated, double quotes, UTF-8 (76), from line 1.
    const ProcessResult run =
        runCommand("timeout 300 " + std::string(IXAN_SOFFICE) + " -env:UserInstallation=file://" +
                   scratch.file("lo-profile") + " --headless --norestore --convert-to " +
                   quoteForShell("csv:Text - txt - csv (StarCalc):44,34,76,1") + " --outdir " +
                   quoteForShell(outDir) + files);
    std::vector<std::vector<std::vector<std::string>>> tables;
    for (const std::string& path : xlsPaths) {
        const std::string stem = std::filesystem::path(path).stem().string();
        const std::string csvPath = outDir + "/" + stem + ".csv";
        // A nonzero exit marks every file as not converted, each with the same exit code and
        // output, while a missing CSV marks just that file. The empty table keeps the results
        // aligned with xlsPaths.
        if (run.exitCode != 0 || !std::filesystem::exists(csvPath)) {
            error += "LibreOffice did not convert " + path + " (exit " +
                     std::to_string(run.exitCode) + "): " + run.out + "\n";
            tables.emplace_back();
            continue;
        }
        tables.push_back(parseCommaSeparated(readFile(csvPath)));
    }
    return tables;
}

// Notes a row-count difference once, compares only the rows both tables have, and stops at 20
// differences. Missing cells count as empty on either side: expected [a, b] against actual [a]
// reports cell (r, 1): expected 'b', actual ''. Expected [a] against actual [a, ""] reports
// nothing.
std::string compareTables(const std::vector<std::vector<std::string>>& expected,
                          const std::vector<std::vector<std::string>>& actual) {
    std::ostringstream report;
    int differences = 0;
    if (expected.size() != actual.size()) {
        report << "rows: expected " << expected.size() << ", actual " << actual.size() << "\n";
        ++differences;
    }
    for (std::size_t r = 0; r < std::min(expected.size(), actual.size()) && differences < 20; ++r) {
        const auto& want = expected[r];
        const auto& got = actual[r];
        for (std::size_t c = 0; c < std::max(want.size(), got.size()) && differences < 20; ++c) {
            const std::string wantCell = c < want.size() ? want[c] : std::string();
            const std::string gotCell = c < got.size() ? got[c] : std::string();
            if (wantCell != gotCell) {
                report << "cell (" << r << ", " << c << "): expected '" << shorten(wantCell)
                       << "', actual '" << shorten(gotCell) << "'\n";
                ++differences;
            }
        }
    }
    return report.str();
}

}  // namespace ixan::test
