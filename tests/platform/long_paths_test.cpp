// Paths of 300 and 1,000 characters through every path operation, given
// plainly and (on Windows) in the "\\?\" form. Windows takes the plain form
// only up to MAX_PATH unless the layer turns it into the other.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/descriptors.h"
#include "platform/directory_search.h"
#include "platform/file_time.h"
#include "platform/path_ops.h"
#include "platform/temp_names.h"
#if defined(_WIN32)
#include "platform/win32/system_path.h"
#endif
#include "support/long_path.h"
#include "support/portable.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::Literal;
using tabulon_test::TempDir;
using tabulon_test::ToU16;

namespace {

// Builds directories nested to a chosen length and passes paths inside them to the platform layer
// as UTF-16, which U16 produces from a filesystem path. The first test is one chain of steps in
// which later calls depend on what earlier ones left on disk, from making a directory to removing
// it empty. The second compares, on Windows, the string SystemPath hands to the system with the
// expected one. The third points the temporary directory variable at a deep directory and checks
// what the lookup returns.
std::u16string U16(const fs::path& path) {
    return ToU16(path.string());
}

TEST(LongPaths, EveryPathOperationWorksAtAnyLength) {
    for (const size_t length : {300u, 1000u}) {
        for (const bool literal : tabulon_test::LiteralForms()) {
            SCOPED_TRACE(std::to_string(length) + (literal ? " in the \\\\?\\ form" : " plain"));
            TempDir root;
            // The 20 characters leave room for "/made-here" (10) and "/file.txt" (9). For 300, the
            // plain directory path has 290 characters and the file path 299.
            const fs::path deep = tabulon_test::MakeDeepDirectory(root.Path(), length - 20);
            ASSERT_FALSE(deep.empty());
            const fs::path base = literal ? Literal(deep) : deep;
            const fs::path dir = base / "made-here";
            const fs::path file = dir / "file.txt";
            // A lower bound, since the literal form adds its prefix to the length.
            ASSERT_GE(dir.string().size(), length - 20 + 10);

            ASSERT_TRUE(platform::MakeDir(U16(dir).c_str())) << "errno " << errno;
            platform::Status status;
            ASSERT_TRUE(platform::PathStatus(U16(dir).c_str(), &status));
            EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeDirectory);

            const int fd = platform::Open(
                U16(file).c_str(), platform::kOpenCreate | platform::kOpenWriteOnly,
                platform::kShareDenyNone, platform::kPermissionRead | platform::kPermissionWrite);
            ASSERT_GT(fd, 2) << "errno " << errno;
            EXPECT_EQ(platform::Write(fd, "12345", 5), 5);
            EXPECT_TRUE(platform::Close(fd));
            ASSERT_TRUE(platform::PathStatus(U16(file).c_str(), &status));
            EXPECT_EQ(status.mode & platform::kModeTypeMask, platform::kModeRegular);
            EXPECT_EQ(status.size, 5);
            EXPECT_TRUE(platform::PathAccess(U16(file).c_str(), platform::kAccessReadWrite));

            // An hour before the present write time, so the result cannot be mistaken for the time
            // the write itself left.
            const platform::FileTime stamp{status.lastWrite.ticks -
                                           3600 * platform::kTicksPerSecond};
            EXPECT_TRUE(platform::SetFileTimes(U16(file).c_str(), nullptr, &stamp));
            ASSERT_TRUE(platform::PathStatus(U16(file).c_str(), &status));
            // Whole seconds are compared, so a file system that stores coarser fractions still
            // passes.
            EXPECT_EQ(status.lastWrite.ticks / platform::kTicksPerSecond,
                      stamp.ticks / platform::kTicksPerSecond);

            std::u16string temp;
            ASSERT_TRUE(platform::MakeTempFile(U16(dir).c_str(), u"Ztf", &temp))
                << "errno " << errno;
            // The name must start with the directory exactly as it was given, so a literal path
            // stays literal and a plain one stays plain.
            EXPECT_EQ(temp.substr(0, U16(dir).size() + 1),
                      U16(dir) + (tabulon_test::kWindows ? u"\\" : u"/"));

            std::vector<std::u16string> names;
            platform::DirectoryEntry entry;
            // Opening the search already delivers the first entry. That is why the loop below
            // looks at the entry before it asks for the next; asking first would lose one name.
            platform::DirectorySearch* search =
                platform::OpenDirectorySearch(U16(dir / "*.*").c_str(), &entry);
            ASSERT_NE(search, nullptr) << "errno " << errno;
            platform::SearchStep step = platform::SearchStep::kEntry;
            do {
                if (entry.name != u"." && entry.name != u"..") {
                    names.push_back(entry.name);
                }
                step = platform::NextDirectoryEntry(search, &entry);
            } while (step == platform::SearchStep::kEntry);
            // The loop stops on any step other than kEntry, so this tells a finished listing from
            // one that broke off.
            EXPECT_EQ(step, platform::SearchStep::kEnd);
            EXPECT_TRUE(platform::CloseDirectorySearch(search));
            // These are file.txt and the file MakeTempFile has created, not merely named.
            EXPECT_EQ(names.size(), 2u);

            const fs::path moved = dir / "moved.txt";
            EXPECT_TRUE(platform::RenamePath(U16(file).c_str(), U16(moved).c_str()));
            // The target exists already, from the rename above. Afterwards moved.txt is the one
            // file left, which matters for removing the directory at the end.
            EXPECT_TRUE(platform::ReplacePath(temp.c_str(), U16(moved).c_str()));
            EXPECT_TRUE(platform::ChangeMode(U16(moved).c_str(), platform::kPermissionRead));
            // A read-only file must be refused on every system, although plain POSIX unlink goes
            // by the directory's permissions and not the file's. The write permission has to come
            // back before the deletion below can work.
            EXPECT_FALSE(platform::UnlinkFile(U16(moved).c_str()));
            EXPECT_EQ(errno, EACCES);
            EXPECT_TRUE(platform::ChangeMode(
                U16(moved).c_str(), platform::kPermissionRead | platform::kPermissionWrite));
            EXPECT_TRUE(platform::UnlinkFile(U16(moved).c_str()));
            // Succeeds because the directory is empty again: the temporary file became moved.txt,
            // and that has just been deleted.
            EXPECT_TRUE(platform::RemoveDir(U16(dir).c_str()));
            EXPECT_FALSE(platform::PathStatus(U16(dir).c_str(), &status));
        }
    }
}

