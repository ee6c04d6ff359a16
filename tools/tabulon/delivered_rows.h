// How far a cancelled conversion got, read back from what it delivered.
#pragma once

#include <filesystem>
#include <optional>

namespace tabulon_tool {

// The last row group that index.html links to: the index is the delivered
// directory's own file, or the entry "index.html" of the delivered archive.
// Empty when the index cannot be read or links to nothing.
std::optional<unsigned> LastDeliveredRow(const std::filesystem::path& delivered, bool zip);

}  // namespace tabulon_tool
