// The notes the tool leaves for a later process (the extra files' homes in
// the private temporary directory, what a stopped run hands to the process
// that cleans up after it): fields of UTF-8 text, each ended by a NUL, which
// no path and no name can hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabulon_tool {

void AppendField(std::string& note, std::string_view field);
void AppendPathField(std::string& note, const std::filesystem::path& path);
void AppendNumberField(std::string& note, uint64_t number);
// A list of paths: their count, then each.
void AppendPathsField(std::string& note, const std::vector<std::filesystem::path>& paths);

// Reads the next field off the front of `note`; nothing when no whole field
// is left.
std::optional<std::string> TakeField(std::string_view& note);
std::optional<std::filesystem::path> TakePathField(std::string_view& note);
// Nothing also for a field that is not a decimal number.
std::optional<uint64_t> TakeNumberField(std::string_view& note);
std::optional<std::vector<std::filesystem::path>> TakePathsField(std::string_view& note);

}  // namespace tabulon_tool
