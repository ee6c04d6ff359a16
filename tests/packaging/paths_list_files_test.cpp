// Listing every entry below a directory, on a private directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "containers/heap.h"
#include "packaging/paths.h"
#include "platform/fault_injection.h"
#include "support/portable.h"
#include "support/temp_dir.h"
#include "text/zt_string_list.h"

namespace fs = std::filesystem;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

// Positions in the list count from 1, so the loop runs through m_count itself. A position that
// gives no text becomes "(null)", which keeps the number of items equal to m_count for the size
// checks.
std::vector<std::string> Items(const CZtStringList& list) {
    std::vector<std::string> items;
    for (uint32_t position = 1; position <= list.m_count; ++position) {
        const CZtString* text = nullptr;
        EXPECT_TRUE(list.GetItem(position, &text));
        items.push_back(text != nullptr ? text->GetText() : "(null)");
    }
    return items;
}

// A missing item is recorded as a failure but does not stop the test, and the size is returned as
// an index past the end. Several tests drop the result and call this only to check that a path is
// present.
size_t IndexOf(const std::vector<std::string>& items, const std::string& item) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == item) {
            return i;
        }
    }
    ADD_FAILURE() << "not listed: " << item;
    return items.size();
}

class ListFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so no test lists or writes below
        // an empty root.
        ASSERT_FALSE(m_dir.Path().empty());
        m_root = m_dir.Path().string();
    }

    // The path the listing gives for a name below the private directory.
    std::string Listed(const std::string& relative) const { return m_root + "\\" + relative; }

    // Each call starts from an empty list. A failed listing is recorded and what was collected is
    // still returned, so callers check the size before they index.
    std::vector<std::string> List(const std::string& path, bool includeSelf) {
        CZtStringList list;
        EXPECT_TRUE(ListFilesRecursive(path.c_str(), list, includeSelf)) << path;
        return Items(list);
    }

    // Every directory of the listing is followed at once by all of its
    // contents, and by nothing else before them.
    void ExpectPreOrder(const std::vector<std::string>& items) {
        for (size_t i = 0; i < items.size(); ++i) {
            // The final backslash keeps a sibling such as "ab" from counting as content of "a".
            // For a file nothing matches the prefix, so end stays at i + 1.
            const std::string prefix = items[i] + "\\";
            size_t end = i + 1;
            while (end < items.size() && items[end].compare(0, prefix.size(), prefix) == 0) {
                ++end;
            }
            // The run of contents ended at end, so a later match was cut off from its directory.
            // With "a", "a\f4", "empty", "a\e" and i = 0, end stops at 2 and k = 3 reports "a\e".
            for (size_t k = end; k < items.size(); ++k) {
                EXPECT_NE(items[k].compare(0, prefix.size(), prefix), 0)
                    << items[k] << " is separated from its directory " << items[i];
            }
        }
    }

    TempDir m_dir;
    // Start of every expected path. Listed adds a backslash on every platform, so on POSIX the
    // expected text has slashes up to here and backslashes below.
    std::string m_root;
};

TEST_F(ListFilesTest, SubdirectoryComesJustBeforeItsContents) {
    WriteFile(m_dir / "x.html", "x");
    fs::create_directory(m_dir / "s");
    WriteFile(m_dir / "s/y.html", "y");

    std::vector<std::string> items = List(m_root, false);
    ASSERT_EQ(items.size(), 3u);
    // Exactly one past its directory, because "s" holds a single entry. Whether "x.html" comes
    // before or after "s" is left open.
    EXPECT_EQ(IndexOf(items, Listed("s\\y.html")), IndexOf(items, Listed("s")) + 1);
    IndexOf(items, Listed("x.html"));

    items = List(m_root, true);
    // The same three entries plus the start directory, which has to come first.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0], m_root);
    EXPECT_EQ(IndexOf(items, Listed("s\\y.html")), IndexOf(items, Listed("s")) + 1);
}

