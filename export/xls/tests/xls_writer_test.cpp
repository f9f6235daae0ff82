/*
 * Tests writeXlsWorkbook by writing each sheet into a TempDir and reading it back with the xlrd
 * checker, against expectedTable or a sample's own expected table. The cases cover text cutting
 * and encoding, and sheet-name and size rules that must refuse a sheet without leaving any file.
 * They also cover sharing of repeated texts and string-table records that end at every kind of
 * position. Finally they cover what happens to an existing path: a file is replaced, while a
 * folder or a failed write leaves it as it was. Several tests list the scratch folder afterwards,
 * so they also show that no temporary file stays behind.
 */
#include "export/xls/xls_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "export/xls/tests/sample_sheets.h"
#include "export/xls/tests/xls_test_support.h"

namespace ixan {
namespace {

using test::checkWithXlrd;
using test::expectedTable;
using test::TempDir;

// The sample's expected table already holds the cut texts, so it is used instead of expectedTable;
// the message must count the cut cells while no row is dropped.
TEST(XlsWriter, EveryKindOfTextReadsBackWithXlrd) {
    TempDir scratch;
    const test::SampleSheet sample = test::mixedTextSheet();
    const std::string path = scratch.file("mixed.xls");

    const XlsWriteResult result = writeXlsWorkbook(path, sample.sheet);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.rowsNotWritten, 0u);
    EXPECT_NE(result.message.find(std::to_string(sample.cellsCut) + " texts cut to 32767"),
              std::string::npos)
        << result.message;
    EXPECT_EQ(checkWithXlrd(path, "Z_servicelog", sample.expected, scratch), "");
}

// Titles without data rows still give a readable sheet holding just the title row, and the message
// stays empty.
TEST(XlsWriter, TitleRowOnlyForNoRows) {
    TempDir scratch;
    const XlsSheet sheet{"Z_servicelog", test::kEventTitles, {}};
    const std::string path = scratch.file("empty.xls");

    const XlsWriteResult result = writeXlsWorkbook(path, sheet);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(checkWithXlrd(path, "Z_servicelog", expectedTable(sheet), scratch), "");
}

// With neither titles nor rows, the workbook must still be valid and show no rows at all.
TEST(XlsWriter, SheetWithoutAnyTextIsEmpty) {
    TempDir scratch;
    const XlsSheet sheet{"Z_servicelog", {}, {}};
    const std::string path = scratch.file("nothing.xls");

    ASSERT_TRUE(writeXlsWorkbook(path, sheet).ok);

    EXPECT_EQ(checkWithXlrd(path, "Z_servicelog", {}, scratch), "");
}

// Names at the limits of what is allowed: 31 characters, non-ASCII letters, a single letter, and
// an apostrophe inside the name. Each name gets its own TempDir, so expected.json starts fresh.
TEST(XlsWriter, SheetNamesExcelAccepts) {
    const char* const names[] = {"Z_servicelog", "Łódź €", "a", "1234567890123456789012345678901",
                                 "it's"};
    for (const char* name : names) {
        TempDir scratch;
        const XlsSheet sheet{name, {"Titel"}, {{"Wert"}}};
        const std::string path = scratch.file("named.xls");
        const XlsWriteResult result = writeXlsWorkbook(path, sheet);
        ASSERT_TRUE(result.ok) << name << ": " << result.message;
        EXPECT_EQ(checkWithXlrd(path, name, expectedTable(sheet), scratch), "") << name;
    }
}

// Each case must fail with a message naming the rule and the path, and must leave scratch empty,
// so the sheet has to be refused before any file is created.
TEST(XlsWriter, RefusesSheetsExcelCannotHold) {
    struct BadSheet {
        const char* label;
        XlsSheet sheet;
        const char* messagePart;
    };
    // The title row is row 1, so the 300-text row after {"1"} is row 3; 257 titles go one past the
    // 256-column limit; the control character is built with an explicit length of 4.
    const std::vector<BadSheet> cases = {
        {"empty name", {"", {"a"}, {}}, "empty"},
        {"32 characters", {std::string(32, 'x'), {"a"}, {}}, "longer than 31"},
        {"slash", {"a/b", {"a"}, {}}, "characters"},
        {"brackets", {"x[1]", {"a"}, {}}, "characters"},
        {"leading apostrophe", {"'Log", {"a"}, {}}, "apostrophe"},
        {"trailing apostrophe", {"Log'", {"a"}, {}}, "apostrophe"},
        {"control character", {std::string("Log\x03", 4), {"a"}, {}}, "control character"},
        {"too many titles",
         {"Z_servicelog", std::vector<std::string>(257, "t"), {}},
         "256 columns"},
        {"too many texts in a row",
         {"Z_servicelog", {"a"}, {{"1"}, std::vector<std::string>(300, "v")}},
         "row 3 holds 300 texts"},
    };
    for (const BadSheet& c : cases) {
        TempDir scratch;
        const std::string path = scratch.file("bad.xls");
        const XlsWriteResult result = writeXlsWorkbook(path, c.sheet);
        EXPECT_FALSE(result.ok) << c.label;
        EXPECT_NE(result.message.find(c.messagePart), std::string::npos)
            << c.label << ": " << result.message;
        EXPECT_NE(result.message.find(path), std::string::npos)
            << c.label << ": " << result.message;
        EXPECT_TRUE(scratch.entries().empty()) << c.label;
    }
}

TEST(XlsWriter, RepeatedTextsAreStoredOnce) {
    TempDir scratch;
    XlsSheet sheet{"Z_servicelog", {"Türname"}, {}};
    const std::string door = "Haupteingang Süd " + test::digits(5000);
    for (int i = 0; i < 2000; ++i) {
        sheet.rows.push_back({door});
    }
    const std::string path = scratch.file("repeated.xls");

    ASSERT_TRUE(writeXlsWorkbook(path, sheet).ok);

    // 2000 copies would take 10 MB; one copy and 2000 small cell records take far less.
    EXPECT_LT(std::filesystem::file_size(path), 100'000u);
    EXPECT_EQ(checkWithXlrd(path, "Z_servicelog", expectedTable(sheet), scratch), "");
}

TEST(XlsWriter, ManyDistinctTextsContinueTheStringTable) {
    TempDir scratch;
    XlsSheet sheet{"Z_servicelog", test::kEventTitles, {}};
    // Lengths and character widths vary so that record ends fall at every kind of place:
    // between strings, inside 8-bit and inside 16-bit text.
    std::size_t n = 0;
    for (int r = 0; r < 3000; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 8; ++c, ++n) {
            // Lengths run from 0 to 300 bytes: n = 1 gives 37, and n = 9 gives 333 % 301 = 32.
            // Texts with n % 3 == 0 carry Ł and are padded with €, both above U+00FF, while ä, a
            // and x are not. Padding stops once the byte size reaches the length, so a text can go
            // past it.
            const std::size_t length = (n * 37) % 301;
            std::string text = std::to_string(n) + (n % 3 == 0 ? " Ł" : n % 3 == 1 ? " ä" : " a");
            while (text.size() < length) {
                text += n % 3 == 0 ? "€" : "x";
            }
            row.push_back(std::move(text));
        }
        sheet.rows.push_back(std::move(row));
    }
    const std::string path = scratch.file("distinct.xls");

    const XlsWriteResult result = writeXlsWorkbook(path, sheet);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(checkWithXlrd(path, "Z_servicelog", expectedTable(sheet), scratch), "");
}

// The first title fills the first string table record up to `room` bytes before its end;
// the next string must then start in a CONTINUE record or be split there correctly.
TEST(XlsWriter, StringStartingAtEveryOffsetBeforeARecordEnd) {
    // 8224 is the largest data part a BIFF8 record may hold; with room = 0, the filler has 8224 -
    // 8 - 3 = 8213 characters.
    constexpr std::size_t kRecordData = 8224;
    constexpr std::size_t kCounts = 8;  // total and unique string counts
    constexpr std::size_t kHeader = 3;
    for (const bool wide : {false, true}) {
        for (std::size_t room = 0; room <= 7; ++room) {
            TempDir scratch;
            const std::string filler(kRecordData - kCounts - kHeader - room, 'f');
            std::string next;
            // The next string has 5000 characters: Ł and € alternating when wide, ä and b
            // otherwise. Starting so close to the record end, it always runs past it.
            for (int i = 0; i < 5000; ++i) {
                next += wide ? (i % 2 ? "Ł" : "€") : (i % 2 ? "ä" : "b");
            }
            const XlsSheet sheet{"Z_servicelog", {filler, next, "Ende"}, {{"Ende", next}}};
            const std::string path = scratch.file("offset.xls");
            ASSERT_TRUE(writeXlsWorkbook(path, sheet).ok);
            EXPECT_EQ(checkWithXlrd(path, "Z_servicelog", expectedTable(sheet), scratch), "")
                << (wide ? "16-bit" : "8-bit") << " string with " << room << " bytes left";
        }
    }
}

// UTF-16 surrogate pairs never split across string table records, at any place a
// record ends: every case passes the record grammar and string checks and reads back.
TEST(XlsWriter, NonBmpTextAtEveryStringTableBoundaryPosition) {
    // surrogateBoundarySheets supplies the sheets and their labels; each is written to its own
    // case-i.xls, so one checker run can report the cases apart.
    TempDir scratch;
    std::vector<test::WorkbookCase> cases;
    const std::vector<test::BoundarySheet> sheets = test::surrogateBoundarySheets();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string path = scratch.file("case-" + std::to_string(i) + ".xls");
        const XlsWriteResult result = writeXlsWorkbook(path, sheets[i].sheet);
        ASSERT_TRUE(result.ok) << sheets[i].label << ": " << result.message;
        cases.push_back({path, "Z_servicelog", expectedTable(sheets[i].sheet)});
    }
    // One run of the checker for all; a failing case is named by its file.
    const std::string problems = test::checkManyWithXlrd(cases, scratch);
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // A case counts as failed when the checker's output mentions its file name followed by a
        // colon.
        EXPECT_EQ(problems.find("case-" + std::to_string(i) + ".xls:"), std::string::npos)
            << sheets[i].label;
    }
    EXPECT_EQ(problems, "");
}

