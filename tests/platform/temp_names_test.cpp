// The temporary directory and unique temporary files.
#include "platform/temp_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/portable.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::ScopedEnv;
using tabulon_test::TempDir;
using tabulon_test::ToU16;

namespace {

// The paths here are ASCII.
std::string Narrow(const std::u16string& s) {
    // Each UTF-16 unit is cut to one char, so other text would be mangled: U+20AC would leave the
    // single byte 0xAC.
    return std::string(s.begin(), s.end());
}

// "Ztf", eight upper-case hexadecimal digits, ".TMP" (Windows: GetTempFileNameW's
// four digits).
bool HasTempShape(const std::string& name) {
    // Relies on the default prefix "Ztf"; names made with another prefix need it passed to
    // IsTempFileName.
    return tabulon_test::IsTempFileName(name);
}

TEST(TempDirectory, FromTmpdirElseTmpWithOneTrailingSeparator) {
    // Has to stand in the test body itself, since GTEST_SKIP returns only from the function it is
    // in.
    TABULON_POSIX_ONLY("TMPDIR and /tmp; Windows's GetTempPathW reads TMP, TEMP, USERPROFILE, "
                       "then the Windows directory, with a backslash (see WindowsTempDirectoryFromTmp)");
    struct Case {
        const char* tmpdir;
        std::u16string expected;
    };
    // A separator is added only where it is lacking, and an empty variable counts as unset. The
    // test does not create /var/x, so the answer must not depend on that directory existing.
    const Case cases[] = {
        {"/var/x", u"/var/x/"}, {"/var/x/", u"/var/x/"}, {"", u"/tmp/"}, {nullptr, u"/tmp/"}};
    for (const Case& c : cases) {
        ScopedEnv env("TMPDIR", c.tmpdir);
        std::u16string dir;
        ASSERT_TRUE(platform::GetTempDirectory(&dir));
        EXPECT_EQ(dir, c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

#if defined(_WIN32)
TEST(TempDirectory, WindowsTempDirectoryFromTmp) {
    TempDir dir;
    const std::string tmp = dir.Path().string();
    ScopedEnv env("TMPDIR", tmp.c_str());  // sets TMP and TEMP as well
    std::u16string found;
    ASSERT_TRUE(platform::GetTempDirectory(&found));
    EXPECT_EQ(found, ToU16(tmp + "\\"));
}
#endif

TEST(MakeTempFile, ThousandNamesAreDistinctEmptyPrivateFiles) {
    TempDir dir;
    std::u16string base = ToU16(dir.Path().string());
    std::set<std::u16string> seen;
    // The files are left in place, so later calls run beside all the names already taken. ASSERT
    // stops at the first bad file instead of repeating the failure up to a thousand times.
    for (int i = 0; i < 1000; ++i) {
        std::u16string path;
        ASSERT_TRUE(platform::MakeTempFile(base.c_str(), u"Ztf", &path));
        ASSERT_TRUE(seen.insert(path).second) << Narrow(path);
        fs::path p = Narrow(path);
        ASSERT_EQ(p.parent_path(), dir.Path());
        ASSERT_TRUE(HasTempShape(p.filename().string())) << p;
        ASSERT_TRUE(fs::is_regular_file(p));
        ASSERT_EQ(fs::file_size(p), 0u);
        if (!tabulon_test::kWindows) {  // Windows: the directory's access list decides
            ASSERT_EQ(fs::status(p).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        }
    }
    // With 1000 distinct names seen, a count of exactly 1000 shows that no call left an additional
    // file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1000);
}

TEST(MakeTempFile, SeparatorAndPrefixRules) {
    TempDir dir;
    std::string root = dir.Path().string();
    struct Case {
        std::string directory;
        const char16_t* prefix;
        std::string expectedStart;
    };
    // The separator MakeTempFile adds: '/' on POSIX, GetTempFileNameW's '\\'.
    const std::string sep = tabulon_test::kWindows ? "\\" : "/";
    const Case cases[] = {
        {root, u"Ztf", root + sep + "Ztf"},
        {root + "/", u"Ztf", root + "/Ztf"},
        {root + "\\", u"Ztf", root + "\\Ztf"},  // a trailing backslash is kept as given
        {root, u"Longer", root + sep + "Lon"},  // three units of the prefix, as on Windows
    };
    for (const Case& c : cases) {
        std::u16string path;
        ASSERT_TRUE(platform::MakeTempFile(ToU16(c.directory).c_str(), c.prefix, &path));
        EXPECT_EQ(Narrow(path).substr(0, c.expectedStart.size()), c.expectedStart);
        // Taking the three prefix units off expectedStart leaves directory and separator. For a
        // root of 6 units on POSIX that is 10 - 3 = 7, so the path must have 7 + 3 + 8 + 4 = 22.
        // The start alone would not notice "Longer" used whole, as it begins with "Lon" as well;
        // the length would then be 25.
        EXPECT_TRUE(tabulon_test::HasTempNameLength(Narrow(path).size(), c.expectedStart.size() - 3))
            << Narrow(path);
    }
}

TEST(MakeTempFile, UnusableDirectoryFailsWithEmptyName) {
    TempDir dir;
    // Filled beforehand so that the last check proves the failing call clears the name, and a
    // caller cannot mistake an old one for a new file.
    std::u16string path = u"stale";
    errno = 0;
    EXPECT_FALSE(platform::MakeTempFile(ToU16(dir / "missing").c_str(), u"Ztf", &path));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(path.empty());
}

}  // namespace
