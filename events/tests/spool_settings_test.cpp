/*
 * Checks how spool settings are read from the store. The limit must be a plain positive whole
 * number of MiB, no larger than 2^40; anything else gives the default. The spool folder is a spool
 * folder beside the database file unless spool_path names one.
 */
#include <gtest/gtest.h>

#include "events/spool_settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ixan {
namespace {

TEST(SpoolSettings, LimitIsAWholeNumberOfMiBOrTheDefault) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> mib;
    };
    // Surrounding spaces are accepted. A unit suffix, zero, a sign, an empty text and a fraction
    // each give nullopt. 1099511627777 is 2^40 + 1.
    const Case cases[] = {
        {"1", 1},
        {" 2048 ", 2048},
        {"1G", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"1.5", std::nullopt},
        {"99999999999999999999", std::nullopt},  // beyond 64 bits
        {"1099511627777", std::nullopt},         // beyond 2^40 MiB
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSpoolLimitMiB(c.text), c.mib) << "input \"" << c.text << "\"";
    }
}

TEST(SpoolSettings, FolderBesideTheDatabaseUnlessNamed) {
    test::TempDir dir;
    const std::string store = dir.file("registry");
    test::ScopedEnv env("IXAN_REGISTRY", store);
    test::writeFile(store, "mdb_path=/srv/ixan/events.db\nspool_limit_mb=1G\n");
    SpoolSettings s = spoolSettingsFromStore();
    EXPECT_EQ(s.folder, "/srv/ixan/spool");
    EXPECT_EQ(s.databaseFolder, "/srv/ixan");
    // The default limit is converted to bytes as MiB × 1024 × 1024.
    EXPECT_EQ(s.limitBytes, kDefaultSpoolLimitMiB * 1024 * 1024) << "\"1G\" gives the default";
    test::writeFile(store,
                    "mdb_path=/srv/ixan/events.db\nspool_path=/data/spool\nspool_limit_mb=3\n");
    s = spoolSettingsFromStore();
    EXPECT_EQ(s.folder, "/data/spool");
    // 3 MiB is 3 × 1024 × 1024 = 3145728 bytes.
    EXPECT_EQ(s.limitBytes, 3u * 1024 * 1024);
}

}  // namespace
}  // namespace ixan
