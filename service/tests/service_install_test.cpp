// installService and uninstallService against a unit folder of the test's own and a
// recording stand-in for systemctl: in process with the console as strings, and
// through the pollwerk binary with a real standard input.

#include "service/service_install.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "common/config.h"
#include "common/paths.h"
#include "service/systemd_service_manager.h"
#include "service/tests/test_support.h"
#include "service/unit_file.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

using namespace std::chrono_literals;
using test::FakeSystemctl;
using test::TempDir;

const char* const kProgram = "/opt/ixan/sbin/pollwerk";
// The activity log the configuration names.
const char* const kLogFile = "/srv/ixan-logs/ixansys.log";

// The unit installService writes: the program path, and the folders of the database and
// activity log that the configuration names, writable in the sandbox.
std::string expectedUnit(const std::string& program, const std::string& logFile) {
    // Builds the expected unit with unitFileText rather than a literal. The test therefore checks
    // which program path and folders go into the unit, not its exact layout.
    ServiceRegistration r;
    r.programPath = program;
    r.writableFolders = serviceWritableFolders(kDefaultDatabasePath, logFile);
    return unitFileText(r);
}

// Wraps each line in brackets so two vectors compare as one readable string. This also makes an
// empty list differ from a list holding one empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) {
        out += "[" + l + "]";
    }
    return out;
}

