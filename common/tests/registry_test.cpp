/*
 * Tests readRegistryValue, which looks up a name in a name=value store whose path comes from the
 * IXAN_REGISTRY environment variable. The cases fix the store's line format. They show that a
 * missing, empty or unreadable store gives the empty text, and that the file is read anew at each
 * call.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/registry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

TEST(ReadRegistryValue, ReadsNameValueLines) {
    test::TempDir dir;
    const std::string store = dir.file("registry");
    test::ScopedEnv env("IXAN_REGISTRY", store);
    const std::string longPath = "/" + std::string(4000, 'p');
    // The store mixes a CR LF line end, comments, a line without "=", a value of 4001 characters
    // and a repeated name on a last line that has no line end.
    test::writeFile(store,
                    "# comment\n"
                    "path=/etc/ixan/ixan.ini\r\n"
                    "mdb_path= /with blank = and equals \n"
                    "#path=/commented\n"
                    "noequals\n"
                    "long=" +
                        longPath +
                        "\n"
                        "dup=first\n"
                        "dup=last");
    // The path case shows that the CR of a CR LF line end is not part of the value. The noequals
    // case shows that a line without "=" defines nothing.
    const std::pair<const char*, std::string> cases[] = {
        {"path", "/etc/ixan/ixan.ini"},
        {"mdb_path", " /with blank = and equals "},  // not trimmed, split at the first "="
        {"long", longPath},                          // read in full
        {"dup", "last"},                             // the last occurrence wins
        {"missing", ""},
        {"PATH", ""},  // names are exact
        {"noequals", ""},
    };
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(readRegistryValue(name), want) << "value " << name;
    }
}

TEST(ReadRegistryValue, MissingEmptyOrUnreadableStoreGivesEmptyText) {
    test::TempDir dir;
    {
        test::ScopedEnv env("IXAN_REGISTRY", dir.file("absent"));
        EXPECT_EQ(readRegistryValue("path"), "");
    }
    {
        test::writeFile(dir.file("empty"), "");
        test::ScopedEnv env("IXAN_REGISTRY", dir.file("empty"));
        EXPECT_EQ(readRegistryValue("path"), "");
    }
    {
        // A folder as the store reads like a missing one.
        test::ScopedEnv env("IXAN_REGISTRY", dir.path());  // a folder
        EXPECT_EQ(readRegistryValue("path"), "");
    }
}

TEST(ReadRegistryValue, IsReadAnewAtEveryCall) {
    test::TempDir dir;
    const std::string store = dir.file("registry");
    test::ScopedEnv env("IXAN_REGISTRY", store);
    // Rewriting the store between calls must show at once, so no value may be kept from an earlier
    // read.
    test::writeFile(store, "mdb_path=/a.db\n");
    EXPECT_EQ(readRegistryValue("mdb_path"), "/a.db");
    test::writeFile(store, "mdb_path=/b.db\n");
    EXPECT_EQ(readRegistryValue("mdb_path"), "/b.db");
}

}  // namespace
}  // namespace ixan
