#pragma once
// Child processes for tests: programs run to their end with captured output, programs
// left running while the test talks to them, and test code run in a forked child. Every
// wait is bounded; a child still running when its object goes is killed and reaped.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_fd.h"

namespace ixan::test {

// How a program run to its end came out.
struct ProcessResult {
    int exitCode = -1;  // -1 when it did not end normally or did not start
    int signal = 0;     // the signal that ended it, 0 when none did
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Marks a variable for removal from the child's environment (as a value in runProcess's
// env).
inline constexpr const char* kUnset = "\x01unset";

// Runs program with args, the inherited environment changed by env, input on its standard
// input (small inputs only: they must fit the pipe buffer) and both outputs captured.
// Killed after limit.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

struct ChildOptions {
    std::vector<std::string> argv;
    // Removed from the inherited environment before `set` is applied.
    std::vector<std::string> unset;
    std::vector<std::pair<std::string, std::string>> set;
    // When true the child's standard input is a pipe the test writes to; otherwise
    // /dev/null.
    bool stdinPipe = false;
    std::string stdoutPath;  // /dev/null when empty
    std::string stderrPath;  // /dev/null when empty
};

// A started child with its output in files; killed and reaped by the destructor if still
// running. It starts with an empty signal mask whatever the test thread blocks.
class Child {
  public:
    // Throws std::runtime_error when the program cannot be started.
    explicit Child(const ChildOptions& options);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // Writes to the child's standard input (stdinPipe only).
    void writeInput(const std::string& text);
    void closeInput() { stdin_.reset(); }
    // The wait status once the child has ended, nullopt when it is still running after
    // timeout.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    bool running();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    UniqueFd stdin_;
};

class TempDir;

// Starts the child with its output in files of dir, waits at most timeout (then kills
// it) and returns what it printed.
ProcessResult runToEnd(ChildOptions options, const TempDir& dir, std::chrono::milliseconds timeout);

// A running program with its standard output on a pipe (standard error inherited).
// The destructor stops it with SIGTERM, then SIGKILL, and reaps it.
class ChildProcess {
  public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    // The next output line (without its LF), or nullopt when none came in time or the
    // output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Everything up to the end of the output, or nullopt when it did not end in time.
    std::optional<std::string> readAll(std::chrono::milliseconds timeout);
    // Sends SIGTERM and waits: the exit code, 128 + the signal when one ended it, or -1
    // when it did not end in time (it is left running then).
    int terminate(std::chrono::milliseconds timeout);

  private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    bool reaped_ = false;
    UniqueFd out_;
    std::string buffer_;
    bool ended_ = false;
};

// Runs step in a forked child; the child's text (what step returns) comes back through a
// pipe. finished is false when the child crashed or was killed after timeoutSeconds.
struct ChildResult {
    bool finished = false;
    int exitCode = -1;
    std::string text;
};
ChildResult runInChild(const std::function<std::string()>& step, int timeoutSeconds = 60);

}  // namespace ixan::test