std::vector<std::string> dirEntries(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overload makes a missing folder yield an empty list instead of throwing.
    // Sorting keeps the comparison independent of directory order.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Missing creates no unit folder. IsAFile puts a regular file where the folder should be.
enum class UnitDir { Present, Missing, IsAFile };
// Foreign writes a unit file with unrelated contents. UndeletableDirectory makes the unit path a
// non-empty directory, which removing a file cannot delete.
enum class Unit { Absent, Foreign, UndeletableDirectory };

struct Scene {
    UnitDir unitDir = UnitDir::Present;
    Unit unit = Unit::Absent;
    // Pairs of a systemctl command and the exit code the recording program returns for it.
    // Commands not listed succeed.
    std::vector<std::pair<std::string, int>> systemctlCodes;
    // When set, the settings name a program that does not exist in the folder.
    bool systemctlMissing = false;
};

struct Outcome {
    bool result = false;
    std::string out;
    // The read position of standard input after the command: 1 when the command paused for a key
    // press, 0 when it read nothing.
    std::streamoff consumed = 0;
};

// Builds the scene in a fresh folder and runs one command in process.
class InstallHarness {
  public:
    explicit InstallHarness(const Scene& scene)
        : units_(dir_.file("units")), systemctl_(dir_, scene.systemctlCodes) {
        if (scene.unitDir == UnitDir::Present) {
            std::filesystem::create_directory(units_);
        } else if (scene.unitDir == UnitDir::IsAFile) {
            test::writeFile(units_, "not a folder\n");
        }
        if (scene.unit == Unit::Foreign) {
            test::writeFile(unitPath(), "# left by someone else\n");
        } else if (scene.unit == Unit::UndeletableDirectory) {
            // A child entry keeps the directory at the unit path non-empty.
            std::filesystem::create_directories(unitPath() + "/keep");
        }
        settings_.unitDir = units_;
        // The settings point the manager only at this test's folders, never at the real unit
        // folder or systemctl.
        settings_.systemctl =
            scene.systemctlMissing ? dir_.file("no-systemctl") : systemctl_.path();
    }

    // Each command gets a new manager built from the same settings, so nothing carries over
    // between calls.
    Outcome install(const ProgramPathFn& path) {
        SystemdServiceManager manager(settings_);
        // Three characters of input: a command that pauses reads one and moves on. consumed then
        // shows whether it waited, without blocking the test.
        std::istringstream in("abc");
        std::ostringstream out;
        Outcome o;
        o.result = installService(manager, kLogFile, in, out, path);
        o.out = out.str();
        // tellg gives the number of characters taken from "abc".
        o.consumed = in.tellg();
        return o;
    }
    Outcome uninstall() {
        SystemdServiceManager manager(settings_);
        std::istringstream in("abc");
        std::ostringstream out;
        Outcome o;
        o.result = uninstallService(manager, in, out);
        o.out = out.str();
        o.consumed = in.tellg();
        return o;
    }

    // Lets another user run the stand-in and record its calls; the unit folder stays
    // writable for its owner only.
    void openToEveryone() {
        ::chmod(dir_.path().c_str(), 0755);
        // The calls file is created empty first, so it already exists with mode 0666 when the
        // other user records into it.
        test::writeFile(systemctl_.callsPath(), "");
        ::chmod(systemctl_.callsPath().c_str(), 0666);
    }

    std::string unitPath() const { return units_ + "/IXAN.service"; }
    const std::string& units() const { return units_; }
    std::vector<std::string> calls() const { return systemctl_.calls(); }

  private:
    TempDir dir_;
    std::string units_;
    FakeSystemctl systemctl_;
    SystemdSettings settings_;
};

ProgramPathFn fixedPath(const std::string& path) {
    // A ProgramPathFn that always succeeds with the given path.
    return [path](std::string& p, int&) {
        p = path;
        return true;
    };
}

ProgramPathFn failingPath(int error) {
    // A ProgramPathFn that always fails with the given code, which the expected console text then
    // shows in parentheses.
    return [error](std::string&, int& code) {
        code = error;
        return false;
    };
}

const std::string kInstalling = "installing 'IXAN' as service...\n";
const std::string kUninstalling = "uninstalling system service 'IXAN'...\n";
const std::string kNoManager = "failed to open Service Manager!\n";

TEST(InstallServiceTest, Cases) {
    // Absent means no unit file afterwards. Created means the expected unit with mode 0644.
    // Unchanged means the same contents as before the command.
    enum class After { Absent, Created, Unchanged };
    struct Case {
        const char* what;
        Scene scene;
        ProgramPathFn path;
        bool result;
        std::string out;
        std::streamoff waits;
        std::vector<std::string> calls;
        After unit;
    };
    // When daemon-reload or enable fails, the expected calls end in another daemon-reload, and no
    // unit file remains.
    const std::vector<Case> cases = {
        // Success: three systemctl calls, the unit file written, no wait.
        {"fresh install",
         {},
         fixedPath(kProgram),
         true,
         kInstalling + "system service 'IXAN' was created\n",
         0,
         {"show-environment", "daemon-reload", "enable IXAN.service"},
         After::Created},
        {"already installed",
         {UnitDir::Present, Unit::Foreign, {}, false},
         fixedPath(kProgram),
         true,
         kInstalling + "'IXAN' is already installed as Win32 System service!\n",
         1,
         {"show-environment"},
         After::Unchanged},
        // The service manager cannot be opened.
        {"systemd not reachable",
         {UnitDir::Present, Unit::Absent, {{"show-environment", 1}}, false},
         fixedPath(kProgram),
         false,
         kInstalling + kNoManager,
         1,
         {"show-environment"},
         After::Absent},
        {"no systemctl program",
         {UnitDir::Present, Unit::Absent, {}, true},
         fixedPath(kProgram),
         false,
         kInstalling + kNoManager,
         1,
         {},
         After::Absent},
        {"unit folder missing",
         {UnitDir::Missing, Unit::Absent, {}, false},
         fixedPath(kProgram),
         false,
         kInstalling + kNoManager,
         1,
         {"show-environment"},
         After::Absent},
        {"unit folder is a file",
         {UnitDir::IsAFile, Unit::Absent, {}, false},
         fixedPath(kProgram),
         false,
         kInstalling + kNoManager,
         1,
         {"show-environment"},
         After::Absent},
        // The own path is fetched before the probe: reported even when installed.
        {"own path unknown",
         {},
         failingPath(2),
         false,
         kInstalling + "GetModuleFileName failed (2)\n",
         0,
         {"show-environment"},
         After::Absent},
        {"own path unknown, already installed",
         {UnitDir::Present, Unit::Foreign, {}, false},
         failingPath(13),
         false,
         kInstalling + "GetModuleFileName failed (13)\n",
         0,
         {"show-environment"},
         After::Unchanged},
        // A failed systemctl step leaves no registration behind.
        {"daemon-reload fails",
         {UnitDir::Present, Unit::Absent, {{"daemon-reload", 3}}, false},
         fixedPath(kProgram),
         false,
         kInstalling + "CreateService failed (ErrorCode: 3)\n",
         0,
         {"show-environment", "daemon-reload", "daemon-reload"},
         After::Absent},
        {"enable fails",
         {UnitDir::Present, Unit::Absent, {{"enable", 4}}, false},
         fixedPath(kProgram),
         false,
         kInstalling + "CreateService failed (ErrorCode: 4)\n",
         0,
         {"show-environment", "daemon-reload", "enable IXAN.service", "daemon-reload"},
         After::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallHarness h(c.scene);
        // Snapshot for the Unchanged check. It is empty when there is no unit yet.
        const std::string before =
            test::fileExists(h.unitPath()) ? test::readFile(h.unitPath()) : "";
        const Outcome o = h.install(c.path);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.consumed, c.waits) << "characters read from standard input";
        // Compares the recorded systemctl calls, in order.
        EXPECT_EQ(joinLines(h.calls()), joinLines(c.calls));
        switch (c.unit) {
            case After::Absent:
                EXPECT_FALSE(test::fileExists(h.unitPath()));
                break;
            case After::Unchanged:
                EXPECT_EQ(test::readFile(h.unitPath()), before);
                break;
            case After::Created: {
                EXPECT_EQ(test::readFile(h.unitPath()), expectedUnit(kProgram, kLogFile));
                struct stat st {};
                ASSERT_EQ(::stat(h.unitPath().c_str(), &st), 0);
                // 07777 masks off the file-type bits, leaving the permission and special bits.
                EXPECT_EQ(st.st_mode & 07777, 0644u);
                break;
            }
        }
        // Only checked when the folder exists. For Missing or IsAFile there is nothing to list.
        if (c.scene.unitDir == UnitDir::Present) {
            // No temporary file is left behind.
            const std::vector<std::string> entries = dirEntries(h.units());
            const std::vector<std::string> expected = test::fileExists(h.unitPath())
                                                          ? std::vector<std::string>{"IXAN.service"}
                                                          : std::vector<std::string>{};
            EXPECT_EQ(joinLines(entries), joinLines(expected));
        }
    }
}

// Run by a user who may not write the unit folder, as an operator without root.
TEST(InstallServiceTest, UnwritableUnitFolderCannotBeOpened) {
    // A default Scene: folder present, no unit, and every systemctl command succeeding.
    InstallHarness h(Scene{});
    h.openToEveryone();
    Outcome o;
    // Without root, removing write permission from the folder is enough. Permission is given back
    // afterwards so the folder's contents can be deleted.
    if (::geteuid() != 0) {
        ::chmod(h.units().c_str(), 0555);
        o = h.install(fixedPath(kProgram));
        ::chmod(h.units().c_str(), 0755);
    } else {
        // Root may write anywhere: the command runs in a child as "nobody".
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The child reports through its exit status (1 for success, 0 for failure) and through the
        // pipe. 99 means it could not drop privileges.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            // Group first, because once the user ID is no longer root the process may not change
            // its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(99);
            }
            const Outcome child = h.install(fixedPath(kProgram));
            // consumed and the console text, joined by a bar, for example "1|installing 'IXAN' as
            // service...". The parent splits at the first bar.
            const std::string report = std::to_string(child.consumed) + "|" + child.out;
            [[maybe_unused]] const ssize_t n = ::write(fds[1], report.data(), report.size());
            ::_exit(child.result ? 1 : 0);
        }
        ::close(fds[1]);
        std::string report;
        char buf[256];
        ssize_t n = 0;
        // Reads until end of file, which arrives when the child exits. The parent's own write end
        // was closed just above; otherwise read would never see end of file.
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
            report.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 99) << "cannot become nobody";
        // Maps the exit status back to a result: 1 was success.
        o.result = WEXITSTATUS(status) == 1;
        const auto bar = report.find('|');
        ASSERT_NE(bar, std::string::npos) << report;
        o.consumed = std::stoll(report.substr(0, bar));
        o.out = report.substr(bar + 1);
    }
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, kInstalling + kNoManager);
    EXPECT_EQ(o.consumed, 1);
    EXPECT_EQ(joinLines(h.calls()), joinLines({"show-environment"}))
        << "systemd was reachable; the folder must be the reason";
    EXPECT_FALSE(test::fileExists(h.unitPath()));
}