TEST_F(ListFilesTest, DeeperTreeIsListedDepthFirst) {
    fs::create_directories(m_dir / "a/b/c");
    fs::create_directories(m_dir / "a/e");
    fs::create_directory(m_dir / "empty");
    WriteFile(m_dir / "a/b/c/f1", "1");
    WriteFile(m_dir / "a/b/f2", "2");
    WriteFile(m_dir / "a/e/f3", "3");
    WriteFile(m_dir / "a/f4", "4");
    WriteFile(m_dir / "f5", "5");
    // A read-only file is listed like any other.
    fs::permissions(m_dir / "a/b/f2", fs::perms::owner_read);

    const std::vector<std::string> items = List(m_root, false);
    const std::vector<std::string> expected = {"a",        "a\\b", "a\\b\\c",  "a\\b\\c\\f1",
                                               "a\\b\\f2", "a\\e", "a\\e\\f3", "a\\f4",
                                               "empty",    "f5"};
    // The expected names are all different, so an equal count together with finding each one rules
    // out extra and repeated entries. Siblings may come in any order; ExpectPreOrder checks only
    // that each directory's contents stay together.
    EXPECT_EQ(items.size(), expected.size());
    for (const std::string& name : expected) {
        IndexOf(items, Listed(name));
    }
    ExpectPreOrder(items);
}

TEST_F(ListFilesTest, RegularFileListsJustItself) {
    WriteFile(m_dir / "only.html", "x");
    // A file given as the start is listed once under either setting: not left out without
    // includeSelf, and not doubled with it.
    for (bool includeSelf : {false, true}) {
        const std::vector<std::string> items = List(Listed("only.html"), includeSelf);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0], Listed("only.html"));
    }
}

// A listing that could not see everything is no listing: each way a search
// can fail (opened, read on, closed) fails it, at any depth.
TEST_F(ListFilesTest, DirectoryThatCannotBeSearchedFailsTheListing) {
    CZtStringList list;
    EXPECT_FALSE(ListFilesRecursive(CZtString(Listed("missing").c_str()), list, false));
    fs::create_directories(m_dir / "a/b");
    WriteFile(m_dir / "a/b/f", "x");
    WriteFile(m_dir / "a/g", "x");
    WriteFile(m_dir / "h", "x");
    for (const platform::FaultOperation operation :
         {platform::FaultOperation::kSearchOpen, platform::FaultOperation::kSearchNext,
          platform::FaultOperation::kSearchClose}) {
        // The fault is moved to the first, second, third call of the operation and so on, until a
        // run ends without reaching it. That covers every call the walk makes without knowing
        // their number beforehand.
        int nth = 1;
        for (;; ++nth) {
            // Bounds the loop should the fault fire on every run.
            ASSERT_LT(nth, 100);
            CZtStringList partial;
            bool ok;
            bool fired;
            {
                platform::ScopedFault fault(operation, nth, EIO);
                ok = ListFilesRecursive(CZtString(m_root.c_str()), partial, false);
                // Asked while the fault is still in scope: one no longer pending was met by this
                // walk.
                fired = !platform::IsFaultPending(operation);
            }
            // The walk made fewer than nth such calls, so it ran undisturbed and must list all
            // five entries: a, a\b, a\b\f, a\g and h.
            if (!fired) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(partial.m_count, 5u);
                break;
            }
            EXPECT_FALSE(ok) << static_cast<int>(operation) << " " << nth;
        }
        // The root, a and a\b are each searched, so at least runs 1 to 3 must hit the fault and
        // the undisturbed run is the fourth at the earliest.
        EXPECT_GT(nth, 3) << static_cast<int>(operation) << ": the three directories";
    }
}

// One search at a time, however deep: a tree this deep is listed and removed
// with a single descriptor to spare.
TEST_F(ListFilesTest, ADeepTreeHoldsOneSearchAtATime) {
#if defined(_WIN32)
    GTEST_SKIP()
        << "POSIX only: limits the process's descriptors with setrlimit in a child process";
#else
    TABULON_SKIP_UNDER_SANITIZERS("their checks need descriptors the test leaves none of");
    fs::path deep = m_dir.Path();
    for (int i = 0; i < 12; ++i) {
        deep /= "d";
    }
    fs::create_directories(deep);
    WriteFile(deep / "f", "x");
    // Removal starts at the first "d", so the private directory itself stays.
    const std::string top = (m_dir.Path() / "d").string();
    EXPECT_EQ(
        tabulon_test::RunInChildWithSpareDescriptors(
            1,
            [&]() -> int {
                CZtStringList list;
                const bool listed = ListFilesRecursive(CZtString(m_root.c_str()), list, false);
                // 13 is the twelve nested directories plus the file "f". The tree is removed only
                // after a complete listing, and 1 stands for both having succeeded.
                return listed && list.m_count == 13 && RemoveDirectoryTree(CZtString(top.c_str()))
                           ? 1
                           : 0;
            }),
        1);
    // The child removed the tree on the file system both processes share, so the result can be
    // seen from here.
    EXPECT_FALSE(fs::exists(m_dir / "d"));
#endif
}

