/*
 * Tests ReplacingFile by snapshotting a temporary folder before and after each replacement. On
 * success only the written file may change, to the new content and the expected mode; on failure
 * nothing may change and no temporary file may remain. A table covers new and existing files,
 * modes, symbolic links, bad names and missing folders, and checks the failed step, errno, message
 * start and error kind. Other tests cover destruction without commit, the order of many writes, a
 * write past the file size limit, a read-only target and keeping the owner.
 */
#include "common/replacing_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "common/errno_status.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

namespace fs = std::filesystem;

const std::string kNew = "new content\n";

// Every entry below a folder: file contents, link targets and folders, by name.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    // directory_entry::is_symlink looks at the link itself, so a link is recorded by its target
    // text and not by what it points to.
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().lexically_relative(folder).string();
        if (e.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        } else if (e.is_directory()) {
            entries[name] = "folder";
        } else {
            entries[name] = "file " + test::readFile(e.path().string());
        }
    }
    return entries;
}

// One line per entry, line ends in contents shown as \n.
std::string print(const std::map<std::string, std::string>& entries) {
    std::string text;
    for (const auto& [name, what] : entries) {
        text += name + ": ";
        for (char c : what) {
            text += c == '\n' ? std::string("\\n") : std::string(1, c);
        }
        text += "\n";
    }
    return text;
}

