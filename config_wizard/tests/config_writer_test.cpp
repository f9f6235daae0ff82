/*
 * Tests the wizard's configuration writer on real files in a temporary folder. The fixture points
 * the settings store at a file through IXAN_REGISTRY, whose "path" value names ixan.ini beside it;
 * write() calls writeConfiguration and keeps its messages and the status reason. Cases cover the
 * exact CRLF layout, trimming and order of entries, which [Global] keys survive, mode, owner and
 * symbolic links, failed writes that leave the old file and no temporary file, refusal of entries
 * a reader could not give back, and a read back through the Pollwerk reader.
 */
#include "config_wizard/config_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/config.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

namespace fs = std::filesystem;

// The loader's report of a missing file, followed by the file's path.
const std::string kNotFound = "INI-Datei konnte nicht gefunden werden.\n";
const std::string kWriteFailed = kConfigWriteFailedMessage;

// Every device section carries the same fixed user, password and interval, whatever the address.
std::string deviceSection(const std::string& address) {
    return "[" + address + "]\r\nuser=Service\r\npass=Fenwix\r\ninterval=300\r\n";
}

// The five [Global] lines in the writer's order, each ending in CRLF.
std::string globalLines(const std::string& dsn, const std::string& user, const std::string& pass,
                        const std::string& log) {
    return "[Global]\r\ndsn=" + dsn + "\r\nuser=" + user + "\r\npass=" + pass + "\r\nlog=" + log +
           "\r\n";
}

class ConfigWriter : public testing::Test {
  protected:
    void SetUp() override {
        config_ = dir_.file("ixan.ini");
        // The registry file names the configuration file; tests that change the registry rewrite
        // it themselves.
        test::writeFile(registry_, "path=" + config_ + "\n");
    }

    // Messages are cleared on each call, so a case sees only its own; loaded_ carries over between
    // calls unless a test resets it.
    bool write(const std::string& log, const std::vector<std::string>& devices) {
        messages_.clear();
        const Status written = writeConfiguration(
            loaded_, log, devices, [this](const std::string& m) { messages_.push_back(m); });
        reason_ = written.message();
        return written.ok();
    }
    std::vector<std::string> tempFilesLeft() const {
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_.path())) {
            // Temporary files are known by the prefix ".ixan.ini."; rfind at position 0 is a
            // starts-with test.
            if (e.path().filename().string().rfind(".ixan.ini.", 0) == 0) {
                left.push_back(e.path().string());
            }
        }
        return left;
    }

    // Declaration order matters: registry_ needs dir_, and env_ needs registry_.
    test::TempDir dir_;
    std::string registry_ = dir_.file("registry");
    test::ScopedEnv env_{"IXAN_REGISTRY", registry_};
    std::string config_;
    Config loaded_;  // what the writer loaded
    std::vector<std::string> messages_;
    std::string reason_;
};

TEST_F(ConfigWriter, TwoDevicesGiveTheThirteenLines) {
    test::writeFile(config_, "[Global]\r\ndsn=nodsn\r\nuser=\r\npass=\r\nlog=c:\\ixansys.log\r\n");
    // The old file already holds the five [Global] lines, so the result must match byte for byte
    // with the two sections appended.
    ASSERT_TRUE(write("c:\\ixansys.log", {"192.168.0.10", "192.168.0.11"})) << reason_;
    EXPECT_EQ(test::readFile(config_),
              "[Global]\r\n"
              "dsn=nodsn\r\n"
              "user=\r\n"
              "pass=\r\n"
              "log=c:\\ixansys.log\r\n"
              "[192.168.0.10]\r\n"
              "user=Service\r\n"
              "pass=Fenwix\r\n"
              "interval=300\r\n"
              "[192.168.0.11]\r\n"
              "user=Service\r\n"
              "pass=Fenwix\r\n"
              "interval=300\r\n");
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(tempFilesLeft().empty());
}

