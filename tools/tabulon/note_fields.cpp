/*
 * Writes and reads notes as fields laid end to end with no tag or type, so a reader must take them
 * in the order and of the kinds the writer appended. AppendField and TakeField do the actual work;
 * the path, number and list forms convert and call them. The Take functions advance the caller's
 * view, so a failed number or list may already have used up fields.
 */
#include "note_fields.h"

#include <charconv>

namespace tabulon_tool {

void AppendField(std::string& note, std::string_view field) {
    note.append(field);
    note.push_back('\0');
}

void AppendPathField(std::string& note, const std::filesystem::path& path) {
    // Through char8_t: a narrow string would take the ANSI code page on
    // Windows.
    const std::u8string text = path.u8string();
    AppendField(note, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

void AppendNumberField(std::string& note, uint64_t number) {
    AppendField(note, std::to_string(number));
}

void AppendPathsField(std::string& note, const std::vector<std::filesystem::path>& paths) {
    AppendNumberField(note, paths.size());
    for (const std::filesystem::path& path : paths) {
        AppendPathField(note, path);
    }
}

std::optional<std::string> TakeField(std::string_view& note) {
    const size_t end = note.find('\0');
    // A field cut off before its NUL is refused and `note` stays where it was.
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    std::string field(note.substr(0, end));
    note.remove_prefix(end + 1);
    return field;
}

std::optional<std::filesystem::path> TakePathField(std::string_view& note) {
    const std::optional<std::string> text = TakeField(note);
    if (!text) {
        return std::nullopt;
    }
    return std::filesystem::path(std::u8string(text->begin(), text->end()));
}

std::optional<uint64_t> TakeNumberField(std::string_view& note) {
    const std::optional<std::string> text = TakeField(note);
    uint64_t number = 0;
    // Emptiness needs its own test, since from_chars would stop right at the end of an empty
    // field. "12x" stops at the x and is refused.
    if (!text || text->empty() ||
        std::from_chars(text->data(), text->data() + text->size(), number).ptr !=
            text->data() + text->size()) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::vector<std::filesystem::path>> TakePathsField(std::string_view& note) {
    const std::optional<uint64_t> count = TakeNumberField(note);
    if (!count) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> paths;
    for (uint64_t n = *count; n > 0; --n) {
        std::optional<std::filesystem::path> path = TakePathField(note);
        if (!path) {
            return std::nullopt;
        }
        paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace tabulon_tool