// The form each path reaches the system in: short ones as given, long ones
// absolute and in the "\\?\" form (network paths as "\\?\UNC\..."), and
// those that have a prefix already as given.
TEST(SystemPath, LongPathsTakeTheLiteralForm) {
#if defined(_WIN32)
    // Longer than MAX_PATH (260) by itself, so each path containing it counts as long whatever
    // comes before it.
    const std::wstring longPart(300, L'x');
    struct Case {
        std::wstring given;
        std::wstring expected;
    };
    const std::wstring cwd = fs::current_path().wstring();
    // The current directory ends in a backslash when it is a drive's root; adding another would
    // double it in the expected path.
    const std::wstring cwdWithSeparator = cwd.back() == L'\\' ? cwd : cwd + L"\\";
    // Windows does not normalise "\\?\" paths, so for long plain paths the slashes must be turned
    // and ".." resolved beforehand: C:\a\..\xxx becomes \\?\C:\xxx. The case that has the prefix
    // already keeps its forward slash, which shows that such paths are not rewritten.
    const Case cases[] = {
        {L"C:\\short\\name.txt", L"C:\\short\\name.txt"},
        {L"relative.txt", L"relative.txt"},
        {L"C:\\" + longPart + L"\\f", L"\\\\?\\C:\\" + longPart + L"\\f"},
        {L"C:/" + longPart + L"/f", L"\\\\?\\C:\\" + longPart + L"\\f"},
        {L"C:\\a\\..\\" + longPart, L"\\\\?\\C:\\" + longPart},
        {L"\\\\server\\share\\" + longPart, L"\\\\?\\UNC\\server\\share\\" + longPart},
        {longPart, L"\\\\?\\" + cwdWithSeparator + longPart},
        {L"\\\\?\\C:\\" + longPart + L"/kept", L"\\\\?\\C:\\" + longPart + L"/kept"},
        {L"\\\\?\\C:\\short", L"\\\\?\\C:\\short"},
        {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},
    };
    for (const Case& c : cases) {
        const platform::win32::SystemPath path(c.given.c_str());
        EXPECT_EQ(std::wstring(path.c_str()), c.expected) << fs::path(c.given).string();
    }
#else
    TABULON_WINDOWS_ONLY("the \\\\?\\ form of long paths is Windows'");
#endif
}

TEST(TempDirectory, ATemporaryDirectoryOfAnyLengthIsTakenAsItIs) {
    for (const size_t length : {300u, 1000u}) {
        TempDir root;
        const fs::path deep = tabulon_test::MakeDeepDirectory(root.Path(), length);
        ASSERT_EQ(deep.string().size(), length);
        std::u16string found;
        bool got = false;
        {
            // The inner block limits the override to the lookup, so the result variables are
            // declared outside it.
            tabulon_test::ScopedEnv tmp("TMPDIR", deep);  // TMP and TEMP on Windows
            got = platform::GetTempDirectory(&found);
        }
        ASSERT_TRUE(got) << length;
        // The result is the directory as set plus one closing separator, so 300 characters become
        // 301.
        EXPECT_EQ(found, U16(deep) + (tabulon_test::kWindows ? u"\\" : u"/"));
    }
}

}  // namespace
