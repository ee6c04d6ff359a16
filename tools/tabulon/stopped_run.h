// Windows has no fork, so a stop at once hands its cleanup to a new process
// of this program: it lists the files the stopped process holds open, ends
// it, and cleans up once it is gone (CleanUpStoppedRun, leftovers.h), so
// that the library on the stopped run's main thread cannot be writing any
// more while its leftovers are removed.
#pragma once

#include <string>

namespace tabulon_tool {

// The switch that starts this program as that process; never a user's
// option (it reads its orders from a pipe only the stopped run holds).
inline constexpr wchar_t kFinishStoppedRun[] = L"--finish-stopped-run";

// At a first interrupt: starts the new process ahead, so that a stop at
// once need not wait for it. Does nothing when it runs already.
void PrepareHandOver();

// Before the process ends of itself: waits for a new process still being
// started (one whose creator ends halfway is never resumed and would stay
// for ever), and lets none be started after. The new process started ahead
// then sees its orders end empty, and ends too.
void EndHandOver();

// In the stopped process: hands the new process (started now, unless
// prepared) `saved` and the exit status `status`, and returns once it has
// listed the files this process has open, or when that cannot be done in
// time. The caller then ends the process with `status`.
void HandOverStop(int status, const std::string& saved);

// The new process's whole work; returns its exit status.
int FinishStoppedRun();

}  // namespace tabulon_tool
