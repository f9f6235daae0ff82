/*
 * Tests the activity log and its helpers. It covers two-digit padding, the stamp built from a
 * std::tm, one stamped line appended per call to a file created at 0660 less the umask, quiet loss
 * of lines at paths that cannot be written, and a switch to a new path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "common/activity_log.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

TEST(PadNumber, PutsAZeroBeforeNumbersBelowTen) {
    // Only numbers below ten gain a leading zero. -3 is below ten too, so it becomes 0-3, while
    // 2007 keeps its four digits.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {59, "59"}, {2007, "2007"}, {-3, "0-3"},
    };
    for (const auto& [n, want] : cases) {
        EXPECT_EQ(padNumber(n), want) << "number " << n;
    }
}

TEST(FormatLogStamp, IsYearMonthDayHourMinuteSecond) {
    std::tm t{};
    t.tm_year = 2007 - 1900;
    // tm_mon counts from zero, so 1 is printed as month 02.
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    EXPECT_EQ(formatLogStamp(t), "2007-02-03 07:05:09");
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 0;
    EXPECT_EQ(formatLogStamp(t), "2007-02-03 00:00:00");
}

TEST(ActivityLog, AppendsOneStampedLinePerCall) {
    test::TempDir dir;
    const std::string log = dir.file("ixansys.log");
    const ActivityLog activity(log);
    activity.append("processing node: 10.0.0.5");
    // An empty message still gives a line: the stamp, one blank and the line end.
    activity.append("");
    // An embedded line end is written as it stands, so the regex expects one stamp followed by
    // text over two lines.
    activity.append("two\nlines");
    const std::string text = test::readFile(log);
    const std::regex want(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d processing node: 10\\.0\\.0\\.5\n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \n"
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d two\nlines\n");
    EXPECT_TRUE(std::regex_match(text, want)) << text;

    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(
        st.st_mode & 0777, 0660u & ~[] {
            // The umask can only be read by setting it, so the lambda sets 0, keeps the old mask
            // and restores it at once.
            const mode_t m = ::umask(0);
            ::umask(m);
            return m;
        }());
}

TEST(ActivityLog, BadLocationsLoseTheLineQuietly) {
    test::TempDir dir;
    // These are a path in a missing folder, a folder and the empty text; none of them may end up
    // as a regular file.
    for (const std::string& path :
         {dir.file("no/such/folder/ixansys.log"), dir.path(), std::string()}) {
        const ActivityLog activity(path);
        activity.append("lost");  // must neither throw nor crash
        EXPECT_FALSE(std::filesystem::is_regular_file(path)) << path;
    }
    const ActivityLog none;
    none.append("lost");
}

TEST(ActivityLog, FollowsANewPath) {
    test::TempDir dir;
    ActivityLog activity(dir.file("old.log"));
    activity.append("before");
    activity.setPath(dir.file("new.log"));
    activity.append("after");
    const std::string before = test::readFile(dir.file("old.log"));
    const std::string after = test::readFile(dir.file("new.log"));
    EXPECT_NE(before.find("before"), std::string::npos) << before;
    EXPECT_EQ(before.find("after"), std::string::npos) << before;
    EXPECT_NE(after.find("after"), std::string::npos) << after;
    EXPECT_EQ(activity.path(), dir.file("new.log"));
}

}  // namespace
}  // namespace ixan
