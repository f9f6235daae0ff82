/*
 * Starts child processes for the tests and collects what they produce. runProcess runs a program
 * to its end with pipes on all three streams and gathers standard output and error until both
 * close or a time limit passes. Child starts a process with an optional input pipe and output
 * files and caches its wait status; runToEnd builds on it with files in a TempDir. ChildProcess
 * reads a child's standard output line by line through its own buffer and ends it with SIGTERM,
 * while runInChild forks to run a function and returns the text it produced. Every start goes
 * through spawn, and Child and ChildProcess wait through waitUntil, which polls waitpid without
 * blocking.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_dir.h"

// The process environment, copied by environmentWith and handed on unchanged when spawn gets no
// env.
extern char** environ;

namespace ixan::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps at 0 so poll never receives a negative, endless time-out; a deadline less than a
// millisecond away already counts as reached.
int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The inherited environment without the names in unset or set, then set.
std::vector<std::string> environmentWith(
    const std::vector<std::string>& unset,
    const std::vector<std::pair<std::string, std::string>>& set) {
    // Names in set are dropped from the inherited entries and appended at the end, so a set value
    // replaces the inherited one instead of adding a second entry: PATH=/bin with set {PATH, x}
    // leaves only PATH=x. An entry without '=' is its own name.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = false;
        for (const std::string& u : unset) {
            drop = drop || u == name;
        }
        for (const auto& s : set) {
            drop = drop || s.first == name;
        }
        if (!drop) {
            env.push_back(entry);
        }
    }
    for (const auto& s : set) {
        env.push_back(s.first + "=" + s.second);
    }
    return env;
}

// The pointers point into the strings' buffers, end with the nullptr posix_spawn expects, and stay
// valid only while strings lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Where the child's standard input, output and error go: a descriptor of the test
// (fd >= 0), a file opened for it (path), or the test's own.
struct Stream {
    int fd = -1;
    std::string path;
};

// Starts argv[0] with the streams and an empty signal mask; posix_spawn's error code.
int spawn(std::vector<std::string> argv, std::vector<std::string>* env, const Stream (&streams)[3],
          pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int i = 0; i < 3; ++i) {
        if (streams[i].fd >= 0) {
            // The pipe ends are O_CLOEXEC, so the originals close at exec while the dup2 copies on
            // 0, 1 and 2, which do not inherit the flag, stay open.
            posix_spawn_file_actions_adddup2(&actions, streams[i].fd, i);
        } else if (!streams[i].path.empty()) {
            // Standard input is opened read-only, output and error are created or truncated with
            // mode 0644; a stream with neither fd nor path keeps the test's own.
            posix_spawn_file_actions_addopen(&actions, i, streams[i].path.c_str(),
                                             i == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
        }
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t empty;
    sigemptyset(&empty);
    // The child starts with no blocked signals whatever the calling thread blocks, so the SIGTERM
    // of terminate reaches it.
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    // argv is taken by value so these pointers refer to a copy that lives for the whole call.
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp;
    if (env != nullptr) {
        envp = pointers(*env);
    }
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(),
                                 env != nullptr ? envp.data() : environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // A pid of -1 after failure keeps the destructors from signalling or reaping anything.
        pid = -1;
    }
    return rc;
}

// The wait status once pid has ended, nullopt when it still runs at the deadline.
std::optional<int> waitUntil(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        // WNOHANG returns 0 while the child runs; the check comes before the deadline test, so a
        // time-out of 0 still looks once.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            return status;
        }
        // EINTR is retried; any other error, such as a child reaped before, ends the wait like a
        // deadline.
        if ((r < 0 && errno != EINTR) || Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// SIGKILL cannot be caught, so the blocking waitpid that follows returns and no zombie remains.
void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& input,
                         std::chrono::milliseconds limit) {
    ProcessResult result;
    int in[2];
    int out[2];
    int err[2];
    // An early return leaves result at its defaults; the UniqueFds made so far close the pipes
    // already opened.
    if (::pipe2(in, O_CLOEXEC) != 0) {
        return result;
    }
    UniqueFd inRead(in[0]), inWrite(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    UniqueFd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) {
        return result;
    }
    UniqueFd errRead(err[0]), errWrite(err[1]);

    std::vector<std::string> unset;
    std::vector<std::pair<std::string, std::string>> set;
    for (const auto& [name, value] : env) {
        // The kUnset value removes the variable from the child's environment instead of setting
        // it.
        if (value == kUnset) {
            unset.push_back(name);
        } else {
            set.emplace_back(name, value);
        }
    }
    std::vector<std::string> environment = environmentWith(unset, set);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = -1;
    const int rc = spawn(argv, &environment,
                         {{inRead.get(), {}}, {outWrite.get(), {}}, {errWrite.get(), {}}}, pid);
    // The parent closes the child's ends at once; otherwise its own open write ends would keep the
    // reads below from ever seeing end of file.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (rc != 0) {
        return result;
    }
    // The input goes in with one write before any output is read; closing the write end then gives
    // the child end of file on its input.
    if (!input.empty()) {
        [[maybe_unused]] const ssize_t n = ::write(inWrite.get(), input.data(), input.size());
    }
    inWrite.reset();

    const auto deadline = Clock::now() + limit;
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        if (remainingMs(deadline) == 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, remainingMs(deadline)) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP or POLLERR also leads to a read, which returns 0 or fails and closes that
            // stream; the loop ends once both are closed.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[65536];
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // exitCode and signal are set only without a time-out; a killed child keeps the defaults.
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    if (!result.timedOut && WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

Child::Child(const ChildOptions& options) {
    std::vector<std::string> env = environmentWith(options.unset, options.set);
    int pipeFds[2] = {-1, -1};
    if (options.stdinPipe) {
        // A child that has ended must fail the test, not kill it.
        ::signal(SIGPIPE, SIG_IGN);
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        stdin_.reset(pipeFds[1]);
    }
    // Owns the read end, or -1 without a pipe, and closes it when the constructor returns, so only
    // the child keeps it; without a pipe, input comes from /dev/null.
    UniqueFd stdinRead(pipeFds[0]);
    const Stream streams[3] = {{stdinRead.get(), options.stdinPipe ? "" : "/dev/null"},
                               {-1, options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath},
                               {-1, options.stderrPath.empty() ? "/dev/null" : options.stderrPath}};
    const int rc = spawn(options.argv, &env, streams, pid_);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + options.argv.front() + ": " + std::strerror(rc));
    }
}

Child::~Child() {
    // status_ holds a status already reaped; waitpid can reap a child only once, so a second kill
    // and wait are skipped then.
    if (pid_ > 0 && !status_) {
        killAndReap(pid_);
    }
}

void Child::writeInput(const std::string& text) {
    if (stdin_) {
        // A single write with no retry; with SIGPIPE ignored, writing to an ended child returns an
        // error instead of killing the test.
        [[maybe_unused]] const ssize_t n = ::write(stdin_.get(), text.data(), text.size());
    }
}

std::optional<int> Child::waitFor(std::chrono::milliseconds timeout) {
    if (!status_) {
        // Caches the first status found, so later calls return it without waiting again.
        status_ = waitUntil(pid_, Clock::now() + timeout);
    }
    return status_;
}

bool Child::running() {
    // A time-out of zero makes one non-blocking check; once the child has ended this stays false.
    return !waitFor(std::chrono::milliseconds(0)).has_value();
}

ProcessResult runToEnd(ChildOptions options, const TempDir& dir,
                       std::chrono::milliseconds timeout) {
    // The files have fixed names, so each run in the same folder truncates the output of the
    // previous one.
    options.stdoutPath = dir.file("run-to-end.out");
    options.stderrPath = dir.file("run-to-end.err");
    ProcessResult result;
    {
        Child child(options);
        const std::optional<int> status = child.waitFor(timeout);
        result.timedOut = !status;
        if (status && WIFEXITED(*status)) {
            result.exitCode = WEXITSTATUS(*status);
        }
        if (status && WIFSIGNALED(*status)) {
            result.signal = WTERMSIG(*status);
        }
    }
    result.out = readFile(options.stdoutPath);
    result.err = readFile(options.stderrPath);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    out_.reset(fds[0]);
    UniqueFd writeEnd(fds[1]);
    // Only standard output is piped; input and error stay the test's own, and the inherited
    // environment is used unchanged. writeEnd closes when the constructor returns, so end of file
    // arrives when the child exits.
    if (spawn(argv, nullptr, {{}, {writeEnd.get(), {}}, {}}, pid_) != 0) {
        throw std::runtime_error("cannot start " + argv.front());
    }
}

ChildProcess::~ChildProcess() {
    // SIGTERM with a 2 s grace period first, SIGKILL only when the child is still running then.
    if (pid_ > 0 && !reaped_ && terminate(std::chrono::seconds(2)) < 0) {
        killAndReap(pid_);
    }
}

// Returns the exit code, or 128 plus the signal number when a signal ended it, so SIGTERM (15)
// gives 143; -1 when already reaped or still running at the time-out, and then the destructor
// kills it.
int ChildProcess::terminate(std::chrono::milliseconds timeout) {
    if (reaped_) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    const std::optional<int> status = waitUntil(pid_, Clock::now() + timeout);
    if (!status) {
        return -1;
    }
    reaped_ = true;
    if (WIFEXITED(*status)) {
        return WEXITSTATUS(*status);
    }
    return 128 + (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
}

// One read of up to 64 KiB per call; false at the deadline, on a poll time-out or error, or at end
// of file, which also sets ended_.
bool ChildProcess::fill(Clock::time_point deadline) {
    if (ended_ || remainingMs(deadline) == 0) {
        return false;
    }
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, remainingMs(deadline)) <= 0) {
        return false;
    }
    char chunk[65536];
    const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Returns the text before the newline and drops both; with "a\nb" buffered it returns "a"
        // and keeps "b", which no later line ends, so only readAll returns it.
        const std::size_t feed = buffer_.find('\n');
        if (feed != std::string::npos) {
            std::string line = buffer_.substr(0, feed);
            buffer_.erase(0, feed + 1);
            return line;
        }
        if (!fill(deadline)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> ChildProcess::readAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (fill(deadline)) {
    }
    // nullopt when the deadline came first; the text read so far stays in buffer_.
    if (!ended_) {
        return std::nullopt;
    }
    return std::exchange(buffer_, {});
}

ChildResult runInChild(const std::function<std::string()>& step, int timeoutSeconds) {
    int fds[2];
    // A plain pipe without O_CLOEXEC is enough because the child never calls exec.
    if (::pipe(fds) != 0) {
        return {};
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        readEnd.reset();
        const std::string text = step();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(writeEnd.get(), text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    writeEnd.reset();
    ChildResult result;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    char buffer[4096];
    for (;;) {
        if (remainingMs(deadline) == 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd pfd{readEnd.get(), POLLIN, 0};
        // A poll time-out or error only loops back to the deadline check at the top.
        if (::poll(&pfd, 1, remainingMs(deadline)) <= 0) {
            continue;
        }
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        result.text.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // finished is true only for a normal exit, and then exitCode holds its code; a killed child
    // gives -1.
    result.finished = WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace ixan::test
