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

std::optional<std::string> TakeField(std::string_view& note) {
    const size_t end = note.find('\0');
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
    if (!text || text->empty() ||
        std::from_chars(text->data(), text->data() + text->size(), number).ptr !=
            text->data() + text->size()) {
        return std::nullopt;
    }
    return number;
}

}  // namespace tabulon_tool