TEST(UninstallServiceTest, Cases) {
    struct Case {
        const char* what;
        Scene scene;
        bool result;
        std::string out;
        std::streamoff waits;
        std::vector<std::string> calls;
        // Whether the unit path still exists after the command.
        bool unitAfter;
    };
    // "not installed" reports success but still waits for a key. A failed removal reports failure
    // and leaves the unit in place.
    const std::vector<Case> cases = {
        {"installed",
         {UnitDir::Present, Unit::Foreign, {}, false},
         true,
         kUninstalling + "system service 'IXAN' was removed\n",
         0,
         {"show-environment", "disable IXAN.service", "daemon-reload"},
         false},
        // disable's result is not examined; the unit file decides.
        {"disable fails",
         {UnitDir::Present, Unit::Foreign, {{"disable", 1}}, false},
         true,
         kUninstalling + "system service 'IXAN' was removed\n",
         0,
         {"show-environment", "disable IXAN.service", "daemon-reload"},
         false},
        {"not installed",
         {},
         true,
         kUninstalling + "\n'IXAN' is not installed as Win32 System service!\n",
         1,
         {"show-environment"},
         false},
        {"systemd not reachable",
         {UnitDir::Present, Unit::Foreign, {{"show-environment", 1}}, false},
         false,
         kUninstalling + kNoManager,
         1,
         {"show-environment"},
         true},
        {"unit folder missing",
         {UnitDir::Missing, Unit::Absent, {}, false},
         false,
         kUninstalling + kNoManager,
         1,
         {"show-environment"},
         false},
        // A registration that cannot be removed is never reported as removed.
        {"unit file cannot be removed",
         {UnitDir::Present, Unit::UndeletableDirectory, {}, false},
         false,
         kUninstalling + "failed to open service!\n",
         1,
         {"show-environment", "disable IXAN.service", "daemon-reload"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallHarness h(c.scene);
        const Outcome o = h.uninstall();
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.consumed, c.waits) << "characters read from standard input";
        EXPECT_EQ(joinLines(h.calls()), joinLines(c.calls));
        // With systemd unreachable, the foreign unit is left untouched, because nothing runs after
        // show-environment fails.
        EXPECT_EQ(test::fileExists(h.unitPath()), c.unitAfter);
    }
}

TEST(SystemdServiceManagerTest, StopAndStartRunSystemctlAndReportItsOutcome) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> codes;
        bool stopped;
        bool started;
    };
    // Stop and start are independent: a failing stop does not prevent start from running.
    const Case cases[] = {{"both succeed", {}, true, true},
                          {"stop fails", {{"stop", 5}}, false, true},
                          {"start fails", {{"start", 1}}, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        FakeSystemctl systemctl(dir, c.codes);
        SystemdServiceManager manager({dir.path(), systemctl.path()});
        // open issues show-environment, the first recorded call.
        EXPECT_TRUE(manager.open());
        EXPECT_EQ(manager.stopService("IXAN"), c.stopped);
        EXPECT_EQ(manager.startService("IXAN"), c.started);
        // Both commands run and are recorded, whatever exit code the first one returns.
        EXPECT_EQ(joinLines(systemctl.calls()),
                  joinLines({"show-environment", "stop IXAN.service", "start IXAN.service"}));
    }
}

