// A stop at once hands its cleanup to a new process of this program, so
// that the library on the stopped run's main thread cannot be writing any
// more while its leftovers are removed: the new process cleans up once the
// stopped one has ended (CleanUpStoppedRun, leftovers.h).
// POSIX: forked and exec'd at the stop, it reads what the run left from a
// pipe whose end comes with the run's end (console_posix.cpp).
// Windows, where handles are not inherited as fork inherits descriptors: it
// lists the files the stopped process holds open, then lets it end.
#pragma once

#include <string>

namespace tabulon_tool {

// The option that starts this program as that process; never a user's
// (it reads its orders from a pipe only the stopped run holds, and does
// nothing without them).
inline constexpr char kFinishStoppedRun[] = "--finish-stopped-run";

// The new process's whole work; returns its exit status.
int FinishStoppedRun();

#if defined(_WIN32)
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

#endif

}  // namespace tabulon_tool