TEST_F(ListFilesTest, AppendsToWhatTheListHolds) {
    WriteFile(m_dir / "x", "x");
    CZtStringList list;
    ASSERT_TRUE(list.Add("earlier"));
    // The start is given with a trailing backslash, and the list already holds an item that must
    // stay first.
    EXPECT_TRUE(ListFilesRecursive(CZtString((m_root + "\\").c_str()), list, false));
    const std::vector<std::string> items = Items(list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], "earlier");
    // The trailing backslash of the start is not doubled.
    EXPECT_EQ(items[1], Listed("x"));
}

// Access is judged by the owner's bits, root or not.
TEST_F(ListFilesTest, UnreadableDirectoryFailsTheListing) {
    TABULON_POSIX_ONLY(
        "a directory without read permission (mode 000) cannot be made through the Windows "
        "runtime");
    fs::create_directory(m_dir / "closed");
    WriteFile(m_dir / "closed/inside", "x");
    // Write and search permission without read: the directory can be entered, but its names cannot
    // be listed.
    fs::permissions(m_dir / "closed", fs::perms::owner_write | fs::perms::owner_exec);
    CZtStringList list;
    EXPECT_FALSE(ListFilesRecursive(CZtString(m_root.c_str()), list, false));
    // Read access is given back so that the directory can be walked again, as clearing it away
    // requires.
    fs::permissions(m_dir / "closed", fs::perms::owner_all);
}

TEST_F(ListFilesTest, SymbolicLinkToADirectoryIsNotWalked) {
    TABULON_POSIX_ONLY(
        "creates a symbolic link with std::filesystem, not implemented by mingw under Wine");
    fs::create_directory(m_dir / "d");
    WriteFile(m_dir / "d/f", "x");
    // The link points back at the directory that holds it, so following it would lead through
    // d\loop\loop without end.
    fs::create_directory_symlink(m_dir.Path() / "d", m_dir / "d/loop");
    fs::create_symlink(m_dir.Path() / "d/f", m_dir / "d/file-link");

    const std::vector<std::string> items = List(Listed("d"), false);
    // The file and the two links, each listed once as an entry; anything more would mean that the
    // link had been followed.
    EXPECT_EQ(items.size(), 3u);
    IndexOf(items, Listed("d\\f"));
    IndexOf(items, Listed("d\\loop"));
    IndexOf(items, Listed("d\\file-link"));
}

TEST_F(ListFilesTest, ANameThePathsCannotExpressFailsTheListing) {
    TABULON_POSIX_ONLY("names that are not UTF-8 exist only on POSIX; Windows names are UTF-16");
    // A name of bytes that are not UTF-8, and one holding a backslash, which
    // would read as a separator.
    for (const char* bad : {"\xFF", "a\\b"}) {
        // A new directory for each name, so that each one has to fail the listing by itself.
        TempDir dir;
        fs::create_directory(dir.Path() / "d");
        WriteFile(dir.Path() / "d" / bad, "x");
        CZtStringList list;
        EXPECT_FALSE(ListFilesRecursive((dir / "d").c_str(), list, false));
    }
}

TEST_F(ListFilesTest, AllocationFailureMidWalkClosesEverySearch) {
    fs::create_directories(m_dir / "a/b");
    WriteFile(m_dir / "a/b/f", "x");
    WriteFile(m_dir / "a/g", "x");
    const auto openDescriptors = [] { return tabulon_test::OpenHandleCount(); };
    const auto before = openDescriptors();
    bool sawFailure = false;
    bool sawSuccess = false;
    // Each run allows one allocation more than the last, so the failure moves step by step through
    // the walk until a run has enough to finish.
    for (unsigned allowed = 0; allowed < 200 && !sawSuccess; ++allowed) {
        // The start path and the list are built before the limit applies, so their construction
        // does not use up the allowance.
        CZtString start(m_root.c_str());
        CZtStringList list;
        try {
            tabulon::heap::FailingAllocations failing(allowed);
            sawSuccess = ListFilesRecursive(start, list, true);
        } catch (const std::bad_alloc&) {
            sawFailure = true;
        }
        // Checked after every run, whether it threw or returned: a search left open by the
        // unwinding would raise the count.
        EXPECT_EQ(openDescriptors(), before) << "after " << allowed << " allocations";
    }
    // Both are needed: a failure shows that the limit really reached the walk, a success that the
    // loop got past its last allocation within 200 runs.
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(sawSuccess);
}

}  // namespace