TEST(SystemdServiceManagerTest, EnvironmentNamesTheUnitFolderAndSystemctl) {
    ::setenv("IXAN_SYSTEMD_UNIT_DIR", "/tmp/units", 1);
    ::setenv("IXAN_SYSTEMCTL", "/tmp/fake", 1);
    // With both variables set, the settings take them as given.
    SystemdSettings s = systemdSettingsFromEnvironment();
    EXPECT_EQ(s.unitDir, "/tmp/units");
    EXPECT_EQ(s.systemctl, "/tmp/fake");
    ::setenv("IXAN_SYSTEMD_UNIT_DIR", "", 1);
    ::unsetenv("IXAN_SYSTEMCTL");
    // An empty IXAN_SYSTEMD_UNIT_DIR is treated like an unset one: both settings fall back to
    // their defaults.
    s = systemdSettingsFromEnvironment();
    EXPECT_EQ(s.unitDir, "/etc/systemd/system");
    EXPECT_EQ(s.systemctl, "systemctl");
    ::unsetenv("IXAN_SYSTEMD_UNIT_DIR");
}

// The commands as an operator runs them: the binary, a terminal-like standard input,
// the settings store and the unit folder named by the environment.
class InstallCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Gives each test a unit folder and a settings store with one device section and a log in
        // the test folder, so the unit's writable folders can be checked.
        std::filesystem::create_directory(units_);
        test::writeFile(dir_.file("registry"), "path=" + dir_.file("ixan.ini") +
                                                   "\nmdb_path=" + dir_.file("ixan_log.db") + "\n");
        test::writeFile(dir_.file("ixan.ini"),
                        "[Global]\nlog=" + dir_.file("ixan.log") + "\n[10.0.0.5]\n");
    }

    struct Run {
        std::string out;
        bool waited = false;
        int status = -1;
    };

    // Runs pollwerk with one argument and an open, silent standard input. A command
    // that must not wait has to end on its own. One that must wait has to print all of
    // `out` and then still be running a second later; it then gets a line end.
    Run run(const std::string& command, const std::string& out, bool expectWait) {
        test::ChildOptions o;
        o.argv = {IXAN_POLLWERK_PATH, command};
        // NOTIFY_SOCKET is removed so the command runs as it would from an operator's shell, not
        // under systemd.
        o.unset = {"NOTIFY_SOCKET"};
        o.set = {{"IXAN_REGISTRY", dir_.file("registry")},
                 {"IXAN_SYSTEMD_UNIT_DIR", units_},
                 {"IXAN_SYSTEMCTL", systemctl_.path()}};
        // A pipe kept open gives a standard input that is silent but never ends, so a waiting
        // command blocks instead of reading end of file.
        o.stdinPipe = true;
        o.stdoutPath = dir_.file("stdout");
        o.stderrPath = dir_.file("stderr");
        test::Child child(o);
        Run r;
        std::optional<int> status;
        // Waits up to 10 s for stdout to match out exactly, or for the child to end. If it is
        // still running a second later, it counts as waiting for Enter.
        if (expectWait) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (test::readFile(dir_.file("stdout")) != out && child.running() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(10ms);
            }
            status = child.waitFor(1s);
            r.waited = !status;
            if (r.waited) {
                // The line end lets the waiting command finish, so its exit status can be checked.
                child.writeInput("\n");
            }
        }
        // Commands that must not wait, and those just given a line end, get 10 s to exit.
        if (!status) {
            status = child.waitFor(10s);
        }
        EXPECT_TRUE(status) << command << " did not end";
        // -1 when the child never ended, which fails the exit-status checks in the callers.
        r.status = status.value_or(-1);
        r.out = test::readFile(dir_.file("stdout"));
        return r;
    }

    TempDir dir_;
    // Initialized from dir_, which is declared before it and so already exists.
    std::string units_ = dir_.file("units");
    // No exit codes are given, so every systemctl command succeeds.
    FakeSystemctl systemctl_{dir_};
};

