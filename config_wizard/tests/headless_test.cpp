// ixan-config run as a program with arguments: no display, exit codes, output.
#include <gtest/gtest.h>

#include <filesystem>

#include "config_wizard/tests/fake_systemctl.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using Calls = std::vector<std::string>;

// Builds the expected text of one device section as the writer emits it: the address as the
// header, then the fixed user, pass and interval keys, each line ending in CRLF. A device given
// twice therefore yields two identical sections in the expected file.
std::string section(const std::string& address) {
    return "[" + address + "]\r\nuser=Service\r\npass=Fenwix\r\ninterval=300\r\n";
}

class Headless : public testing::Test {
  protected:
    // The registry file only names the configuration path. The configuration itself is not created
    // here, so each test writes it when it needs one, and ListWithoutConfigurationFails depends on
    // it being absent.
    void SetUp() override {
        config_ = dir_.file("ixan.ini");
        test::writeFile(registry_, "path=" + config_ + "\n");
        // With the unit installed, a restart would really send stop and start to the fake. A test
        // that expects no service requests therefore shows that the program chose to skip the
        // restart, not that it found no service.
        fake_.installService();
    }
    // Runs the built program with empty input and a 30-second limit. The environment points the
    // registry, systemctl and unit folder at the fixture and unsets every display variable.
    test::ProcessResult run(const std::vector<std::string>& args) {
        // No display of any kind: the headless mode must not need one.
        return test::runProcess(IXAN_CONFIG_PATH, args,
                                {{"IXAN_REGISTRY", registry_},
                                 {"IXAN_SYSTEMCTL", fake_.program()},
                                 {"IXAN_SYSTEMD_UNIT_DIR", fake_.unitDir()},
                                 {"DISPLAY", test::kUnset},
                                 {"WAYLAND_DISPLAY", test::kUnset},
                                 {"QT_QPA_PLATFORM", test::kUnset}},
                                "", std::chrono::seconds(30));
    }

    test::TempDir dir_;
    // Initialised from dir_, which works only because members are initialised in declaration
    // order, so dir_ must stay above this line.
    std::string registry_ = dir_.file("registry");
    std::string config_;
    test::FakeSystemctl fake_;
};

TEST_F(Headless, WritesTheDevicesInOrderAndRestartsTheService) {
    // The input uses LF line ends, holds existing Global keys and has an old section. The expected
    // output keeps the Global keys, drops [old] and rewrites every line with CRLF.
    test::writeFile(config_, "[Global]\ndsn=nodsn\nuser=db\npass=pw\n[old]\n");
    const auto r = run({"--log", "/var/log/ixansys.log", "--device", "10.0.0.2", "--device",
                        " 10.0.0.1 ", "--device=10.0.0.2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::readFile(config_),
              "[Global]\r\ndsn=nodsn\r\nuser=db\r\npass=pw\r\nlog=/var/log/ixansys.log\r\n" +
                  section("10.0.0.2") + section("10.0.0.1") + section("10.0.0.2"));
    // serviceRequests drops the show-environment probe, so this shows exactly one stop followed by
    // one start.
    EXPECT_EQ(fake_.serviceRequests(), (Calls{"stop IXAN.service", "start IXAN.service"}));
}

TEST_F(Headless, NoRestartAndEmptyListLeaveTheServiceAlone) {
    // --no-restart is accepted at the end or the start, and a run with no --device counts as an
    // empty list; neither case may touch the service.
    const std::vector<std::vector<std::string>> runs = {
        {"--log", "/l.log", "--device", "a", "--no-restart"},
        {"--no-restart", "--log=/l.log", "--device", "a"},
        {"--log", "/l.log"},
    };
    for (const auto& args : runs) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        // rfind with position 0 matches only at the start, so this checks that the file begins
        // with the Global header after every run.
        EXPECT_EQ(test::readFile(config_).rfind("[Global]\r\n", 0), 0u);
    }
    // No configuration existed before, so Global gets empty dsn, user and pass. Each run rewrites
    // the whole file, and the third run has no devices, so the file ends with no sections.
    EXPECT_EQ(test::readFile(config_), "[Global]\r\ndsn=\r\nuser=\r\npass=\r\nlog=/l.log\r\n");
    EXPECT_EQ(fake_.serviceRequests(), Calls{});
}

