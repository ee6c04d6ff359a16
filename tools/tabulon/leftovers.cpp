#include "leftovers.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "note_fields.h"

namespace tabulon_tool {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNoteKind = "tabulon leftovers 1";

// The stopped process's handles close as it ends, its mark's lock with
// them: a moment is given for that before the directory is left to a
// later run.
std::unique_ptr<PrivateTempDir> AdoptOnceFree(const fs::path& dir) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::unique_ptr<PrivateTempDir> adopted = PrivateTempDir::Adopt(dir)) {
            return adopted;
        }
        if (errno != EBUSY) {
            break;  // gone (reclaimed by another run meanwhile) or not ours
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

}  // namespace

void Leftovers::CleanUpAfterStop() {
    if (temp) {
        temp->Remove();
    }
    if (hidden) {
        hidden->RemoveNoted();
    }
    made.RemoveEmpty();
}

std::string Leftovers::Saved() const {
    std::string note;
    if (!temp || temp->Path().empty()) {
        return note;
    }
    AppendField(note, kNoteKind);
    AppendPathField(note, temp->Path());
    made.SaveTo(note);
    AppendNumberField(note, hidden ? 1 : 0);
    if (hidden) {
        hidden->SaveTo(note);
    }
    return note;
}

int CleanUpStoppedRun(std::string_view saved, const std::vector<OpenFile>& openAtStop) {
    Leftovers left;
    const std::optional<std::string> kind = TakeField(saved);
    const std::optional<fs::path> temp = TakePathField(saved);
    if (!kind || *kind != kNoteKind || !temp || !left.made.RestoreFrom(saved)) {
        return 1;
    }
    const std::optional<uint64_t> hasHidden = TakeNumberField(saved);
    if (!hasHidden) {
        return 1;
    }
    if (*hasHidden != 0) {
        left.hidden = HiddenLeftovers::Restored(saved);
        if (!left.hidden) {
            return 1;
        }
        left.hidden->Note(openAtStop);
    }
    left.temp = AdoptOnceFree(*temp);
    left.CleanUpAfterStop();
    return 0;
}

}  // namespace tabulon_tool