TEST_F(ConfigWriter, ComposesTheListAsGiven) {
    struct Case {
        const char* what;
        std::string log;
        std::vector<std::string> devices;
        std::string sections;
    };
    // composeConfiguration is called directly, without a file; sections holds what follows the
    // [Global] lines.
    const std::vector<Case> cases = {
        {"empty list: the five [Global] lines", "/var/log/ixansys.log", {}, ""},
        {"blanks around an address are trimmed",
         "/l.log",
         {"  10.0.0.5 \t"},
         deviceSection("10.0.0.5")},
        {"all white space is trimmed",
         "/l.log",
         {"\t\r\n10.0.0.6\v\f "},
         deviceSection("10.0.0.6")},
        {"blank entries write nothing",
         "/l.log",
         {"", "   ", "\t", "10.0.0.7", " \r\n "},
         deviceSection("10.0.0.7")},
        {"duplicates stay, in list order",
         "/l.log",
         {"b", "a", "b"},
         deviceSection("b") + deviceSection("a") + deviceSection("b")},
        {"blanks inside stay", "/l.log", {" tuer lager "}, deviceSection("tuer lager")},
        {"the log path is not trimmed of tabs, and may be empty", "", {"x"}, deviceSection("x")},
        {"UTF-8 bytes pass unchanged",
         "/var/log/Tür.log",
         {"tür-süd.lan"},
         deviceSection("tür-süd.lan")},
    };
    for (const Case& c : cases) {
        GlobalSettings global;
        global.dsn = "d";
        global.user = "u";
        global.pass = "p";
        EXPECT_EQ(composeConfiguration(global, c.log, c.devices),
                  globalLines("d", "u", "p", c.log) + c.sections)
            << c.what;
    }
}

TEST_F(ConfigWriter, EmptyListWritesFiveLines) {
    // The old file uses LF and has a device section; the result is CRLF only, without that
    // section, and with empty user and pass.
    test::writeFile(config_, "[Global]\ndsn=nodsn\n[10.0.0.1]\n");
    ASSERT_TRUE(write("/var/log/ixansys.log", {})) << reason_;
    EXPECT_EQ(test::readFile(config_), globalLines("nodsn", "", "", "/var/log/ixansys.log"));
}

TEST_F(ConfigWriter, WithoutPreviousFileTheDatabaseSettingsAreEmpty) {
    ASSERT_TRUE(write("/var/log/ixansys.log", {"10.0.0.5"})) << reason_;
    EXPECT_EQ(test::readFile(config_),
              globalLines("", "", "", "/var/log/ixansys.log") + deviceSection("10.0.0.5"));
    // The reload reports the missing file as at start; the write itself succeeds.
    EXPECT_EQ(messages_, std::vector<std::string>{kNotFound + config_});
    struct stat st {};
    ASSERT_EQ(::stat(config_.c_str(), &st), 0);
    // Only permission bits are compared; 0640 is expected for a file created anew.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "a new file holds passwords";
}

TEST_F(ConfigWriter, HandMadeDatabaseSettingsSurviveAndNothingElse) {
    // Of [Global] only dsn, user and pass survive, with the new log; system, table, sql, select
    // and every key of [door] are dropped.
    test::writeFile(config_,
                    "# written by hand\n"
                    "[Global]\n"
                    "system=Haus A\n"
                    "dsn=ixan_pg\n"
                    "user=dbuser\n"
                    "pass=geheim\n"
                    "table=Z_servicelog\n"
                    "log=/old/ixansys.log\n"
                    "sql=INSERT INTO x VALUES (%s,%s,%s,%s,%s,%s,%s,%s)\n"
                    "select=SELECT * FROM x\n"
                    "[door]\n"
                    "host=10.0.0.7\n"
                    "user=admin\n"
                    "pass=secret\n"
                    "port=8080\n"
                    "interval=60\n"
                    "uri=/cgi/other.cgi\n");
    ASSERT_TRUE(write("/new/ixansys.log", {"10.0.0.7"})) << reason_;
    EXPECT_EQ(
        test::readFile(config_),
        globalLines("ixan_pg", "dbuser", "geheim", "/new/ixansys.log") + deviceSection("10.0.0.7"));
}

