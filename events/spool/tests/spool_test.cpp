/*
 * Exercises the spool as these tests use it: SpoolWriter streams a body for one device key into a
 * file, and only commit() turns that file into an entry. scanSpool then lists the committed
 * entries oldest first, and readSpoolEntry, readSpoolDevice, removeSpoolEntry and
 * setSpoolEntryAside each act on one entry. Every test gets its own temporary folder through the
 * Spool fixture, so each listing starts empty. The tests also fix how the spool treats writers
 * that are dropped or killed, file modes under a strict umask, removing twice, broken headers and
 * the making of the spool folder itself.
 */
#include "events/spool/spool.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

namespace fs = std::filesystem;

// Keeps only the entry names, so a scan can be compared in order with the names spool() returned.
std::vector<std::string> names(const std::vector<SpoolEntry>& entries) {
    std::vector<std::string> out;
    for (const SpoolEntry& e : entries) {
        out.push_back(e.name);
    }
    return out;
}

// Lists every name in the folder (entries, temporary files and strangers alike), sorted so that a
// comparison does not depend on the order the directory gives.
std::vector<std::string> folderListing(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& item : fs::directory_iterator(folder)) {
        out.push_back(item.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Writes and commits one entry. A step that fails becomes a test failure carrying the writer's
// status, and a default SpoolEntry is returned so the caller still gets a value.
SpoolEntry spool(const std::string& folder, const std::string& device, const std::string& body) {
    SpoolWriter writer(folder, device);
    EXPECT_TRUE(writer.write(body)) << writer.status().message();
    std::optional<SpoolEntry> entry = writer.commit();
    EXPECT_TRUE(entry) << writer.status().message();
    return entry.value_or(SpoolEntry{});
}

// folder_ is initialised from dir_ and depends on members being initialised in declaration order,
// so dir_ must stay declared first.
class Spool : public testing::Test {
  protected:
    test::TempDir dir_;
    std::string folder_ = dir_.path();
};

// What goes in comes out byte for byte, whatever the bytes and the device key hold.
TEST_F(Spool, EntriesHoldTheDeviceAndTheBodyExactly) {
    // The cases cover CRLF and percent signs in the body, blanks, a query and percent escapes in
    // the key, a zero byte and bytes above 0x7F, a line feed and carriage return inside the key,
    // both fields empty, and a body of 300000 bytes plus a line feed.
    const std::pair<std::string, std::string> cases[] = {
        {"127.0.0.1:80/cgi/lgexport.cgi", "a,b\r\nc%2Cd\n"},
        {"host with blanks:8080/a b?x=%41", std::string("\0\xFF\xE4\n\n", 5)},
        {"h\nnewline\r%:1/", "no line feed at the end"},
        {"", ""},
        {"[::1]:80/", std::string(300000, 'x') + "\n"},
    };
    for (const auto& [device, body] : cases) {
        const SpoolEntry entry = spool(folder_, device, body);
        SpooledExport read;
        const Status readStatus = readSpoolEntry(entry, read);
        ASSERT_TRUE(readStatus.ok()) << readStatus.message();
        EXPECT_EQ(read.device, device);
        EXPECT_EQ(read.body, body) << "device " << device;
        std::string onlyDevice;
        const Status deviceStatus = readSpoolDevice(entry, onlyDevice);
        ASSERT_TRUE(deviceStatus.ok()) << deviceStatus.message();
        EXPECT_EQ(onlyDevice, device);
        // entry.bytes is the size of the whole file, header included, not only the body.
        EXPECT_EQ(entry.bytes, fs::file_size(entry.path));
        // the header is one line whatever the key holds
        const std::string file = test::readFile(entry.path);
        // The key "h\nnewline\r%:1/" holds a line feed, so this check passes only if the header
        // writes that key in some other form.
        EXPECT_EQ(file.substr(file.find('\n') + 1), body);
        ASSERT_TRUE(removeSpoolEntry(entry).ok());
    }
    // Each entry is removed after it is checked, so an empty folder also shows that no temporary
    // file stayed behind a commit.
    EXPECT_TRUE(folderListing(folder_).empty());
}

TEST_F(Spool, ScanListsCompleteEntriesOldestFirstAndNothingElse) {
    std::vector<std::string> written;
    for (int i = 0; i < 5; ++i) {
        // Names are collected in the order of writing; the scan must give them back in that same
        // order.
        written.push_back(spool(folder_, "d" + std::to_string(i), "line\n").name);
    }
    // what is no entry: a writer at work, the refused lines, a file set aside, a stranger
    SpoolWriter busy(folder_, "busy");
    ASSERT_TRUE(busy.write("half a bo"));
    ASSERT_TRUE(appendRefusedLines(folder_, "x\n").ok());
    test::writeFile(dir_.file("README"), "mine\n");
    test::writeFile(dir_.file(written[0] + ".bad"), "set aside\n");
    // A directory whose name ends in .export must not be listed even though its name looks like an
    // entry's.
    fs::create_directory(dir_.file("9999999999999999-0000000001-000000.export"));

    std::vector<SpoolEntry> entries;
    ASSERT_TRUE(scanSpool(folder_, entries).ok());
    // Only the five committed entries come back; the .bad file beside the first one is skipped
    // along with the rest.
    EXPECT_EQ(names(entries), written);
    // a name sorts by the time of receipt first
    for (std::size_t i = 1; i < written.size(); ++i) {
        EXPECT_LT(written[i - 1], written[i]);
    }
    // The scan leaves files it does not know where they are.
    EXPECT_TRUE(fs::exists(dir_.file("README")));
}

TEST_F(Spool, AWriterThatFailsOrIsDroppedLeavesNothing) {
    {
        // This writer leaves scope without commit, so its destructor has to remove the partial
        // file.
        SpoolWriter dropped(folder_, "d");
        ASSERT_TRUE(dropped.ok()) << dropped.status().message();
        ASSERT_TRUE(dropped.write("body\n"));
    }
    EXPECT_TRUE(folderListing(folder_).empty());

    // A writer whose folder is missing already fails when it is built. Its status names the open
    // of a path inside that folder, and write and commit then fail too.
    SpoolWriter nowhere(dir_.file("missing/folder"), "d");
    EXPECT_FALSE(nowhere.ok());
    EXPECT_NE(nowhere.status().message().find("open " + dir_.file("missing/folder") + "/."),
              std::string::npos)
        << nowhere.status().message();
    EXPECT_FALSE(nowhere.write("x"));
    EXPECT_FALSE(nowhere.commit());
}

// A writer killed before its commit leaves a temporary file; the next scan removes it once
// its process is gone, but never one of a writer that still runs.
TEST_F(Spool, TemporaryFilesOfDeadWritersAreRemoved) {
    // The child writes and then exits without unwinding, so its temporary file outlives a process
    // that no longer exists.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SpoolWriter writer(folder_, "killed");
        writer.write("half");
        ::_exit(writer.ok() ? 0 : 1);  // no destructor: as after kill -9
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 0 means the child's writer was ready, so a temporary file really was left behind.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    SpoolWriter alive(folder_, "alive");
    ASSERT_TRUE(alive.write("half"));
    // There are two temporary files now: the dead child's and the one of this process's live
    // writer.
    ASSERT_EQ(folderListing(folder_).size(), 2u);

    std::vector<SpoolEntry> entries;
    ASSERT_TRUE(scanSpool(folder_, entries).ok());
    EXPECT_TRUE(entries.empty());
    const auto left = folderListing(folder_);
    ASSERT_EQ(left.size(), 1u);
    // The file that stays belongs to this process, whose id is part of its name.
    EXPECT_NE(left[0].find(std::to_string(::getpid())), std::string::npos) << left[0];
    EXPECT_TRUE(alive.commit());
}

TEST_F(Spool, FilesAreReadableForTheGroupOnlyWhateverTheUmask) {
    // A umask of 0077 would strip group read, so the mode checks below show that the spool sets
    // the modes itself.
    const mode_t old = ::umask(0077);
    const SpoolEntry entry = spool(folder_, "d", "x\n");
    ASSERT_TRUE(appendRefusedLines(folder_, "r\n").ok());
    ::umask(old);
    EXPECT_EQ(fs::status(entry.path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat st {};
    ASSERT_EQ(::stat(dir_.file(kRefusedLinesFile).c_str(), &st), 0);
    // The refused-lines file gets mode 0640, the same owner read-write and group read as the
    // entries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Spool, RemovingTwiceAndReadingWhatIsGoneAreNoErrors) {
    const SpoolEntry entry = spool(folder_, "d", "x\n");
    EXPECT_TRUE(removeSpoolEntry(entry).ok());
    // Removing an entry that is already gone counts as success.
    EXPECT_TRUE(removeSpoolEntry(entry).ok()) << "removed meanwhile by another process";
    SpooledExport read;
    // Reading an entry that was removed reports NotFound rather than success.
    EXPECT_TRUE(readSpoolEntry(entry, read).is(ErrorKind::NotFound));
}

TEST_F(Spool, AFileWithoutHeaderIsNoSpoolFileAndCanBeSetAside) {
    const SpoolEntry entry = spool(folder_, "d", "x\n");
    // Each content lacks a usable header: there is no marker, the file is empty, the header has no
    // line feed, or the header has a line feed but a key the reader does not take.
    for (const std::string& content :
         {std::string("no header\n"), std::string(""), std::string("IXAN-SPOOL 1 d"),
          std::string("IXAN-SPOOL 1 bad%4\nbody")}) {
        test::writeFile(entry.path, content);
        SpooledExport read;
        const Status refused = readSpoolEntry(entry, read);
        EXPECT_TRUE(refused.is(ErrorKind::InvalidData)) << content;
        EXPECT_NE(refused.message().find("is no spool file"), std::string::npos)
            << refused.message();
    }
    // Setting the entry aside renames it with a .bad suffix, and the scan then skips it.
    ASSERT_TRUE(setSpoolEntryAside(entry).ok());
    std::vector<SpoolEntry> entries;
    ASSERT_TRUE(scanSpool(folder_, entries).ok());
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(fs::exists(entry.path + ".bad"));
}

TEST_F(Spool, AMissingFolderIsMadeLikeTheDatabaseFolder) {
    const std::string model = dir_.file("db");
    fs::create_directory(model);
    ::chmod(model.c_str(), 02750);
    const std::string folder = model + "/spool";
    ASSERT_TRUE(prepareSpoolFolder(folder, model).ok());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02750u);
    // an existing folder is left as it is
    ::chmod(folder.c_str(), 0700);
    ASSERT_TRUE(prepareSpoolFolder(folder, model).ok());
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // without a model the folder is the owner's alone
    const std::string lonely = dir_.file("lonely");
    // The model folder does not exist here, so the new folder falls back to 0700.
    ASSERT_TRUE(prepareSpoolFolder(lonely, dir_.file("nowhere")).ok());
    ASSERT_EQ(::stat(lonely.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // what cannot be a folder is refused with a reason
    test::writeFile(dir_.file("plain"), "");
    const Status plain = prepareSpoolFolder(dir_.file("plain"), model);
    EXPECT_FALSE(plain.ok());
    EXPECT_NE(plain.message().find("is not a folder"), std::string::npos) << plain.message();
    // Missing parents are not made. The mkdir failure comes back as NotFound, with the path in the
    // message.
    const Status deep = prepareSpoolFolder(dir_.file("a/b/c"), model);
    EXPECT_TRUE(deep.is(ErrorKind::NotFound)) << errorKindName(deep.kind());
    EXPECT_NE(deep.message().find("mkdir " + dir_.file("a/b/c")), std::string::npos)
        << deep.message();
}

}  // namespace
}  // namespace ixan
