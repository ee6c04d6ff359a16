// The few operating-system services the tool needs beyond the library:
// writing text to the terminal, whether standard error is one, the
// temporary directory the library stages in, and a watcher for interrupts.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace tabulon_tool {

// Writes UTF-8 text to standard output or error (`stream` is stdout or
// stderr). On a Windows console it goes as UTF-16 through WriteConsoleW, so
// that every character shows as itself whatever the console's code page; to
// a pipe or a file, and everywhere on POSIX, as the UTF-8 bytes given.
void WriteText(std::FILE* stream, const std::string& utf8);

// printf-style formatting into WriteText.
void PrintText(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool StderrIsTerminal();
unsigned TerminalColumns();  // 80 when unknown

// The directory the library stages in (TMPDIR, else /tmp) and a way to point
// the library at another one for the rest of the process.
std::filesystem::path TemporaryDirectory();
bool UseTemporaryDirectory(const std::filesystem::path& dir);

// REQUIRES: called before any other thread is started. Ctrl-C, SIGTERM,
// SIGHUP and every other signal whose default would end the process and
// that can be caught (SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, ...) count
// as interrupts; SIGXFSZ is ignored, so that a write beyond the file size
// limit fails and the run ends with its reason. The first interrupt calls
// onFirst; a second calls onStop and then ends the process at once with
// status 128 + the signal's number. Both run on a watcher thread, never in a
// signal handler, so they may lock and allocate. After a stop, cleanUp runs
// once the process has ended (in a process of its own), so that nothing of
// the stopped run, the library on the main thread included, can still be
// writing while it removes what the run left.
// When no watcher thread can be started, interrupts are counted in
// g_unwatchedInterrupts instead (the first one only; a second ends the
// process by the signal's default action), for the main thread to act on.
void WatchInterrupts(std::function<void()> onFirst, std::function<void()> onStop,
                     std::function<void()> cleanUp);

// Interrupts taken without a watcher thread (see WatchInterrupts). Lock-free,
// so a signal handler may count in it.
extern std::atomic<int> g_unwatchedInterrupts;

}  // namespace tabulon_tool
