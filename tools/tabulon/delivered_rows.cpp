#include "delivered_rows.h"

#include <unzip.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tabulon_tool {
namespace fs = std::filesystem;
namespace {

// Archives from the library hold a small index: a page's link is under a
// hundred bytes, so even a million pages stay within this.
constexpr size_t kLongestIndex = size_t{256} << 20;

std::optional<std::string> IndexOfArchive(const fs::path& archive) {
    // minizip's default file functions take the name as the C runtime's
    // fopen does: UTF-8 bytes on POSIX.
    const std::u8string name = archive.u8string();
    unzFile zip = unzOpen64(reinterpret_cast<const char*>(name.c_str()));
    if (zip == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    unz_file_info64 info{};
    if (unzLocateFile(zip, "index.html", 1) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= kLongestIndex && unzOpenCurrentFile(zip) == UNZ_OK) {
        std::string bytes(static_cast<size_t>(info.uncompressed_size), '\0');
        const int read = bytes.empty() ? 0
                                       : unzReadCurrentFile(zip, bytes.data(),
                                                            static_cast<unsigned>(bytes.size()));
        if (unzCloseCurrentFile(zip) == UNZ_OK && read == static_cast<int>(bytes.size())) {
            text = std::move(bytes);
        }
    }
    unzClose(zip);
    return text;
}

std::optional<std::string> IndexOfDirectory(const fs::path& dir) {
    std::ifstream in(dir / "index.html", std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<unsigned> LastDeliveredRow(const fs::path& delivered, bool zip) {
    const std::optional<std::string> index =
        zip ? IndexOfArchive(delivered) : IndexOfDirectory(delivered);
    if (!index) {
        return std::nullopt;
    }
    // Each link reads "...">Rows FIRST-LAST</a>"; the last one ends the run.
    const size_t link = index->rfind("\">Rows ");
    const size_t dash = link == std::string::npos ? link : index->find('-', link);
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    unsigned row = 0;
    size_t at = dash + 1;
    for (; at < index->size() && (*index)[at] >= '0' && (*index)[at] <= '9'; ++at) {
        row = row * 10 + static_cast<unsigned>((*index)[at] - '0');
    }
    if (at == dash + 1 || index->compare(at, 4, "</a>") != 0) {
        return std::nullopt;
    }
    return row;
}

}  // namespace tabulon_tool