TEST_F(Headless, ListPrintsTheLogPathAndTheDevices) {
    test::writeFile(config_,
                    "[Global]\nlog=/srv/ixansys.log\n[10.0.0.1]\n[door]\nhost=10.0.0.7\n"
                    "[blank]\nhost=\n");
    const auto r = run({"--list"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "/srv/ixansys.log\n10.0.0.1\n10.0.0.7\n");
    EXPECT_EQ(r.err, "");

    // Writes first, then lists again, to check that --list reads back what the writer produced, in
    // the same order.
    ASSERT_EQ(run({"--log", "/l.log", "--device", "b", "--device", "a", "--no-restart"}).exitCode,
              0);
    EXPECT_EQ(run({"--list"}).out, "/l.log\nb\na\n") << "lists what was written";
    EXPECT_EQ(fake_.serviceRequests(), Calls{});
}

TEST_F(Headless, ListWithoutConfigurationFails) {
    // SetUp wrote no configuration file, so --list exits 1 with one line on stderr and nothing on
    // stdout.
    const auto r = run({"--list"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ixan-config: cannot read the configuration file " + config_ + "\n");
}

// Every usage error exits 2 and prints the error plus a hint line. It leaves the file untouched
// and makes no systemctl call at all: calls() is compared here, not serviceRequests(), so even the
// probe counts.
TEST_F(Headless, WrongArgumentsAreRefusedWithoutWriting) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--log"}, "option --log needs a value"},
        {{"--log", "--device", "a"}, "option --log needs a value"},
        {{"--log", "/l.log", "--device"}, "option --device needs a value"},
        {{"--log", "/a.log", "--log", "/b.log"}, "option --log given more than once"},
        {{"--device", "a"}, "option --log is required to write the configuration"},
        {{"--no-restart"}, "option --log is required to write the configuration"},
        {{"--log", "/l.log", "--device", "  "}, "option --device needs a non-blank address"},
        {{"--list", "--log", "/l.log"}, "option --list cannot be combined with other options"},
        {{"--device", "a", "--list"}, "option --list cannot be combined with other options"},
        {{"--list=x"}, "option --list takes no value"},
        {{"--no-restart=yes", "--log", "/l.log"}, "option --no-restart takes no value"},
    };
    // LF line ends and only one key: any rewrite would turn them into CRLF and add keys, so
    // equality after all the cases shows that nothing was written.
    const std::string before = "[Global]\ndsn=keep\n";
    test::writeFile(config_, before);
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err,
                  "ixan-config: " + c.error + "\nTry 'ixan-config --help' for more information.\n")
            << c.args[0];
    }
    EXPECT_EQ(test::readFile(config_), before);
    EXPECT_EQ(fake_.calls(), Calls{});
}

TEST_F(Headless, HelpPrintsTheUsage) {
    // Both spellings exit 0 and put the usage on stdout. The configuration file is still never
    // created.
    for (const char* word : {"--help", "-h"}) {
        const auto r = run({word});
        EXPECT_EQ(r.exitCode, 0) << word;
        EXPECT_EQ(r.out.rfind("usage: ixan-config", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--log PATH [--device ADDR]... [--no-restart]"), std::string::npos);
        EXPECT_NE(r.out.find("--list"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(config_));
}

// Each failure exits 1 with a fixed prefix and a reason. The cases are a registry without path, a
// configuration folder that does not exist (the error names mkstemp), an address containing "=",
// and a log path containing a newline.
TEST_F(Headless, FailedWriteExitsWithOneAndLeavesTheService) {
    struct Case {
        const char* what;
        std::string registry;
        std::vector<std::string> args;
        std::string reason;  // part of the error line
    };
    const std::vector<Case> cases = {
        {"no path value",
         "mdb_path=/x.db\n",
         {"--log", "/l.log", "--device", "a"},
         "has no value \"path\""},
        {"missing folder",
         "path=" + dir_.file("none/ixan.ini") + "\n",
         {"--log", "/l.log", "--device", "a"},
         "mkstemp"},
        {"unreadable address",
         "path=" + config_ + "\n",
         {"--log", "/l.log", "--device", "a=b"},
         "device address \"a=b\" contains \"=\""},
        {"unreadable log path",
         "path=" + config_ + "\n",
         {"--log", "/l\n[x]", "--device", "a"},
         "log path"},
    };
    for (const Case& c : cases) {
        // Each case rewrites the registry. The last two point back at config_, which still does
        // not exist.
        test::writeFile(registry_, c.registry);
        const auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_EQ(r.err.rfind("ixan-config: the configuration file was not written: ", 0), 0u)
            << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    }
    // config_ never appears, even in the cases whose registry names it, so the arguments are
    // checked before anything is written, and no stop or start follows a failure.
    EXPECT_FALSE(std::filesystem::exists(config_));
    EXPECT_EQ(fake_.serviceRequests(), Calls{});
}

}  // namespace
}  // namespace ixan
