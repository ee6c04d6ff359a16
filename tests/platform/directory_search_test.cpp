// Directory search: every entry with its name, directory flag and time.
#include "platform/directory_search.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "platform/error_texts.h"
#include "platform/path_ops.h"
#include "support/portable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;

namespace {

// Runs a whole search; name -> directory flag. Fails the test when a name
// comes twice.
std::map<std::u16string, bool> Collect(const std::u16string& searchPath) {
    std::map<std::u16string, bool> found;
    platform::DirectoryEntry entry;
    platform::DirectorySearch* search = platform::OpenDirectorySearch(searchPath.c_str(), &entry);
    // A search that finds nothing gives an empty map, so a caller that expects names fails in its
    // own comparison.
    if (search == nullptr) {
        return found;
    }
    platform::SearchStep step;
    // Opening the search has already filled entry with the first match, so it must be recorded
    // before the first step or it would be lost.
    do {
        EXPECT_TRUE(found.emplace(entry.name, entry.isDirectory).second);
    } while ((step = platform::NextDirectoryEntry(search, &entry)) == platform::SearchStep::kEntry);
    // The loop stops on anything but another entry; this tells a regular end from a search that
    // broke off with an error.
    EXPECT_EQ(step, platform::SearchStep::kEnd);
    // A normal end: ENOENT on POSIX, ERROR_NO_MORE_FILES (18) on Windows.
    EXPECT_EQ(platform::LastSystemError(),
              tabulon_test::kWindows ? 18u : static_cast<uint32_t>(ENOENT));
    EXPECT_TRUE(platform::CloseDirectorySearch(search));
    return found;
}

TEST(DirectorySearch, ReportsEveryEntryWithItsKind) {
    TABULON_POSIX_ONLY(
        "creates symbolic links with std::filesystem, not implemented by mingw under Wine");
    TempDir dir;
    WriteFile(dir / "page.html", "x");
    WriteFile(dir / "notes", "x");
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    // The link leads to a directory but is reported with false: the flag describes the entry
    // itself and not its target, so code that descends by the flag does not follow links.
    const std::map<std::u16string, bool> all = {{u".", true},          {u"..", true},
                                                {u"page.html", false}, {u"notes", false},
                                                {u"sub", true},        {u"link", false}};
    std::u16string base = ToU16(dir.Path().string());
    // "*.*" must also match names without a dot, here "notes" and "sub". The next search shows
    // that "/" separates the pattern as well as "\\" does.
    EXPECT_EQ(Collect(base + u"\\*.*"), all);
    EXPECT_EQ(Collect(base + u"/*"), all);
    EXPECT_EQ(Collect(base + u"\\*.html"), (std::map<std::u16string, bool>{{u"page.html", false}}));
    // The question mark stands for exactly one character, the "o" of "notes".
    EXPECT_EQ(Collect(base + u"\\n?tes"), (std::map<std::u16string, bool>{{u"notes", false}}));
}

TEST(DirectorySearch, WindowsReportsEveryEntryWithItsKind) {
    TABULON_WINDOWS_ONLY("FindFirstFileW's matching: case-insensitive, \"*.*\" for every name");
    TempDir dir;
    WriteFile(dir / "a.txt", "a");
    WriteFile(dir / "B.TXT", "b");
    WriteFile(dir / "noext", "n");
    fs::create_directory(dir / "sub");
    const std::u16string base = ToU16(dir.Path().string());
    const auto all = Collect(base + u"\\*.*");
    EXPECT_EQ(all, (std::map<std::u16string, bool>{{u".", true},
                                                   {u"..", true},
                                                   {u"a.txt", false},
                                                   {u"B.TXT", false},
                                                   {u"noext", false},
                                                   {u"sub", true}}));
    // The pattern's mixed case matches both files, and each name comes back in the case it was
    // created with.
    const auto text = Collect(base + u"\\*.TxT");
    EXPECT_EQ(text, (std::map<std::u16string, bool>{{u"a.txt", false}, {u"B.TXT", false}}));
}

TEST(DirectorySearch, PlainPathNamesOneEntryWithItsTime) {
    TempDir dir;
    WriteFile(dir / "one.txt", "x");
    fs::create_directory(dir / "sub");
    // Without a wildcard the path is a search for one entry, and the entry carries the bare name,
    // not the path that was asked for.
    std::u16string path = ToU16(dir / "one.txt");
    platform::DirectoryEntry entry;
    platform::DirectorySearch* search = platform::OpenDirectorySearch(path.c_str(), &entry);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(entry.name, u"one.txt");
    EXPECT_FALSE(entry.isDirectory);
    platform::Status status;
    ASSERT_TRUE(platform::PathStatus(path.c_str(), &status));
    // Compared for exact equality, so the search and PathStatus must convert the file time in the
    // same way, without one rounding more than the other.
    EXPECT_EQ(entry.lastWrite.ticks, status.lastWrite.ticks);
    EXPECT_EQ(platform::NextDirectoryEntry(search, &entry), platform::SearchStep::kEnd);
    EXPECT_TRUE(platform::CloseDirectorySearch(search));

    // A plain path to a directory reports the directory itself. Its contents are not listed, or
    // "." and ".." would turn up in the map.
    EXPECT_EQ(Collect(ToU16(dir / "sub")), (std::map<std::u16string, bool>{{u"sub", true}}));
}

TEST(DirectorySearch, NothingToFind) {
    TempDir dir;
    WriteFile(dir / "f", "");
    // A pattern in a missing directory, a missing name, a pattern that matches no file, and a path
    // that ends in a separator and so has no last name to look for. All four must give the same
    // error.
    const std::u16string paths[] = {ToU16(dir / "missing/*.*"), ToU16(dir / "missing"),
                                    ToU16(dir / "*.none"), ToU16(dir.Path().string() + "\\")};
    for (const std::u16string& path : paths) {
        platform::DirectoryEntry entry;
        errno = 0;
        EXPECT_EQ(platform::OpenDirectorySearch(path.c_str(), &entry), nullptr);
        EXPECT_EQ(errno, ENOENT);
    }
    // Callers may pass on the null of a failed open: closing it reports failure and does not
    // crash.
    EXPECT_FALSE(platform::CloseDirectorySearch(nullptr));
}

TEST(DirectorySearch, NameThatIsNotUtf8RoundTrips) {
    TABULON_POSIX_ONLY("names that are not UTF-8 exist only on POSIX; Windows names are UTF-16");
    TempDir dir;
    // The byte 0xFF occurs nowhere in valid UTF-8, so this name has no ordinary UTF-16 form.
    WriteFile(dir / "bad\xff", "x");
    auto found = Collect(ToU16(dir / "*"));
    // The byte is carried as 0xDC00 + 0xFF = 0xDCFF, a low surrogate standing alone. Valid UTF-8
    // never converts to that, so the escaped name cannot be mistaken for a real one and can be
    // turned back into the byte.
    const std::u16string escaped = u"bad\xDCFF";
    ASSERT_EQ(found.count(escaped), 1u);
    // The name as reported reaches the same file again.
    EXPECT_TRUE(platform::UnlinkFile((ToU16(dir.Path().string()) + u"\\" + escaped).c_str()));
    // Looks the file up by its raw bytes, which shows that the unlink above reached this very
    // file.
    EXPECT_FALSE(fs::exists(dir / "bad\xff"));
}

}  // namespace
