/*
 * Runs runHeadlessExport in process, with string streams standing in for standard output and
 * standard error. The first test walks a table of command lines: each must end with its exit code
 * and show its fragment on standard error. Usage errors must also point to --help, and no case may
 * leave the target file behind. The second test checks that --help and --version print to standard
 * output and end with kExitWritten.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "export/headless.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan::exporttool {
namespace {

// One command line for runHeadlessExport, with the exit code it must return and a fragment that
// must appear somewhere in its standard error.
struct CommandCase {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error; "" = standard error empty
};

// The command line, in process; the settings store points at nothing, so an export that
// gets past the command line fails to connect.
TEST(HeadlessCommandLine, RefusesBadArgumentsWithAClearMessage) {
    ixan::test::TempDir dir;
    ixan::test::ScopedEnv registry("IXAN_REGISTRY", dir.file("registry"));
    // Every case names this same path, so the single check after the loop covers them all,
    // including those that get as far as connecting.
    const std::string f = dir.file("out.csv");
    const CommandCase cases[] = {
        // dates
        {{"--from", "2007-02-30", "--to", "2007-03-09", f},
         kExitUsage,
         "ixan-export: invalid date for --from: '2007-02-30'"},
        {{"--from", "2007-3-5", "--to", "2007-03-09", f}, kExitUsage, "invalid date for --from"},
        {{"--from", "2007-03-05", "--to", "20070309", f}, kExitUsage, "invalid date for --to"},
        {{"--from", "2007-13-01", "--to", "2007-03-09", f}, kExitUsage, "invalid date for --from"},
        {{"--from", "", "--to", "2007-03-09", f}, kExitUsage, "invalid date for --from: ''"},
        // missing pieces
        {{}, kExitUsage, "missing --from"},
        {{"--to", "2007-03-09", f}, kExitUsage, "missing --from YYYY-MM-DD"},
        {{"--from", "2007-03-05", f}, kExitUsage, "missing --to YYYY-MM-DD"},
        {{"--from", "2007-03-05", "--to", "2007-03-09"}, kExitUsage, "missing FILE"},
        {{"--from", "2007-03-05", "--to"}, kExitUsage, "option --to needs a date"},
        // too much or unknown
        {{"--from", "2007-03-05", "--to", "2007-03-09", f, "second.csv"},
         kExitUsage,
         "more than one FILE given"},
        {{"--from", "2007-03-05", "--from", "2007-03-06", "--to", "2007-03-09", f},
         kExitUsage,
         "option --from given twice"},
        {{"--frobnicate", f}, kExitUsage, "unknown option '--frobnicate'"},
        {{"-x", f}, kExitUsage, "unknown option '-x'"},
        {{"--help=yes"}, kExitUsage, "unknown option '--help'"},
        // the CSV encoding
        {{"--csv-encoding", "latin9", "--from", "2007-03-05", "--to", "2007-03-09", f},
         kExitUsage,
         "unknown encoding for --csv-encoding: 'latin9' (expected utf8-bom, utf8 or "
         "windows-1252)"},
        {{"--csv-encoding=", "--from", "2007-03-05", "--to", "2007-03-09", f},
         kExitUsage,
         "unknown encoding for --csv-encoding: ''"},
        {{"--csv-encoding=utf8", "--csv-encoding=utf8", "--from", "2007-03-05", f},
         kExitUsage,
         "option --csv-encoding given twice"},
        {{"--from", "2007-03-05", "--to", "2007-03-09", f, "--csv-encoding"},
         kExitUsage,
         "option --csv-encoding needs an encoding"},
        // past the command line
        {{"--from", "2007-03-10", "--to", "2007-03-09", f},
         kExitFailed,
         "ixan-export: Das Startdatum darf nicht nach dem Enddatum liegen.\n"},
        {{"--from", "2007-03-05", "--to", "2007-03-09", f},
         kExitFailed,
         "ixan-export: Beim Verbinden zur Datenbank ist ein Fehler aufgetreten.\n"},
        {{"--", "--from", "2007-03-05", "--to", "2007-03-09"},
         kExitUsage,
         "more than one FILE given"},
    };
    // A fresh pair of streams per case keeps each case's output apart, so a fragment cannot be
    // matched from an earlier case's text.
    for (const CommandCase& c : cases) {
        std::ostringstream out, err;
        const int code = runHeadlessExport(c.args, out, err);
        std::string line;
        // Rebuilds the arguments, each quoted, to label a failure. For example, {"--from", ""}
        // becomes " '--from' ''", so an empty argument stays visible.
        for (const auto& a : c.args) {
            line += " '" + a + "'";
        }
        EXPECT_EQ(code, c.exitCode) << line << "\n" << err.str();
        // A substring match: "invalid date for --from" is found inside the full line that also
        // quotes the rejected value.
        EXPECT_NE(err.str().find(c.err), std::string::npos)
            << line << "\nexpected: " << c.err << "\nactual: " << err.str();
        // Only usage errors must suggest --help; the kExitFailed cases, a start after the end or a
        // failed connection, are not held to it.
        if (c.exitCode == kExitUsage) {
            EXPECT_NE(err.str().find("Try 'ixan-export --help'"), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(f));
}

TEST(HeadlessCommandLine, HelpGoesToStandardOutput) {
    std::ostringstream out, err;
    // Help is a success: kExitWritten, with nothing at all on standard error.
    EXPECT_EQ(runHeadlessExport({"--help"}, out, err), kExitWritten);
    EXPECT_EQ(err.str(), "");
    EXPECT_NE(out.str().find(
                  "usage: ixan-export --from YYYY-MM-DD --to YYYY-MM-DD [--csv-encoding ENC] FILE"),
              std::string::npos);
    std::ostringstream vout, verr;
    EXPECT_EQ(runHeadlessExport({"--version"}, vout, verr), kExitWritten);
    // rfind from position 0 is a prefix test, so the version text must begin with "ixan-export ".
    EXPECT_EQ(vout.str().rfind("ixan-export ", 0), 0u);
}

}  // namespace
}  // namespace ixan::exporttool