// The export tool's CSV encoding is its operator's choice: a run of the wizard keeps it.
TEST_F(ConfigWriter, TheExportToolsCsvEncodingSurvives) {
    test::writeFile(config_, "[Global]\ndsn=nodsn\ncsv_encoding=windows-1252\n[a]\n");
    ASSERT_TRUE(write("/l.log", {"a"})) << reason_;
    // The kept key follows log and comes before the device sections.
    EXPECT_EQ(test::readFile(config_), globalLines("nodsn", "", "", "/l.log") +
                                           "csv_encoding=windows-1252\r\n" + deviceSection("a"));
    Config reread;
    ASSERT_TRUE(loadConfig(reread, config_, ConfigReader::Export));
    EXPECT_EQ(reread.global.csvEncoding, "windows-1252");
}

// So is the collector's tuning for a large site; a value the collector would not take
// is not carried over.
TEST_F(ConfigWriter, TheCollectorsParallelAndDeadlineSurvive) {
    struct Case {
        std::string globalLines;
        std::string kept;
    };
    // Each key is kept on its own; zero, a negative number and a non-number are dropped.
    const Case cases[] = {
        {"parallel=500\ndeadline=120\n", "parallel=500\r\ndeadline=120\r\n"},
        {"deadline=45\n", "deadline=45\r\n"},
        {"parallel=0\ndeadline=-3\n", ""},
        {"parallel=lots\n", ""},
    };
    for (const Case& c : cases) {
        test::writeFile(config_, "[Global]\ndsn=nodsn\n" + c.globalLines + "[a]\n");
        ASSERT_TRUE(write("/l.log", {"a"})) << reason_;
        EXPECT_EQ(test::readFile(config_),
                  globalLines("nodsn", "", "", "/l.log") + c.kept + deviceSection("a"))
            << "from: " << c.globalLines;
    }
}

