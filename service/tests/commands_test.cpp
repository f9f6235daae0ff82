/*
 * Runs the pollwerk binary as a child process, with its settings store pointed at a registry file
 * in a temporary folder, and compares exit code and standard output for each command word. Every
 * run unsets NOTIFY_SOCKET so the binary acts as if it was started from a console. The configTest
 * cases pin the dump format: CR LF input, dotted labels, per-device defaults and a section listed
 * under its host key. The other cases pin how a missing store or configuration is reported and
 * which arguments fall back to the usage text.
 */
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

// The usage text exactly as printed, with one blank line before it and two after; it is compared
// whole, so any change in spacing fails OtherWordsPrintTheUsageText.
const std::string kUsage =
    "\n"
    "IXAN Pollwerk - collects the event logs of IXAN devices\n"
    " usage: pollwerk command\n"
    " commands:\n"
    " installService       Installs the service\n"
    " uninstallService     Uninstalls the service\n"
    " configTest           Test the config file\n"
    "\n\n";

class PollwerkCommands : public testing::Test {
  protected:
    // Only names paths inside the temporary folder; each test writes the files it needs, so a test
    // that writes none runs with no registry file at all.
    void SetUp() override {
        registry_ = dir_.file("registry");
        config_ = dir_.file("ixan.ini");
        log_ = dir_.file("ixansys.log");
    }
    // IXAN_REGISTRY points the binary at the test's registry file; each run has no input and a 30
    // second limit.
    test::ProcessResult run(const std::vector<std::string>& args) {
        // NOTIFY_SOCKET unset: started from a console, not by the service manager.
        return test::runProcess(POLLWERK_PATH, args,
                                {{"IXAN_REGISTRY", registry_}, {"NOTIFY_SOCKET", test::kUnset}}, "",
                                std::chrono::seconds(30));
    }
    test::TempDir dir_;
    std::string registry_, config_, log_;
};

TEST_F(PollwerkCommands, ConfigTestDumpsTheLoadedConfiguration) {
    // path= in the registry names the configuration file; mdb_path is given but does not appear in
    // the dump.
    test::writeFile(registry_, "path=" + config_ + "\nmdb_path=/var/lib/ixan/ixan_log.db\n");
    test::writeFile(config_,
                    "[Global]\r\nsystem=Haus A\r\ndsn=nodsn\r\nuser=dbuser\r\npass=dbpass\r\n"
                    "table=Z_servicelog\r\nlog=" +
                        log_ +
                        "\r\nsql=INSERT %s\r\n"
                        "[192.168.0.10]\r\nuser=Service\r\npass=Fenwix\r\ninterval=300\r\n"
                        "[door]\r\nhost=10.0.0.7\r\nport=8080\r\nuri=/x.cgi\r\n");
    // In the expected dump the first device, which has no uri or port, gets /cgi/lgexport.cgi and
    // 80 but keeps its interval 300. [door] is listed under its host value with its own uri and
    // port, interval 180, and empty user and pass, so the user and pass of [Global] are not passed
    // on to devices. The sql key is not dumped.
    const std::string want = "dumping config file at '" + config_ +
                             "'\n"
                             "[Global]\n"
                             "\tsystem......: Haus A\n"
                             "\tdsn.........: nodsn\n"
                             "\tuser........: dbuser\n"
                             "\tpass........: dbpass\n"
                             "\ttable.......: Z_servicelog\n"
                             "\tlog.........: " +
                             log_ +
                             "\n"
                             "\n"
                             "[192.168.0.10]\n"
                             "\tuser........: Service\n"
                             "\tpass........: Fenwix\n"
                             "\turi.........: /cgi/lgexport.cgi\n"
                             "\tport........: 80\n"
                             "\tinterval....: 300\n"
                             "\n"
                             "[10.0.0.7]\n"
                             "\tuser........: \n"
                             "\tpass........: \n"
                             "\turi.........: /x.cgi\n"
                             "\tport........: 8080\n"
                             "\tinterval....: 180\n";
    // The command word is matched without regard to case; all three spellings must give the same
    // exit code and output.
    for (const char* word : {"configTest", "CONFIGTEST", "ConfigTest"}) {
        const auto r = run({word});
        EXPECT_EQ(r.exitCode, 0) << word;
        EXPECT_EQ(r.out, want) << word;
    }
}

// With only log in [Global], the other global fields dump empty, and because there are no device
// sections an error line follows the dump.
TEST_F(PollwerkCommands, ConfigTestWithoutDevicesReportsNoNodes) {
    test::writeFile(registry_, "path=" + config_ + "\n");
    test::writeFile(config_, "[Global]\nlog=" + log_ + "\n");
    const auto r = run({"configTest"});
    EXPECT_EQ(r.out, "dumping config file at '" + config_ +
                         "'\n[Global]\n\tsystem......: \n"
                         "\tdsn.........: \n\tuser........: \n\tpass........: \n"
                         "\ttable.......: \n\tlog.........: " +
                         log_ +
                         "\n\n"
                         " [error] no nodes in config\n");
}

// The store failure comes first with an empty path in the parentheses, then the defaults are
// dumped anyway, including the default log path; the exit code is still 0.
TEST_F(PollwerkCommands, MissingSettingsStoreReportsThenDumpsDefaults) {
    // no registry file at all: empty path, the two failure lines, then the defaults
    const auto r = run({"configTest"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              " [error] unable to find config ()\n"
              "dumping config file at ''\n[Global]\n\tsystem......: \n"
              "\tdsn.........: \n\tuser........: \n\tpass........: \n"
              "\ttable.......: \n\tlog.........: /var/log/ixansys.log\n\n"
              " [error] no nodes in config\n");
}

TEST_F(PollwerkCommands, MissingConfigurationIsReportedInEveryMode) {
    const std::string missing = dir_.file("gone.ini");
    test::writeFile(registry_, "path=" + missing + "\n");
    const std::string failure = " [error] unable to find config (" + missing + ")\n";
    // No arguments, debug, an unknown word and two words all read the configuration first, so the
    // missing-file line starts their output in every case; only that prefix is compared because
    // what follows differs by mode.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"debug"}, {"bogus"}, {"configTest", "now"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.substr(0, failure.size()), failure) << testing::PrintToString(args);
    }
}

TEST_F(PollwerkCommands, OtherWordsPrintTheUsageText) {
    test::writeFile(registry_, "path=" + config_ + "\n");
    test::writeFile(config_, "[Global]\nlog=" + log_ + "\n");
    // With a valid configuration all of these reach the command dispatch and print only the usage;
    // the empty list does so because NOTIFY_SOCKET is unset.
    const std::vector<std::vector<std::string>> cases = {
        {},                     // not started by the service manager
        {"configtest2"},        // no prefix matching
        {"configTest", "now"},  // two arguments
        {"help"},
        {""},
    };
    for (const auto& args : cases) {
        const auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(args);
        EXPECT_EQ(r.out, kUsage) << testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace ixan
