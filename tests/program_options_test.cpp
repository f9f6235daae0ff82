// Every installed program answers --version and --help without a display, a settings
// store or a configuration, and touches nothing.

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace ixan {
namespace {

TEST(ProgramOptions, VersionAndHelpOfEveryProgram) {
    struct Program {
        const char* name;
        const char* path;
        const char* helpText;  // a piece of the help text
    };
    const std::vector<Program> programs = {
        {"pollwerk", POLLWERK_PATH, " usage: pollwerk command\n"},
        {"ixan-sim", IXAN_SIM_PATH, "usage: ixan-sim --listen"},
#ifdef IXAN_EXPORT_PATH
        {"ixan-export", IXAN_EXPORT_PATH, "usage: ixan-export --from"},
        {"ixan-config", IXAN_CONFIG_PATH, "usage: ixan-config "},
#endif
    };
    // A settings store that does not exist: nothing may be read or reported.
    const std::map<std::string, std::string> env = {
        {"IXAN_REGISTRY", "/nonexistent/registry"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    for (const Program& p : programs) {
        const test::ProcessResult version = test::runProcess(p.path, {"--version"}, env);
        EXPECT_EQ(version.exitCode, 0) << p.name << " --version\n" << version.err;
        EXPECT_EQ(version.out, std::string(p.name) + " " + IXAN_VERSION + "\n")
            << p.name << " --version";
        EXPECT_EQ(version.err, "") << p.name << " --version";

        const test::ProcessResult help = test::runProcess(p.path, {"--help"}, env);
        EXPECT_EQ(help.exitCode, 0) << p.name << " --help\n" << help.err;
        EXPECT_NE(help.out.find(p.helpText), std::string::npos)
            << p.name << " --help, expected: " << p.helpText << "\nactual:\n"
            << help.out;
        EXPECT_EQ(help.err, "") << p.name << " --help";
    }
}

}  // namespace
}  // namespace ixan
