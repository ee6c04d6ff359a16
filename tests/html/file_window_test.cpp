// The read window and the line table built through it, with windows small
// enough that requests and lines keep falling across window edges.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "containers/l_array.h"
#include "files/zt_file.h"
#include "html/file_window.h"
#include "html/line_table.h"
#include "source_fixture.h"

namespace tabulon_test {
namespace {

using tabulon::html::FileWindow;
using tabulon::html::LineEntry;

std::string RandomBytes(std::mt19937& random, size_t size) {
    static const char kBytes[] = {'a', 'b', '\n', '\r', '\0', '\xE9', ' ', '<'};
    std::uniform_int_distribution<size_t> pick(0, sizeof kBytes - 1);
    std::string bytes;
    for (size_t i = 0; i < size; ++i) {
        bytes += kBytes[pick(random)];
    }
    return bytes;
}

// Every answer is the file's bytes at the offset, as many as asked for or as
// the file still has, whatever was fetched before.
TEST(FileWindow, FetchGivesTheFileBytesAtAnyOffset) {
    std::mt19937 random(5);
    const std::string bytes = RandomBytes(random, 1000);
    TempDir dir;
    WriteFile(dir / "f", bytes);
    CZtFile file{CZtString((dir / "f").c_str())};
    ASSERT_TRUE(file.OpenRead());
    for (uint32_t capacity : {1u, 7u, 64u, 4096u}) {
        FileWindow window(capacity);
        std::uniform_int_distribution<uint32_t> offsets(0, 1010);
        std::uniform_int_distribution<uint32_t> counts(0, capacity + 3);
        for (int i = 0; i < 3000; ++i) {
            // Mostly forward in small steps, sometimes anywhere.
            const uint32_t offset = offsets(random);
            const uint32_t count = counts(random);
            uint32_t available = 12345;
            const char* p = window.Fetch(file, offset, count, available);
            const size_t left = offset < bytes.size() ? bytes.size() - offset : 0;
            const size_t expected = std::min<size_t>({count, capacity, left});
            ASSERT_EQ(available, expected) << capacity << " " << offset << " " << count;
            ASSERT_EQ(std::string(p, available),
                      bytes.substr(std::min<size_t>(offset, bytes.size()), expected));
        }
    }
}

TEST(LineTable, SmallWindowsGiveReadLineTable) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        std::string bytes = RandomBytes(random, 200 + round * 40);
        if (round % 3 == 0) {
            bytes += std::string(700, 'x') + "\r";  // lines longer than the window
        }
        SourceFixture fixture(bytes);
        const auto expected = TableByReadLine(fixture.path);
        for (uint32_t capacity : {256u, 257u, 300u, 511u}) {
            CZtFile file{CZtString(fixture.path.c_str())};
            ASSERT_TRUE(file.OpenRead());
            FileWindow window(capacity);
            LList lines(sizeof(LineEntry), nullptr, true, false);
            tabulon::html::BuildLineTable(file, window, lines);
            std::vector<LineEntry> table;
            for (uint32_t position = 1; position <= lines.m_count; ++position) {
                LineEntry entry{};
                lines.GetItem(position, &entry);
                table.push_back(entry);
            }
            ASSERT_TRUE(table == expected) << "round " << round << ", window " << capacity;
        }
    }
}

}  // namespace
}  // namespace tabulon_test
