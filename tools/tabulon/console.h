// The few operating-system services the tool needs beyond the library:
// whether standard error is a terminal, and a Ctrl-C watcher.
#pragma once

#include <functional>

namespace tabulon_tool {

bool StderrIsTerminal();
unsigned TerminalColumns();  // 80 when unknown

// REQUIRES: called before any other thread is started. The first Ctrl-C calls
// onFirst (on a watcher thread, never in a signal handler, so it may lock);
// a second one ends the process at once with status 130.
void WatchInterrupts(std::function<void()> onFirst);

}  // namespace tabulon_tool
