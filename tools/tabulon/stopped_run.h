// Windows has no fork, so a stop at once hands its cleanup to a new process
// of this program: it freezes the stopped process (so the library can
// change nothing more), lists the files it holds open, ends it, and cleans
// up once it is gone (CleanUpStoppedRun, leftovers.h).
#pragma once

#include <string>

namespace tabulon_tool {

// The switch that starts this program as that process; never a user's
// option (it reads its orders from a pipe only the stopped run holds).
inline constexpr wchar_t kFinishStoppedRun[] = L"--finish-stopped-run";

// In the stopped process: starts the new process, hands it `saved` and
// waits to be ended by it with exit status `status`. Returns only when it
// could not be started or did not end this process in time.
void HandOverStop(int status, const std::string& saved);

// The new process's whole work; returns its exit status.
int FinishStoppedRun();

}  // namespace tabulon_tool
