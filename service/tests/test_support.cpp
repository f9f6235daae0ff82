/*
 * Reads the activity log as messages without time stamps and builds a shell script that records
 * each systemctl call in a calls file. FakeSystemctl writes its script once, in the constructor.
 * Tests then point the service at path(), read calls() and reset with clearCalls() between steps.
 */
#include "service/tests/test_support.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ixan::test {

std::vector<std::string> logMessages(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(readFile(path));
    std::string line;
    // A line shorter than the 20 stamp characters is kept whole instead of being cut.
    constexpr std::size_t kStamp = 20;  // "YYYY-MM-DD HH:MM:SS "
    while (std::getline(in, line)) {
        out.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
    }
    return out;
}

namespace {

// Wraps s in single quotes for /bin/sh, turning each embedded quote into '\'' (close, escaped
// quote, reopen) so the path stays one word; a'b becomes 'a'\''b'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

FakeSystemctl::FakeSystemctl(const TempDir& dir, std::vector<std::pair<std::string, int>> exitCodes)
    : path_(dir.file("fake-systemctl")), callsPath_(dir.file("systemctl-calls")) {
    std::string script = "#!/bin/sh\n";
    script += "printf '%s\\n' \"$*\" >> " + shellQuote(callsPath_) + "\n";
    script += "echo 'systemctl noise on stdout'\n";
    script += "echo 'systemctl noise on stderr' >&2\n";
    script += "case \"$1\" in\n";
    // Verbs go into the case patterns unquoted, and any first argument not listed falls through to
    // exit 0.
    for (const auto& [verb, code] : exitCodes) {
        script += "  " + verb + ") exit " + std::to_string(code) + " ;;\n";
    }
    script += "esac\nexit 0\n";
    writeFile(path_, script);
    ::chmod(path_.c_str(), 0755);
}

std::vector<std::string> FakeSystemctl::calls() const {
    std::vector<std::string> out;
    std::istringstream in(readFile(callsPath_));
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

void FakeSystemctl::clearCalls() const {
    ::unlink(callsPath_.c_str());
}

}  // namespace ixan::test
