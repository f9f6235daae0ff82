#pragma once
// Helpers for the export tests: recorded messages, embedded event databases with given
// rows, and the independent readers of the written files (python3-xlrd, LibreOffice).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/config.h"
#include "events/dataaccess/connection.h"
#include "events/event_row.h"
#include "export/export_messages.h"
#include "export/export_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool::test {

class RecordingMessages final : public ExportMessages {
  public:
    void show(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// An embedded event database at db_ (not yet made), named by a settings store of the
// test's own, and the export run of one day, 5 March 2007, with the configuration's
// defaults; the activity log goes to the test's folder.
class ExportDayTest : public ::testing::Test {
  protected:
    void SetUp() override;

    ExportRunResult exportDay(const std::string& path, ExportProgress* progress = nullptr,
                              std::optional<CsvEncoding> encoding = std::nullopt,
                              const DbTimeouts& timeouts = {});

    ixan::test::TempDir dir_;
    ixan::test::ScopedEnv registry_{"IXAN_REGISTRY", dir_.file("registry")};
    std::string db_;
    ActivityLog log_;
    RecordingMessages messages_;
};

// A database file from the shipped schema holding rows, in this order. Fails the test
// (ADD_FAILURE) when it cannot be made.
void createDatabaseWithRows(const std::string& path, const std::vector<EventRow>& rows);

// count rows with distinct texts, Datum on the given day (YYYY-MM-DD) with the time
// counting up in seconds.
std::vector<EventRow> generatedRows(std::size_t count, const std::string& day = "2007-03-05");

// The embedded database opened and queried; keeps the connection alive with the rows
// (the rows go first, being declared last).
struct OpenedQuery {
    std::unique_ptr<Connection> connection;
    std::unique_ptr<ResultSet> rows;
};
OpenedQuery queryDatabase(const std::string& path,
                          const std::string& sql = "SELECT * FROM Z_servicelog ORDER BY rowid");

inline constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// The CSV text the export writes for rows in its default encoding (UTF-8 with a
// byte-order mark), built independently of the writer. REQUIRES: no text of rows looks
// like a formula (those get an apostrophe; see the CSV format tests).
std::string expectedCsv(const std::vector<EventRow>& rows);

// The eight spreadsheet column titles.
std::vector<std::string> sheetTitles();

// Title row then one row per event.
std::vector<std::vector<std::string>> sheetTable(const std::vector<EventRow>& rows);

// "" when xlrd reads exactly one sheet Z_servicelog holding table (every cell a text
// cell); otherwise what differs.
std::string checkXlsWithXlrd(const std::string& xlsPath,
                             const std::vector<std::vector<std::string>>& table,
                             const ixan::test::TempDir& scratch);

// Every row of the only sheet as xlrd reads it (cells as text); error says what failed.
std::vector<std::vector<std::string>> readXlsWithXlrd(const std::string& xlsPath,
                                                      std::string& error);

// The first sheet converted to CSV by LibreOffice (private profile, bounded in time)
// and parsed; error says what failed.
std::vector<std::vector<std::string>> readXlsWithLibreOffice(const std::string& xlsPath,
                                                             const ixan::test::TempDir& scratch,
                                                             std::string& error);

// "" when openpyxl reads exactly one sheet Z_servicelog holding table, every cell a
// text (escapes _xHHHH_ decoded as Excel does); otherwise what differs.
std::string checkXlsxWithOpenpyxl(const std::string& xlsxPath,
                                  const std::vector<std::vector<std::string>>& table,
                                  const ixan::test::TempDir& scratch);

// The same against a file of expected rows, each appended with appendExpectedRow (for
// sheets too large to hold as a table).
std::string checkXlsxWithOpenpyxl(const std::string& xlsxPath, const std::string& expectedRows);
void appendExpectedRow(std::string& out, const std::vector<std::string>& cells);

// The first sheet of a workbook or the rows of a CSV file, as LibreOffice shows them:
// converted to .xlsx by LibreOffice and read back with openpyxl, every cell as
// "<type>:<value>" (type s for text, n for number, f for formula, b, d, e). csvFilter:
// LibreOffice's import options for a CSV file (separator, quote, character set ...).
std::vector<std::vector<std::string>> readCellsWithLibreOffice(const std::string& path,
                                                               const std::string& csvFilter,
                                                               const ixan::test::TempDir& scratch,
                                                               std::string& error);

// A tmpfs of `bytes` mounted on a fresh folder for the life of the object, to fill up.
// mounted() is false where the process may not mount (tests then skip).
class SmallTmpfs {
  public:
    explicit SmallTmpfs(std::size_t bytes);
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    ~SmallTmpfs();
    bool mounted() const { return mounted_; }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string folder() const { return dir_.path(); }

  private:
    ixan::test::TempDir dir_;
    bool mounted_ = false;
};

// Entries of a folder, sorted.
std::vector<std::string> folderEntries(const std::string& folder);

// "IP|Datum|...|Kartentyp"
std::string joinRow(const EventRow& row);

}  // namespace ixan::exporttool::test
