// Creating directories with their missing parents, on a private directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "packaging/paths.h"
#include "platform/fault_injection.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

class MakeDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(m_dir.Path().empty()); }

    CZtString Under(const std::string& relative) const {
        return CZtString((m_dir.Path().string() + "\\" + relative).c_str());
    }

    bool Exists(const std::string& relative) const {
        return fs::is_directory(m_dir.Path() / relative);
    }

    TempDir m_dir;
};

TEST_F(MakeDirectoryTest, RecursiveCreatesEveryMissingParent) {
    EXPECT_TRUE(MakeDirectory(Under("a\\b\\c"), true));
    EXPECT_TRUE(Exists("a/b/c"));

    // Called again, the existing directory is a failure.
    errno = 0;
    EXPECT_FALSE(MakeDirectory(Under("a\\b\\c"), true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(MakeDirectory(Under("a\\b\\c"), false));
}

TEST_F(MakeDirectoryTest, TrailingBackslashWithMissingParent) {
    EXPECT_TRUE(MakeDirectory(Under("p\\q\\"), true));
    EXPECT_TRUE(Exists("p/q"));
}

TEST_F(MakeDirectoryTest, WithoutRecursionAMissingParentIsFinal) {
    errno = 0;
    EXPECT_FALSE(MakeDirectory(Under("m\\n"), false));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(Exists("m"));
    EXPECT_TRUE(MakeDirectory(Under("m"), false));
}

TEST_F(MakeDirectoryTest, OnlyAMissingPartLeadsToTheParent) {
    // A file in the way fails with ENOTDIR: no parent is tried.
    WriteFile(m_dir / "file", "x");
    EXPECT_FALSE(MakeDirectory(Under("file\\sub"), true));
    EXPECT_EQ(errno, ENOTDIR);

    // Parents are cut at backslashes only: the parent taken for "s/t" is the
    // private directory itself, which exists, so "s" is never made.
    EXPECT_FALSE(MakeDirectory(Under("s/t"), true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(Exists("s"));

    // A relative name without any backslash has no parent either.
    EXPECT_FALSE(MakeDirectory("tabulon-no-such-dir/child", true));
}

TEST_F(MakeDirectoryTest, FailureWhileMakingParentsStopsTheWalk) {
    // Calls: c (missing parent), b (missing parent), a, b, then c fails.
    platform::ScopedFault fault(platform::FaultOperation::kMakeDirectory, 5, ENOSPC);
    errno = 0;
    EXPECT_FALSE(MakeDirectory(Under("a\\b\\c"), true));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(Exists("a/b"));
    EXPECT_FALSE(Exists("a/b/c"));
}

TEST_F(MakeDirectoryTest, RefusedParentIsNotRetried) {
    // The parent's creation fails for another reason than a missing part.
    platform::ScopedFault fault(platform::FaultOperation::kMakeDirectory, 2, EACCES);
    EXPECT_FALSE(MakeDirectory(Under("a\\b"), true));
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(Exists("a"));
}

}  // namespace
