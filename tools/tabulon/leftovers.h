// What a run leaves in the file system until it is over, and how it goes
// away after a stop at once: the private temporary directory the library
// stages in, the output directories the tool made, and the hidden entry the
// library writes beside OUTPUT.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hidden_leftovers.h"
#include "made_directories.h"
#include "own_files.h"
#include "private_temp.h"

namespace tabulon_tool {

struct Leftovers {
    // Held by the main thread while it changes the members, and taken for
    // good by a stop at once, so that what the stop hands on stays as it
    // was.
    std::mutex lock;
    std::unique_ptr<PrivateTempDir> temp;
    MadeDirectories made;
    std::optional<HiddenLeftovers> hidden;

    // Runs once the stopped run has ended, so that the library cannot be
    // writing any more (POSIX, when no process can be started for it: right
    // at the stop): the private directory goes (the extra files inside given
    // back), then the hidden archive or directory this run made beside
    // OUTPUT, then the output directories the tool made, when still empty.
    // Takes no lock: the stop holds it.
    void CleanUpAfterStop();

    // The members as a note for another process: empty when nothing is
    // left to clean up (the run's own cleanup has begun).
    std::string Saved() const;
};

// The process that cleans up after a stop at once (stopped_run.h), once the
// stopped one has ended: takes back the members from `saved`, with
// `openAtStop` (the files the run held open when it was stopped, as far as
// they are known beyond `saved`) noted, adopts the private directory and
// cleans up. Returns the process's exit status: 0, or 1 when `saved` is no
// note of this kind.
int CleanUpStoppedRun(std::string_view saved, const std::vector<OpenFile>& openAtStop);

}  // namespace tabulon_tool
