// LibreOffice as a second, independent reader. Each conversion starts LibreOffice, so
// the cases are few and broad.
#include <gtest/gtest.h>

#include "export/xls/tests/sample_sheets.h"
#include "export/xls/tests/xls_test_support.h"
#include "export/xls/xls_writer.h"

namespace ixan {
namespace {

using test::compareTables;
using test::expectedTable;
using test::TempDir;

void expectLibreOfficeShows(const std::string& path,
                            const std::vector<std::vector<std::string>>& expected,
                            const TempDir& scratch) {
    std::string error;
    const auto table = test::readWithLibreOffice(path, scratch, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(compareTables(expected, table), "");
}

TEST(XlsWriterLibreOffice, EveryKindOfText) {
    TempDir scratch;
    const test::SampleSheet sample = test::mixedTextSheet();
    const std::string path = scratch.file("mixed.xls");
    ASSERT_TRUE(writeXlsWorkbook(path, sample.sheet).ok);
    expectLibreOfficeShows(path, sample.expected, scratch);
}

// The smallest workbook: its stream is padded to the mini stream cutoff.
TEST(XlsWriterLibreOffice, TitleRowOnly) {
    TempDir scratch;
    const XlsSheet sheet{"Z_servicelog", test::kEventTitles, {}};
    const std::string path = scratch.file("empty.xls");
    ASSERT_TRUE(writeXlsWorkbook(path, sheet).ok);
    expectLibreOfficeShows(path, expectedTable(sheet), scratch);
}

// Text beyond the Basic Multilingual Plane at every place a string table record can
// end, all converted in one run of LibreOffice.
TEST(XlsWriterLibreOffice, NonBmpTextAtEveryStringTableBoundaryPosition) {
    TempDir scratch;
    const std::vector<test::BoundarySheet> sheets = test::surrogateBoundarySheets();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        paths.push_back(scratch.file("case-" + std::to_string(i) + ".xls"));
        ASSERT_TRUE(writeXlsWorkbook(paths.back(), sheets[i].sheet).ok) << sheets[i].label;
    }
    std::string error;
    const auto tables = test::readManyWithLibreOffice(paths, scratch, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(tables.size(), sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        EXPECT_EQ(compareTables(expectedTable(sheets[i].sheet), tables[i]), "") << sheets[i].label;
    }
}

// The largest sheet; its compound file needs DIFAT sectors.
TEST(XlsWriterLibreOffice, FullSheetOf65535Rows) {
    TempDir scratch;
    const XlsSheet sheet = test::eventSheet(kXlsMaxDataRows);
    const std::string path = scratch.file("full.xls");
    ASSERT_TRUE(writeXlsWorkbook(path, sheet).ok);
    expectLibreOfficeShows(path, expectedTable(sheet), scratch);
}

}  // namespace
}  // namespace ixan
