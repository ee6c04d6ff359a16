// Deleting a directory with everything in it, on a private directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "packaging/paths.h"
#include "support/portable.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

class RemoveTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        m_root = m_dir.Path().string();
    }

    // A tree of files, nested and empty subdirectories under `relative`.
    void MakeTree(const std::string& relative) {
        const fs::path top = m_dir.Path() / relative;
        fs::create_directories(top / "sub/deeper");
        fs::create_directory(top / "empty");
        WriteFile(top / "page1.html", "1");
        WriteFile(top / "sub/page2.html", "2");
        WriteFile(top / "sub/deeper/page3.html", "3");
    }

    CZtString Under(const std::string& relative) const {
        return CZtString((m_root + "\\" + relative).c_str());
    }

    TempDir m_dir;
    std::string m_root;
};

TEST_F(RemoveTreeTest, RemovesEveryFileAndSubdirectory) {
    // The directory may be given with or without a final separator.
    for (const char* form : {"t", "t\\", "t/"}) {
        MakeTree("t");
        EXPECT_TRUE(RemoveDirectoryTree(Under(form))) << form;
        EXPECT_FALSE(fs::exists(m_dir / "t")) << form;
    }
    EXPECT_TRUE(fs::is_directory(m_dir.Path())) << "the parent stays";
}

TEST_F(RemoveTreeTest, MissingDirectoryIsAFailure) {
    EXPECT_FALSE(RemoveDirectoryTree(Under("missing")));
    // A file is no directory to search either.
    WriteFile(m_dir / "file", "x");
    EXPECT_FALSE(RemoveDirectoryTree(Under("file")));
    EXPECT_TRUE(fs::exists(m_dir / "file"));
}

TEST_F(RemoveTreeTest, ReadOnlyFileStopsTheRemoval) {
    MakeTree("t");
    fs::permissions(m_dir / "t/sub/page2.html", fs::perms::owner_read);
    errno = 0;
    EXPECT_FALSE(RemoveDirectoryTree(Under("t")));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(fs::exists(m_dir / "t/sub/page2.html"));

    // Once writable again the rest goes.
    fs::permissions(m_dir / "t/sub/page2.html", fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(RemoveDirectoryTree(Under("t")));
    EXPECT_FALSE(fs::exists(m_dir / "t"));
}

TEST_F(RemoveTreeTest, SymbolicLinksAreRemovedNotFollowed) {
    TABULON_POSIX_ONLY("creates symbolic links with std::filesystem, not implemented by mingw under Wine; the win32 search reports reparse points (junctions, links) as links and UnlinkFile removes a directory link itself");
    fs::create_directory(m_dir / "outside");
    WriteFile(m_dir / "outside/keep", "k");
    fs::create_directory(m_dir / "t");
    fs::create_directory_symlink(m_dir.Path() / "outside", m_dir / "t/dir-link");
    fs::create_symlink(m_dir.Path() / "outside/keep", m_dir / "t/file-link");
    fs::create_symlink(m_dir.Path() / "nowhere", m_dir / "t/dangling");

    EXPECT_TRUE(RemoveDirectoryTree(Under("t")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "t")));
    EXPECT_EQ(tabulon_test::ReadFile(m_dir / "outside/keep"), "k");
}

// The directory given may itself have been replaced by a link: the link goes,
// whatever form the path has, and what it points to stays whole.
TEST_F(RemoveTreeTest, ALinkAtTheRootIsRemovedAndItsTargetKept) {
    TABULON_POSIX_ONLY("creates symbolic links with std::filesystem, not implemented by mingw under Wine");
    for (const char* form : {"t", "t\\", "t/"}) {
        SCOPED_TRACE(form);
        MakeTree("outside");
        fs::create_directory_symlink(m_dir.Path() / "outside", m_dir / "t");
        EXPECT_TRUE(RemoveDirectoryTree(Under(form)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "t")));
        EXPECT_EQ(tabulon_test::ReadFile(m_dir / "outside/page1.html"), "1");
        EXPECT_EQ(tabulon_test::ReadFile(m_dir / "outside/sub/deeper/page3.html"), "3");
        EXPECT_TRUE(fs::is_directory(m_dir / "outside/empty"));
        fs::remove_all(m_dir / "outside");
    }
}

#if defined(_WIN32)
// Windows: a junction inside the tree is removed as a link; what it points
// to stays.
TEST_F(RemoveTreeTest, WindowsJunctionsAreRemovedNotFollowed) {
    fs::create_directory(m_dir / "outside");
    WriteFile(m_dir / "outside/keep", "k");
    fs::create_directory(m_dir / "t");
    if (!tabulon_test::MakeJunction(m_dir.Path() / "t" / "junction", m_dir.Path() / "outside")) {
        GTEST_SKIP() << "the system cannot make a junction here (Wine 8 implements no "
                        "FSCTL_SET_REPARSE_POINT); runs on Windows";
    }
    EXPECT_TRUE(RemoveDirectoryTree(Under("t")));
    EXPECT_FALSE(fs::exists(m_dir / "t"));
    EXPECT_EQ(tabulon_test::ReadFile(m_dir / "outside/keep"), "k");
}
#endif

TEST_F(RemoveTreeTest, NameWithABackslashNeverLeadsOutOfTheTree) {
    TABULON_POSIX_ONLY("a file name holding a backslash exists only on POSIX; on Windows it is a separator");
    // On POSIX "..\victim" is one name; joined into a path it would read as
    // the parent's "victim".
    WriteFile(m_dir / "victim", "v");
    fs::create_directory(m_dir / "t");
    WriteFile(m_dir / "t/..\\victim", "inside");
    WriteFile(m_dir / "t/other", "o");

    EXPECT_FALSE(RemoveDirectoryTree(Under("t")));
    EXPECT_EQ(tabulon_test::ReadFile(m_dir / "victim"), "v");
    EXPECT_TRUE(fs::exists(m_dir / "t/..\\victim"));
    EXPECT_FALSE(fs::exists(m_dir / "t/other")) << "the other entries still go";
}

TEST_F(RemoveTreeTest, NameThatIsNotUtf8IsLeftAndTheDirectoryStays) {
    TABULON_POSIX_ONLY("names that are not UTF-8 exist only on POSIX; Windows names are UTF-16");
    MakeTree("t");
    WriteFile(m_dir / "t/sub/\xFF", "x");
    EXPECT_FALSE(RemoveDirectoryTree(Under("t")));
    EXPECT_TRUE(fs::exists(m_dir / "t/sub/\xFF"));
    EXPECT_FALSE(fs::exists(m_dir / "t/sub/page2.html"));
    EXPECT_FALSE(fs::exists(m_dir / "t/sub/deeper"));
}

}  // namespace