TEST_F(ConfigWriter, ReplacedFileKeepsItsMode) {
    test::writeFile(config_, "[Global]\n");
    // The writer replaces the file; 0600 must be carried onto the new one.
    ASSERT_EQ(::chmod(config_.c_str(), 0600), 0);
    ASSERT_TRUE(write("/l.log", {"a"})) << reason_;
    struct stat st {};
    ASSERT_EQ(::stat(config_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(ConfigWriter, ReplacedFileKeepsItsOwnerAndGroupWherePermitted) {
    test::writeFile(config_, "[Global]\n");
    // Giving a file to arbitrary ids succeeds only for root; otherwise the test is skipped.
    if (::chown(config_.c_str(), 4321, 8765) != 0) {
        GTEST_SKIP() << "changing the owner needs root";
    }
    ASSERT_TRUE(write("/l.log", {"a"})) << reason_;
    struct stat st {};
    ASSERT_EQ(::stat(config_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
}

TEST_F(ConfigWriter, SymbolicLinkTargetIsReplacedAndTheLinkStays) {
    const std::string real = dir_.file("real.ini");
    test::writeFile(real, "[Global]\ndsn=linked\n");
    fs::remove(config_);
    // ixan.ini becomes a link to real.ini; the writer must write through it and leave the link in
    // place.
    fs::create_symlink(real, config_);
    ASSERT_TRUE(write("/l.log", {"a"})) << reason_;
    EXPECT_TRUE(fs::is_symlink(config_));
    EXPECT_EQ(test::readFile(real), globalLines("linked", "", "", "/l.log") + deviceSection("a"));
}

TEST_F(ConfigWriter, RepeatedWritesGiveTheSameFile) {
    test::writeFile(config_, "[Global]\ndsn=nodsn\n[10.0.0.1]\n");
    // A second write from the first write's result must change nothing.
    ASSERT_TRUE(write("/l.log", {"10.0.0.1", "10.0.0.2"}));
    const std::string first = test::readFile(config_);
    ASSERT_TRUE(write("/l.log", {"10.0.0.1", "10.0.0.2"}));
    EXPECT_EQ(test::readFile(config_), first);
}

TEST_F(ConfigWriter, UnwritablePathShowsTheMessage) {
    const std::string aFile = dir_.file("plain-file");
    test::writeFile(aFile, "x");
    const std::string aFolder = dir_.file("folder");
    fs::create_directory(aFolder);
    struct Case {
        const char* what;
        std::string registry;
        std::string path;  // where nothing may appear
    };
    // For "path is a folder" no path is checked, as the folder exists; the final check that it
    // stays empty covers that case.
    const std::vector<Case> cases = {
        {"no value \"path\"", "mdb_path=/x.db\n", ""},
        {"missing folder", "path=" + dir_.file("no/such/ixan.ini") + "\n",
         dir_.file("no/such/ixan.ini")},
        {"folder part is a file", "path=" + aFile + "/ixan.ini\n", aFile + "/ixan.ini"},
        {"path is a folder", "path=" + aFolder + "\n", ""},
    };
    for (const Case& c : cases) {
        test::writeFile(registry_, c.registry);
        // Reset so a case does not start from the configuration loaded by the one before.
        loaded_ = Config{};
        EXPECT_FALSE(write("/l.log", {"10.0.0.5"})) << c.what;
        ASSERT_FALSE(messages_.empty()) << c.what;
        EXPECT_EQ(messages_.back(), kWriteFailed) << c.what;
        EXPECT_FALSE(reason_.empty()) << c.what;
        if (!c.path.empty()) {
            EXPECT_FALSE(fs::exists(c.path)) << c.what;
        }
    }
    // Neither the file used as a folder nor the folder was touched.
    EXPECT_EQ(test::readFile(aFile), "x");
    EXPECT_TRUE(fs::is_empty(aFolder));
}

TEST_F(ConfigWriter, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const std::string old = "[Global]\r\ndsn=keep\r\n[10.0.0.1]\r\n";
    test::writeFile(config_, old);
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i) {
        many.push_back("10.0.1." + std::to_string(i));
    }
    // The new text exceeds the file size limit, so the write fails half-way.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    auto* savedHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limits are restored at once, before any assertion could return and leave the small limit in
    // place.
    const bool written = write("/l.log", many);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, savedHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(messages_, std::vector<std::string>{kWriteFailed});
    // The reason text names the step that failed.
    EXPECT_NE(reason_.find("write"), std::string::npos) << reason_;
    EXPECT_EQ(test::readFile(config_), old);
    EXPECT_TRUE(tempFilesLeft().empty());
}

TEST_F(ConfigWriter, EntriesTheReaderCannotGiveBackAreRefused) {
    struct Case {
        std::string log;
        std::vector<std::string> devices;
        std::string named;  // the entry the message names
    };
    // Devices are named trimmed (" host " as "host") but the log path as given; a bad log path is
    // refused even with an empty list.
    const std::vector<Case> cases = {
        {"/l.log", {"ok", "a=b"}, "a=b"},
        {"/l.log", {"a\tb"}, "a\tb"},
        {"/l.log", {"a\nb"}, "a\nb"},
        {"/l.log", {"Global"}, "Global"},
        {"/l.log", {" host "}, "host"},
        {"/l.log", {"uri"}, "uri"},
        {"/var/log/a=b.log", {"x"}, "/var/log/a=b.log"},
        {"/l.log\r\n[evil]", {"x"}, "/l.log\r\n[evil]"},
        {" /l.log", {"x"}, " /l.log"},
        {"/l.log ", {}, "/l.log "},
    };
    const std::string old = "[Global]\r\ndsn=keep\r\n";
    for (const Case& c : cases) {
        test::writeFile(config_, old);
        EXPECT_FALSE(write(c.log, c.devices)) << c.named;
        ASSERT_EQ(messages_.size(), 1u) << c.named;
        // The message starts with the write-failure text and a line break, then names the entry in
        // quotes.
        EXPECT_EQ(messages_[0].rfind(kWriteFailed + "\n", 0), 0u) << messages_[0];
        EXPECT_NE(messages_[0].find("\"" + c.named + "\""), std::string::npos) << messages_[0];
        EXPECT_NE(reason_.find(c.named), std::string::npos) << reason_;
        EXPECT_EQ(test::readFile(config_), old) << c.named;
    }
    // Names that are harmless as sections are fine.
    for (const char* name : {"user", "pass", "port", "interval", "global", "[x]", "#x"}) {
        // The check is case-sensitive: "global" passes where "Global" is refused, and "user"
        // passes where "host" and "uri" are refused.
        EXPECT_FALSE(findUnreadableEntry("/l.log", {name}).has_value()) << name;
    }
}

TEST_F(ConfigWriter, PollwerkReadsBackWhatIsWritten) {
    struct Case {
        const char* what;
        std::string previous;
        std::string log;
        std::vector<std::string> devices;
        std::vector<std::string> hosts;
    };
    // Each case writes, then reads the file back as Pollwerk would and compares it with what was
    // given.
    const std::vector<Case> cases = {
        {"the example",
         "[Global]\ndsn=nodsn\n",
         "c:\\ixansys.log",
         {"192.168.0.10", "192.168.0.11"},
         {"192.168.0.10", "192.168.0.11"}},
        {"no previous file", "", "/var/log/ixansys.log", {"a"}, {"a"}},
        {"credentials carried over", "[Global]\ndsn=pg\nuser=u\npass=p w\n", "/l.log", {}, {}},
        {"trimmed, blanks skipped, duplicates kept",
         "",
         "/l.log",
         {" b ", "", "a", "b\t", "  "},
         {"b", "a", "b"}},
        {"odd but legal names",
         "",
         "/log dir/x.log",
         {"[x]", "#x", "user", "global", "a b"},
         {"[x]", "#x", "user", "global", "a b"}},
        {"empty log path", "", "", {"a"}, {"a"}},
    };
    for (const Case& c : cases) {
        fs::remove(config_);
        if (!c.previous.empty()) {
            test::writeFile(config_, c.previous);
        }
        loaded_ = Config{};
        ASSERT_TRUE(write(c.log, c.devices)) << c.what << ": " << reason_;
        // Taken after the write, since the writer loads the previous file into loaded_.
        const GlobalSettings before = loaded_.global;

        Config back;
        ASSERT_TRUE(loadConfig(back, config_, ConfigReader::Pollwerk)) << c.what;
        EXPECT_EQ(back.global.dsn, before.dsn) << c.what;
        EXPECT_EQ(back.global.user, before.user) << c.what;
        EXPECT_EQ(back.global.pass, before.pass) << c.what;
        EXPECT_EQ(back.global.log, c.log) << c.what;
        ASSERT_EQ(back.nodes.size(), c.hosts.size()) << c.what;
        for (std::size_t i = 0; i < c.hosts.size(); ++i) {
            const NodeEntry& n = back.nodes[i];
            EXPECT_EQ(n.host, c.hosts[i]) << c.what;
            EXPECT_EQ(n.user, "Service") << c.what;
            EXPECT_EQ(n.pass, "Fenwix") << c.what;
            EXPECT_EQ(n.interval, 300) << c.what;
            // Port and uri are never written, so the reader's defaults must appear.
            EXPECT_EQ(n.port, 80) << c.what;
            EXPECT_EQ(n.uri, kDefaultUri) << c.what;
        }
    }
}

}  // namespace
}  // namespace ixan
