// Views of files: the bytes at addresses, pages given back and read again,
// and a file cut short under its view read as zeros instead of ending the
// process.
#include "platform/file_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/descriptors.h"
#include "support/portable.h"
#include "support/temp_dir.h"

using tabulon_test::TempDir;
using tabulon_test::ToU16;
using tabulon_test::WriteFile;

namespace {

struct OpenFile {
    explicit OpenFile(const std::string& path) {
        const std::u16string name = ToU16(path);
        fd = platform::Open(name.c_str(), platform::kOpenReadOnly | platform::kOpenBinary,
                            platform::kShareDenyNone, 0);
    }
    ~OpenFile() {
        if (fd >= 0) {
            platform::Close(fd);
        }
    }
    int fd = -1;
};

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    }
    return bytes;
}

TEST(FileView, HoldsTheFileAndReadsReleasedPagesAgain) {
    TempDir dir;
    const std::string path = dir / "report.html";
    const std::string bytes = Pattern(3 * 1024 * 1024 + 123);
    WriteFile(path, bytes);
    OpenFile file(path);
    ASSERT_GE(file.fd, 3);
    auto view = platform::FileView::Map(file.fd, bytes.size());
    if (!tabulon_test::kFileViews) {
        EXPECT_EQ(view, nullptr);
        return;
    }
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Size(), bytes.size());
    EXPECT_EQ(std::string(view->Data(), bytes.size()), bytes);
    // Given back in pieces that do not fall on page edges, the whole, then
    // a range past the end: the bytes read the same afterwards.
    view->Release(100, 500000);
    view->Release(0, bytes.size());
    view->Release(bytes.size() - 10, bytes.size() + 4096);
    EXPECT_EQ(std::string(view->Data(), bytes.size()), bytes);
    EXPECT_FALSE(view->HasFaulted());
}

TEST(FileView, AFileCutShortReadsAsZerosAndIsMarked) {
    if (!tabulon_test::kFileViews) {
        GTEST_SKIP() << "no views of files on this system";
    }
    TempDir dir;
    const std::string path = dir / "report.html";
    const std::string bytes = Pattern(64 * 4096);
    WriteFile(path, bytes);
    OpenFile file(path);
    auto view = platform::FileView::Map(file.fd, bytes.size());
    ASSERT_NE(view, nullptr);
    auto other = platform::FileView::Map(file.fd, bytes.size());
    ASSERT_NE(other, nullptr);
    std::filesystem::resize_file(path, 10 * 4096 + 5);
    // Before the cut: the file's bytes; past it: zeros, and only the view
    // that read there is marked.
    EXPECT_EQ(std::string(view->Data(), 10 * 4096), bytes.substr(0, 10 * 4096));
    EXPECT_FALSE(view->HasFaulted());
    EXPECT_EQ(std::string(view->Data() + 20 * 4096, 4096), std::string(4096, '\0'));
    EXPECT_TRUE(view->HasFaulted());
    EXPECT_FALSE(other->HasFaulted());
}

TEST(FileView, NoneForAnEmptyFileOrWhenSwitchedOff) {
    TempDir dir;
    const std::string path = dir / "report.html";
    WriteFile(path, "");
    OpenFile empty(path);
    EXPECT_EQ(platform::FileView::Map(empty.fd, 0), nullptr);
    WriteFile(path, "<p>x</p>\n");
    OpenFile file(path);
    const bool previous = platform::SetFileViewsEnabled(false);
    EXPECT_EQ(platform::FileView::Map(file.fd, 9), nullptr);
    platform::SetFileViewsEnabled(true);
    EXPECT_EQ(platform::FileView::Map(file.fd, 9) != nullptr, tabulon_test::kFileViews);
    platform::SetFileViewsEnabled(previous);
}

}  // namespace