TEST_F(InstallCommandTest, InstallTwiceThenUninstallTwice) {
    // The unit is expected to name the binary by its canonical path, with symlinks resolved.
    const std::string program = std::filesystem::canonical(IXAN_POLLWERK_PATH).string();
    struct Step {
        const char* command;
        std::string out;
        bool waits;
        std::vector<std::string> calls;
        bool unitAfter;
    };
    // The steps share one folder and build on each other: install, install again, uninstall,
    // uninstall again. The upper- and lower-case command names show that commands are matched
    // without regard to case.
    const Step steps[] = {
        {"installService",
         kInstalling + "system service 'IXAN' was created\n",
         false,
         {"show-environment", "daemon-reload", "enable IXAN.service"},
         true},
        {"INSTALLSERVICE",
         kInstalling + "'IXAN' is already installed as Win32 System service!\n",
         true,
         {"show-environment"},
         true},
        {"uninstallService",
         kUninstalling + "system service 'IXAN' was removed\n",
         false,
         {"show-environment", "disable IXAN.service", "daemon-reload"},
         false},
        {"uninstallservice",
         kUninstalling + "\n'IXAN' is not installed as Win32 System service!\n",
         true,
         {"show-environment"},
         false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        // Each step checks only the calls it made itself.
        systemctl_.clearCalls();
        const Run r = run(s.command, s.out, s.waits);
        // Every step, failing or not, is expected to exit with status 0.
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
        EXPECT_EQ(r.out, s.out) << "systemctl's own output must not reach the console";
        EXPECT_EQ(r.waited, s.waits) << "still waiting for Enter after its last message";
        EXPECT_EQ(joinLines(systemctl_.calls()), joinLines(s.calls));
        EXPECT_EQ(test::fileExists(units_ + "/IXAN.service"), s.unitAfter);
        if (s.unitAfter) {
            EXPECT_EQ(test::readFile(units_ + "/IXAN.service"),
                      expectedUnit(program, dir_.file("ixan.log")));
            // The test folder holds ixan.log, so this looks for that folder, preceded by " -", as
            // the last entry on a unit line.
            EXPECT_NE(test::readFile(units_ + "/IXAN.service").find(" -" + dir_.path() + "\n"),
                      std::string::npos)
                << "the folder of the configured log must be writable in the sandbox";
        }
    }
}

TEST_F(InstallCommandTest, FailuresStillEndWithExitCodeZero) {
    // Rewrites the stand-in in place: systemd cannot be reached.
    const FakeSystemctl unreachable(dir_, {{"show-environment", 1}});
    struct Step {
        const char* command;
        std::string out;
    };
    const Step steps[] = {{"installService", kInstalling + kNoManager},
                          {"uninstallService", kUninstalling + kNoManager}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        // Both failures are expected to pause for Enter after their message and still exit with
        // status 0.
        const Run r = run(s.command, s.out, true);
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
        EXPECT_EQ(r.out, s.out);
        EXPECT_TRUE(r.waited) << "still waiting for Enter after its last message";
        EXPECT_FALSE(test::fileExists(units_ + "/IXAN.service"));
    }
}

}  // namespace
}  // namespace ixan
