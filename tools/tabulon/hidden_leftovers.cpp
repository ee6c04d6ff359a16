/*
 * Tells a run's own entries in one directory from others by two facts: the names listed there at
 * construction, and the files found open later. Note reduces each open file to the top-level entry
 * it lies under and gathers those names in a set, which RemoveNoted deletes. SaveTo and Restored
 * carry this state as a sequence of fields, so both must keep the same order.
 */
#include "hidden_leftovers.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "note_fields.h"

namespace tabulon_tool {
namespace fs = std::filesystem;
namespace {

void SaveNames(std::string& note, const std::set<fs::path>& names) {
    AppendPathsField(note, std::vector<fs::path>(names.begin(), names.end()));
}

bool RestoreNames(std::string_view& note, std::set<fs::path>& names) {
    std::optional<std::vector<fs::path>> list = TakePathsField(note);
    if (list) {
        names.insert(list->begin(), list->end());
    }
    return list.has_value();
}

}  // namespace

HiddenLeftovers::HiddenLeftovers(const fs::path& dir, const fs::path& result)
    : m_dir(ListedPath(dir.empty() ? fs::path(".") : dir)), m_result(result.filename()) {
    std::error_code ec;
    for (fs::directory_iterator it(m_dir, ec), end; !ec && it != end; it.increment(ec)) {
        m_before.insert(it->path().filename());
    }
}

// The sum covers this call's files alone, while m_noted grows across calls, so an entry stays
// known after its files are closed.
uint64_t HiddenLeftovers::Note(const std::vector<OpenFile>& files) {
    uint64_t bytes = 0;
    for (const OpenFile& file : files) {
        const fs::path relative = file.path.lexically_relative(m_dir);
        // With m_dir "/out", "/out/x/p" becomes "x/p" and yields entry "x"; "/tmp/f" becomes
        // "../tmp/f" and is passed over.
        if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") {
            continue;
        }
        const fs::path entry = *relative.begin();
        if (entry == m_result || m_before.count(entry) != 0) {
            continue;  // the result itself, or not made by this run
        }
        m_noted.insert(entry);
        bytes += file.size;
    }
    return bytes;
}

void HiddenLeftovers::RemoveNoted() {
    Sample();
    for (const fs::path& entry : m_noted) {
        // Windows refuses to delete a file still open; the handles of a
        // process that has just ended may take a moment to close.
        std::error_code ec;
        // Gives each entry about a second of waiting, then moves on to the next.
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::remove_all(m_dir / entry, ec);
            // Looks at the entry itself, so a dangling link still counts as present.
            if (!fs::exists(fs::symlink_status(m_dir / entry, ec))) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    m_noted.clear();
}

void HiddenLeftovers::SaveTo(std::string& note) const {
    AppendPathField(note, m_dir);
    AppendPathField(note, m_result);
    SaveNames(note, m_before);
    SaveNames(note, m_noted);
}

std::optional<HiddenLeftovers> HiddenLeftovers::Restored(std::string_view& note) {
    HiddenLeftovers restored;
    std::optional<fs::path> dir = TakePathField(note);
    std::optional<fs::path> result = TakePathField(note);
    // The older names come first: swapped, RemoveNoted would delete what was there before the run.
    if (!dir || !result || !RestoreNames(note, restored.m_before) ||
        !RestoreNames(note, restored.m_noted)) {
        return std::nullopt;
    }
    restored.m_dir = std::move(*dir);
    restored.m_result = std::move(*result);
    return restored;
}

}  // namespace tabulon_tool
