// errno of real failed calls, as the core reports them.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "common/errno_status.h"
#include "common/status.h"

namespace ixan {
namespace {

// Each case makes a real open fail, reads errno, and checks that errnoStatus turns it into a
// failed status with the expected kind and a message starting with "open <path>: ".
TEST(Status, ErrnoOfRealCallsHasTheKindCallersBranchOn) {
    struct Case {
        const char* what;
        const char* path;
        int flags;
        ErrorKind expected;
    };
    // Only kinds are asserted, not errno numbers, so one kind can cover several errno values: a
    // missing file and a path through a regular file both count as NotFound.
    const Case cases[] = {
        {"missing file", "/nonexistent-ixan/x", O_RDONLY, ErrorKind::NotFound},
        {"path through a file", "/proc/version/x", O_RDONLY, ErrorKind::NotFound},
        {"file that may not be created", "/proc/ixan-new", O_WRONLY | O_CREAT, ErrorKind::NotFound},
        {"folder opened for writing", "/", O_WRONLY, ErrorKind::Invalid},
    };
    for (const Case& c : cases) {
        const int fd = ::open(c.path, c.flags);
        ASSERT_EQ(fd, -1) << c.what;
        // errno is copied right after the failed open, before building strings or streaming can
        // change it.
        const int error = errno;
        const Status status = errnoStatus(error, std::string("open ") + c.path);
        EXPECT_FALSE(status.ok()) << c.what;
        EXPECT_EQ(status.kind(), c.expected)
            << c.what << ": errno " << error << " gave " << errorKindName(status.kind());
        // rfind with position 0 only looks at the start, so the result is 0 exactly when the
        // message begins with the prefix.
        EXPECT_EQ(status.message().rfind(std::string("open ") + c.path + ": ", 0), 0u)
            << status.message();
    }
}

TEST(Status, OkStaysOkAndContextGoesInFront) {
    EXPECT_TRUE(Status::success().ok());
    EXPECT_TRUE(Status::success().prefixed("reading x").message().empty());
    // an error without a kind is still an error
    EXPECT_FALSE(Status::error(ErrorKind::None, "lost").ok());
    // prefixed puts the context and ": " in front and keeps the kind, so "store" and "database is
    // locked" give "store: database is locked", still Busy.
    const Status busy = Status::error(ErrorKind::Busy, "database is locked").prefixed("store");
    EXPECT_EQ(busy.message(), "store: database is locked");
    EXPECT_TRUE(busy.is(ErrorKind::Busy));
    EXPECT_EQ(errnoKind(ENOSPC), ErrorKind::NoSpace);
    EXPECT_EQ(errnoKind(0), ErrorKind::Other);
}

}  // namespace
}  // namespace ixan