// A file that is not a workbook sits at the path beforehand and must be replaced by a readable
// workbook.
TEST(XlsWriter, ExistingFileIsReplaced) {
    TempDir scratch;
    const std::string path = scratch.file("export.xls");
    test::writeFile(path, "old content that is not a workbook");
    const XlsSheet sheet = test::eventSheet(100);

    const XlsWriteResult result = writeXlsWorkbook(path, sheet);

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(checkWithXlrd(path, "Z_servicelog", expectedTable(sheet), scratch), "");
    // Only the workbook and the checker's own file: no temporary file is left.
    EXPECT_EQ(scratch.entries(), (std::vector<std::string>{"expected.json", "export.xls"}));
}

// The message must name the path and the missing folder exactly, and the folder must not be
// created.
TEST(XlsWriter, MissingFolderFailsAndCreatesNothing) {
    TempDir scratch;
    const std::string path = scratch.file("no-such-folder/export.xls");

    const XlsWriteResult result = writeXlsWorkbook(path, test::eventSheet(3));

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "cannot write '" + path + "': the folder '" +
                                  scratch.file("no-such-folder") + "' does not exist");
    EXPECT_TRUE(scratch.entries().empty());
}

// A folder with a file inside occupies the path; the write must fail without removing or changing
// either of them.
TEST(XlsWriter, FolderInTheWayFailsAndIsLeftAsItWas) {
    TempDir scratch;
    const std::string path = scratch.file("export.xls");
    std::filesystem::create_directory(path);
    test::writeFile(path + "/inside", "keep");

    const XlsWriteResult result = writeXlsWorkbook(path, test::eventSheet(3));

    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("cannot write '" + path + "'"), std::string::npos)
        << result.message;
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"export.xls"});
    EXPECT_EQ(test::readFile(path + "/inside"), "keep");
}