mode_t modeOf(const std::string& path) {
    struct stat st {};
    // Keeps the permission bits plus setuid, setgid and sticky. A path that cannot be stat'ed
    // gives 0.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

mode_t currentUmask() {
    // The umask can only be read by setting it, so it is set to 0 and put back at once. Files
    // created without exactMode are expected at 0666 less this mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

struct Case {
    const char* what;
    // Prepares the folder; returns the path to replace.
    std::function<std::string(const test::TempDir&)> prepare;
    ReplacingFileOptions options;
    ReplacingFileStep failedStep = ReplacingFileStep::None;
    int errorNumber = 0;
    std::string written;          // on success: the file that holds the new content
    mode_t mode = 0;              // on success: its mode
    std::string errorStart = {};  // on failure: how error() begins
};

std::string plainFile(const test::TempDir& dir, mode_t mode) {
    const std::string path = dir.file("data.txt");
    test::writeFile(path, "old content\n");
    ::chmod(path.c_str(), mode);
    return path;
}

std::string linkToFile(const test::TempDir& dir) {
    test::writeFile(dir.file("real.txt"), "old content\n");
    ::chmod(dir.file("real.txt").c_str(), 0604);
    // The link is relative, so the snapshot records "link to real.txt". The followed case expects
    // the new content in real.txt, with the link left as it was.
    fs::create_symlink("real.txt", dir.file("data.txt"));
    return dir.file("data.txt");
}

TEST(ReplacingFile, Cases) {
    const mode_t umaskBits = currentUmask();
    // keep passes the old file's mode on. wizard turns on every option, with an exact 0640 for a
    // file that did not exist.
    const ReplacingFileOptions keep{.keepMode = true};
    const ReplacingFileOptions wizard{.newFileMode = 0640,
                                      .exactMode = true,
                                      .keepMode = true,
                                      .keepOwner = true,
                                      .followSymlink = true,
                                      .refuseUnwritable = true};
    const Case cases[] = {
        {"new file, mode less the umask",
         [](const test::TempDir& d) { return d.file("data.txt"); },
         {},
         ReplacingFileStep::None,
         0,
         "data.txt",
         static_cast<mode_t>(0666 & ~umaskBits)},
        {"new file, exact mode",
         [](const test::TempDir& d) { return d.file("data.txt"); },
         {.newFileMode = 0604, .exactMode = true},
         ReplacingFileStep::None,
         0,
         "data.txt",
         0604},
        {"replaced file gets the new file's mode",
         [](const test::TempDir& d) { return plainFile(d, 0600); },
         {.newFileMode = 0644, .exactMode = true},
         ReplacingFileStep::None,
         0,
         "data.txt",
         0644},
        {"replaced file keeps its mode", [](const test::TempDir& d) { return plainFile(d, 0604); },
         keep, ReplacingFileStep::None, 0, "data.txt", 0604},
        {"relative path",
         [](const test::TempDir& d) {
             // This changes the process's working folder. The loop restores it right after the
             // commit, before any check can stop the case.
             fs::current_path(d.path());
             return std::string("data.txt");
         },
         {},
         ReplacingFileStep::None,
         0,
         "data.txt",
         static_cast<mode_t>(0666 & ~umaskBits)},
        {"link at the target is replaced", [](const test::TempDir& d) { return linkToFile(d); },
         keep, ReplacingFileStep::None, 0, "data.txt", 0604},
        {"link at the target is followed", [](const test::TempDir& d) { return linkToFile(d); },
         wizard, ReplacingFileStep::None, 0, "real.txt", 0604},
        {"dangling link cannot be followed",
         [](const test::TempDir& d) {
             // The link names a file that does not exist, so following it fails with ENOENT in
             // realpath.
             fs::create_symlink("nowhere.txt", d.file("data.txt"));
             return d.file("data.txt");
         },
         wizard, ReplacingFileStep::ResolveLink, ENOENT, "", 0, "realpath "},
        {"no file name",
         [](const test::TempDir&) { return std::string(); },
         {},
         ReplacingFileStep::Name,
         0,
         "",
         0,
         "no file name given"},
        {"folder name",
         [](const test::TempDir& d) { return d.file("sub") + "/"; },
         {},
         ReplacingFileStep::Name,
         0,
         "",
         0,
         "'"},
        {"missing folder",
         [](const test::TempDir& d) { return d.file("none/data.txt"); },
         {},
         ReplacingFileStep::Create,
         ENOENT,
         "",
         0,
         "open "},
        {"missing folder, exact mode",
         [](const test::TempDir& d) { return d.file("none/data.txt"); }, wizard,
         ReplacingFileStep::Create, ENOENT, "", 0, "mkstemp "},
        {"file where the folder should be",
         [](const test::TempDir& d) {
             // A regular file stands where the target's folder should be, so creating the
             // temporary file fails with ENOTDIR.
             test::writeFile(d.file("plain"), "x");
             return d.file("plain/data.txt");
         },
         {},
         ReplacingFileStep::Create,
         ENOTDIR,
         "",
         0,
         "open "},
        {"folder in the way",
         [](const test::TempDir& d) {
             // Without refuseUnwritable the folder is not checked up front. The temporary file is
             // written and only the rename over the non-empty folder fails, with EISDIR. The file
             // inside shows the folder is left as it was.
             fs::create_directory(d.file("data.txt"));
             test::writeFile(d.file("data.txt/inside"), "keep");
             return d.file("data.txt");
         },
         {},
         ReplacingFileStep::Rename,
         EISDIR,
         "",
         0,
         "rename "},
        {"folder in the way is refused",
         [](const test::TempDir& d) {
             // With the wizard options the same folder is refused before anything is created.
             // NotRegular carries errno 0, so the expected kind is Invalid.
             fs::create_directory(d.file("data.txt"));
             return d.file("data.txt");
         },
         wizard, ReplacingFileStep::NotRegular, 0, "", 0, ""},
    };
    const fs::path start = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string path = c.prepare(dir);
        const auto before = snapshot(dir.path());
        // The constructor runs the checks and creates the temporary file, so Name, ResolveLink,
        // NotRegular and Create failures happen here. commit runs only if write returned true.
        ReplacingFile file(path, c.options);
        const bool written = file.write(kNew) && file.commit();
        // This restores the working folder so the relative-path case cannot leave later cases
        // inside a folder that is about to be removed.
        fs::current_path(start);

        EXPECT_EQ(file.failure().step, c.failedStep) << file.status().message();
        EXPECT_EQ(file.failure().errorNumber, c.errorNumber) << file.status().message();
        auto expected = before;
        if (c.failedStep == ReplacingFileStep::None) {
            ASSERT_TRUE(written) << file.status().message();
            expected[c.written] = "file " + kNew;
            EXPECT_EQ(modeOf(dir.file(c.written)), c.mode);
            EXPECT_EQ(file.status().message(), "");
        } else {
            EXPECT_FALSE(written);
            // rfind from position 0 can match only at the start, so it returns 0 exactly when the
            // message begins with errorStart.
            EXPECT_EQ(file.status().message().rfind(c.errorStart, 0), 0u)
                << file.status().message();
            // The kind callers branch on: the errno's, or a request that is wrong in itself.
            const ErrorKind kind =
                c.errorNumber == 0 ? ErrorKind::Invalid : errnoKind(c.errorNumber);
            EXPECT_EQ(file.status().kind(), kind)
                << "expected " << errorKindName(kind) << ", actual "
                << errorKindName(file.status().kind());
        }
        // Nothing else changed and no temporary file is left.
        EXPECT_EQ(print(snapshot(dir.path())), print(expected));
    }
}

TEST(ReplacingFile, WithoutCommitTheTargetStaysAndNoTemporaryFileIsLeft) {
    test::TempDir dir;
    const std::string path = plainFile(dir, 0644);
    {
        // The object goes out of scope without commit, so its destructor must remove the temporary
        // file whatever was written to it.
        ReplacingFile file(path);
        ASSERT_TRUE(file.isOpen()) << file.status().message();
        ASSERT_TRUE(file.write(std::string(300 * 1024, 'x')));
    }
    EXPECT_EQ(print(snapshot(dir.path())), "data.txt: file old content\\n\n");
}

// Writes larger and smaller than the buffer, and byte spans, arrive in order.
TEST(ReplacingFile, PiecesArriveInOrder) {
    test::TempDir dir;
    const std::string path = dir.file("big.bin");
    std::string expected;
    ReplacingFile file(path);
    for (int i = 0; i < 40; ++i) {
        // Piece i is i * 9973 bytes, from 0 up to 39 * 9973 = 388947. Each piece is followed by a
        // 3-byte span holding a NUL, 0xff and i.
        const std::string piece(static_cast<std::size_t>(i) * 9973,
                                static_cast<char>('a' + i % 26));
        ASSERT_TRUE(file.write(piece));
        expected += piece;
        const std::uint8_t bytes[] = {0, 0xff, static_cast<std::uint8_t>(i)};
        ASSERT_TRUE(file.write(std::span<const std::uint8_t>(bytes)));
        expected.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    ASSERT_TRUE(file.commit()) << file.status().message();
    // Compared with == rather than EXPECT_EQ, so a mismatch of hundreds of kilobytes is not
    // printed.
    EXPECT_TRUE(test::readFile(path) == expected) << "content differs";
}

// A write that fails half way (here: the file size limit) keeps the old file and leaves
// no temporary file. Runs in a child so the limit stays there.
TEST(ReplacingFile, FailedWriteKeepsTheOldFile) {
    for (const bool exact : {false, true}) {
        SCOPED_TRACE(exact ? "exact mode" : "mode less the umask");
        test::TempDir dir;
        const std::string path = plainFile(dir, 0644);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of killing the
            // child.
            std::signal(SIGXFSZ, SIG_IGN);
            // A limit of 64 KiB against 1 MiB of data, so the write step must fail in both modes.
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            // The object is destroyed at the closing brace, before _exit, so the temporary file's
            // removal runs; _exit would skip destructors.
            bool reported = false;
            {
                ReplacingFile file(path, {.newFileMode = 0644, .exactMode = exact});
                const bool written = file.write(std::string(1024 * 1024, 'x')) && file.commit();
                reported = !written && file.failure().step == ReplacingFileStep::Write &&
                           file.failure().errorNumber == EFBIG &&
                           file.status().message().rfind("write ", 0) == 0;
            }
            ::_exit(reported ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failure not reported";
        EXPECT_EQ(print(snapshot(dir.path())), "data.txt: file old content\\n\n");
    }
}

// Runs in a child that, when the tests run as root, becomes nobody: root may write any
// file.
TEST(ReplacingFile, ReadOnlyTargetIsRefusedOnlyWhenAsked) {
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "replaced");
        test::TempDir dir;
        const std::string path = plainFile(dir, 0444);
        // The folder is opened to everyone so an unprivileged child can still create and rename
        // the temporary file; only the target itself is read-only.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Exit code 99 marks a failed switch of ids, which the parent reports apart from a
            // wrong outcome. The group is changed first because after setuid the process may no
            // longer change it.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(99);
            }
            bool expected = false;
            {
                ReplacingFile file(path, {.refuseUnwritable = refuse});
                const bool written = file.write(kNew) && file.commit();
                // Without refuse, the read-only file is still replaced, since rename needs only
                // the folder's permission. With refuse, the constructor must stop at Access with
                // EACCES.
                expected = refuse ? !written && file.failure().step == ReplacingFileStep::Access &&
                                        file.failure().errorNumber == EACCES
                                  : written;
            }
            ::_exit(expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 99) << "cannot become nobody";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "unexpected outcome";
        EXPECT_EQ(print(snapshot(dir.path())),
                  refuse ? "data.txt: file old content\\n\n" : "data.txt: file new content\\n\n");
    }
}

TEST(ReplacingFile, OwnerAndGroupAreKeptOnlyWhenAsked) {
    for (const bool keepOwner : {false, true}) {
        SCOPED_TRACE(keepOwner ? "kept" : "not kept");
        test::TempDir dir;
        const std::string path = plainFile(dir, 0644);
        // A failed chown means the process may not set owners, so the test is skipped.
        if (::chown(path.c_str(), 4321, 8765) != 0) {
            GTEST_SKIP() << "changing the owner needs root";
        }
        ReplacingFile file(path, {.keepOwner = keepOwner});
        ASSERT_TRUE(file.write(kNew) && file.commit()) << file.status().message();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // Without keepOwner the new file belongs to the process that created it. With keepOwner,
        // both ids set by chown must be carried over.
        EXPECT_EQ(st.st_uid == 4321u && st.st_gid == 8765u, keepOwner)
            << "owner " << st.st_uid << ", group " << st.st_gid;
    }
}

}  // namespace
}  // namespace ixan
