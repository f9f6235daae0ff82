// The unit text read back by systemd's own parser: odd program paths must name the
// program exactly, and the sandbox must keep its exposure score.

#include "service/unit_file.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "service/tests/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;

// Tests that need this program check analyzeAvailable() and skip, or partly skip, when it is
// missing.
const char* const kAnalyze = "/usr/bin/systemd-analyze";

// Adds the given arguments after the program and runs it in the test folder, allowing up to 60 s.
test::ProcessResult runAnalyze(const test::TempDir& dir, const std::vector<std::string>& args) {
    test::ChildOptions o;
    o.argv = {kAnalyze};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    return test::runToEnd(o, dir, 60s);
}

bool analyzeAvailable() {
    return ::access(kAnalyze, X_OK) == 0;
}

// Finds the setting through the line end before it, so a setting such as ExecStartPre= is never
// taken for it, and returns the line without its line end. It returns empty when the setting is
// absent, and when no line end follows, substr runs to the end of the text.
std::string execStartLine(const std::string& unit) {
    const auto at = unit.find("\nExecStart=");
    return at == std::string::npos ? "" : unit.substr(at + 1, unit.find('\n', at + 1) - at - 1);
}

TEST(UnitFileTest, ExecStartNamesAnyProgramPathExactly) {
    struct Case {
        const char* name;
        std::string folder;     // below the test folder
        std::string execStart;  // with @ standing for the test folder
    };
    // The expected lines follow execStartValue: '%' is doubled, '$' adds the ':' prefix that stops
    // variable expansion, and blanks or ';' need double quotes. A quote, a backslash or a control
    // character sends the path through /bin/sh -c as $0, with control bytes written as \xNN.
    const Case cases[] = {
        {"plain", "sbin", "ExecStart=@/sbin/pollwerk"},
        {"blank", "IXAN Pollwerk", "ExecStart=\"@/IXAN Pollwerk/pollwerk\""},
        {"percent", "100%", "ExecStart=@/100%%/pollwerk"},
        {"dollar and variable", "a$b${HOME}", "ExecStart=:@/a$b${HOME}/pollwerk"},
        {"lone dollar", "$", "ExecStart=:@/$/pollwerk"},
        {"semicolon", "a;b", "ExecStart=\"@/a;b/pollwerk\""},
        {"umlaut", "Türen", "ExecStart=@/Türen/pollwerk"},
        {"leading dash", "-x", "ExecStart=@/-x/pollwerk"},
        // systemd refuses these as a program name: started through the shell.
        {"double quote", "a\"b", "ExecStart=:/bin/sh -c \"exec \\\"$0\\\"\" \"@/a\\\"b/pollwerk\""},
        {"single quote", "a'b", "ExecStart=:/bin/sh -c \"exec \\\"$0\\\"\" \"@/a'b/pollwerk\""},
        {"backslash", "a\\b", "ExecStart=:/bin/sh -c \"exec \\\"$0\\\"\" \"@/a\\\\b/pollwerk\""},
        {"line end", "a\nExecStartPre=x",
         "ExecStart=:/bin/sh -c \"exec \\\"$0\\\"\" \"@/a\\x0aExecStartPre=x/pollwerk\""},
        {"tab and percent", "a\t%",
         "ExecStart=:/bin/sh -c \"exec \\\"$0\\\"\" \"@/a\\x09%%/pollwerk\""},
    };
    // All cases share one folder. Each case gets its own subfolder holding a copy of /bin/true, so
    // the program path names a real executable file.
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.path() + "/" + c.folder;
        std::filesystem::create_directories(folder);
        const std::string program = folder + "/pollwerk";
        std::filesystem::copy_file("/bin/true", program,
                                   std::filesystem::copy_options::overwrite_existing);
        ServiceRegistration r;
        r.programPath = program;
        const std::string unit = unitFileText(r);

        std::string want = c.execStart;
        // '@' marks where the test folder's path goes, because that path is known only at run
        // time.
        want.replace(want.find('@'), 1, dir.path());
        EXPECT_EQ(execStartLine(unit), want) << "program path: " << program;
        const std::string plainUnit = unitFileText(ServiceRegistration{});
        // Comparing line counts with a unit that has no program path proves that a line end in the
        // path was escaped, not copied.
        EXPECT_EQ(std::count(unit.begin(), unit.end(), '\n'),
                  std::count(plainUnit.begin(), plainUnit.end(), '\n'))
            << "a line end in the path must not add a line to the unit";

        // Without systemd-analyze, each case still checks the text and only the read-back is
        // skipped.
        if (!analyzeAvailable()) {
            continue;
        }
        const std::string unitPath = dir.file("IXAN.service");
        test::writeFile(unitPath, unit);
        const test::ProcessResult run = runAnalyze(dir, {"verify", "--man=no", unitPath});
        EXPECT_EQ(run.exitCode, 0)
            << "systemd-analyze verify refused the unit for " << program << "\n"
            << run.err << "\nunit:\n"
            << unit;
    }
    // The skip is reported only after the loop, so every case's text checks run first.
    if (!analyzeAvailable()) {
        GTEST_SKIP() << kAnalyze
                     << " is not installed: the unit texts were not read back by systemd";
    }
}