// A write that fails half way (here: the file size limit) leaves the old file and no
// temporary file. Runs in a child process so the limit stays there.
TEST(XlsWriter, FailedWriteKeepsTheOldFile) {
    TempDir scratch;
    const std::string path = scratch.file("export.xls");
    test::writeFile(path, "old export");
    const XlsSheet sheet = test::eventSheet(5000);

    // Only the child gets the file size limit, so the parent can still check the file afterwards;
    // the child reports its outcome through its exit status.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without ignoring SIGXFSZ, writing past the limit would kill the child; with the signal
        // ignored, the write fails with an error that the writer must report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Sets 64 * 1024 = 65536 bytes as both the soft and the hard limit, which the 5000-row
        // sheet is meant to exceed.
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const XlsWriteResult result = writeXlsWorkbook(path, sheet);
        // The message must begin with cannot write and the quoted path; _exit leaves without
        // running the inherited exit handlers or flushing the inherited output buffers.
        const bool reported =
            !result.ok && result.message.find("cannot write '" + path + "': ") == 0;
        ::_exit(reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 means the child saw the failure reported; the old content and a folder holding
    // only export.xls then show that nothing was left half written.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failure not reported";
    EXPECT_EQ(test::readFile(path), "old export");
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"export.xls"});
}

}  // namespace
}  // namespace ixan
