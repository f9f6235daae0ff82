#pragma once
// Helpers for the workbook writer tests: sheets held in memory, scratch folders, the
// xlrd and LibreOffice readers, expected-data files.

#include <string>
#include <vector>

#include "export/xls/xls_writer.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {

// One worksheet held in memory: the title row and the data rows, all texts in UTF-8.
struct XlsSheet {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

// The sheet written row by row through XlsWorkbook.
XlsWriteResult writeXlsWorkbook(const std::string& path, const XlsSheet& sheet);

}  // namespace ixan

namespace ixan::test {

// Runs `command` with /bin/sh, its standard error in out.
ProcessResult runCommand(const std::string& command);

// The sheet as a reader should show it: the title row first, then the data rows.
std::vector<std::vector<std::string>> expectedTable(const XlsSheet& sheet);

// Checks `xlsPath` with xlrd against `name` and `table`; returns "" when they agree,
// otherwise what differs.
std::string checkWithXlrd(const std::string& xlsPath, const std::string& name,
                          const std::vector<std::vector<std::string>>& table,
                          const TempDir& scratch);

// One workbook and what a reader must find in it.
struct WorkbookCase {
    std::string path;
    std::string sheetName;
    std::vector<std::vector<std::string>> table;
};

// checkWithXlrd for several workbooks in one run of the checker; "" when all agree.
std::string checkManyWithXlrd(const std::vector<WorkbookCase>& cases, const TempDir& scratch);

// Checks that `path` is a compound file whose Workbook stream is the test pattern of
// `size` bytes (see patternByte).
std::string checkCompoundWithXlrd(const std::string& path, std::size_t size);
unsigned char patternByte(std::size_t i);

// Converts `xlsPath` to CSV (UTF-8) with LibreOffice in a private profile and reads it
// back as a table; `error` tells what went wrong when the conversion failed.
std::vector<std::vector<std::string>> readWithLibreOffice(const std::string& xlsPath,
                                                          const TempDir& scratch,
                                                          std::string& error);

// readWithLibreOffice for several workbooks in one run of LibreOffice: the tables in the
// order of the paths (empty for a file that was not converted, with a line in `error`).
std::vector<std::vector<std::vector<std::string>>> readManyWithLibreOffice(
    const std::vector<std::string>& xlsPaths, const TempDir& scratch, std::string& error);

// Compares tables cell by cell; rows of `actual` that are shorter than in `expected`
// count as ending in empty cells. Returns "" or the first differences.
std::string compareTables(const std::vector<std::vector<std::string>>& expected,
                          const std::vector<std::vector<std::string>>& actual);

}  // namespace ixan::test