// Each expected list starts with the two standard folders, then the database's folder, then the
// log's, without repeats. /var/log/ixansys.log adds /var/log because its folder is not
// /var/log/ixan.
TEST(UnitFileTest, WritableFoldersFollowTheConfiguration) {
    struct Case {
        const char* name;
        std::string database;
        std::string log;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"standard places",
         "/var/lib/ixan/ixan_log.db",
         "/var/log/ixan/ixansys.log",
         {"/var/lib/ixan", "/var/log/ixan"}},
        {"log beside the old default",
         "/var/lib/ixan/ixan_log.db",
         "/var/log/ixansys.log",
         {"/var/lib/ixan", "/var/log/ixan", "/var/log"}},
        {"both elsewhere",
         "/srv/ixan/db/events.db",
         "/srv/ixan/log/a.log",
         {"/var/lib/ixan", "/var/log/ixan", "/srv/ixan/db", "/srv/ixan/log"}},
        {"same folder twice",
         "/srv/x/a.db",
         "/srv/x/a.log",
         {"/var/lib/ixan", "/var/log/ixan", "/srv/x"}},
        {"relative and empty add nothing", "ixan.db", "", {"/var/lib/ixan", "/var/log/ixan"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serviceWritableFolders(c.database, c.log), c.folders) << c.name;
    }
    // The spool folder itself: one moved away from the database, none when relative.
    EXPECT_EQ(
        serviceWritableFolders("/srv/db/a.db", "", "/srv/spool"),
        (std::vector<std::string>{"/var/lib/ixan", "/var/log/ixan", "/srv/db", "/srv/spool"}));
    // A relative spool folder adds nothing, so only the two standard folders remain.
    EXPECT_EQ(serviceWritableFolders("/var/lib/ixan/a.db", "", "spool"),
              (std::vector<std::string>{"/var/lib/ixan", "/var/log/ixan"}));
    ServiceRegistration r;
    r.programPath = "/usr/sbin/pollwerk";
    r.writableFolders = {"/var/lib/ixan", "/srv/my logs"};
    // Every folder is prefixed with '-', and one holding a blank is double-quoted by the unit
    // quoting.
    EXPECT_NE(unitFileText(r).find("\nReadWritePaths=-/var/lib/ixan -\"/srv/my logs\"\n"),
              std::string::npos)
        << unitFileText(r);
}

// Runs systemd-analyze security offline on a unit for /bin/true and reads the overall exposure
// number from its report. Any score above 2.0 fails.
TEST(UnitFileTest, SandboxExposureStaysAtMostTwo) {
    if (!analyzeAvailable()) {
        GTEST_SKIP() << kAnalyze << " is not installed: exposure not measured";
    }
    test::TempDir dir;
    ServiceRegistration r;
    r.programPath = "/bin/true";
    const std::string unitPath = dir.file("IXAN.service");
    test::writeFile(unitPath, unitFileText(r));
    const test::ProcessResult run =
        runAnalyze(dir, {"security", "--offline=true", "--no-pager", unitPath});
    std::smatch m;
    // The name in the pattern must match the unit file name written above, IXAN.service.
    const std::regex overall("Overall exposure level for IXAN\\.service: ([0-9.]+)");
    ASSERT_TRUE(std::regex_search(run.out, m, overall)) << run.out << run.err;
    EXPECT_LE(std::stod(m[1].str()), 2.0) << run.out;
}

}  // namespace
}  // namespace ixan
