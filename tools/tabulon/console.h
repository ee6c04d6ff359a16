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
// Flushed before it returns.
void WriteText(std::FILE* stream, const std::string& utf8);

// printf-style formatting into WriteText.
void PrintText(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool StderrIsTerminal();
unsigned TerminalColumns();  // 80 when unknown

// The directory the library stages in (TMPDIR, else /tmp) and a way to point
// the library at another one for the rest of the process.
std::filesystem::path TemporaryDirectory();
bool UseTemporaryDirectory(const std::filesystem::path& dir);

// What a stop at once leaves to clean up.
struct StopCleanup {
    // The state that a new process of this program needs to clean up once
    // this one has ended (stopped_run.h); empty when nothing is left to
    // clean up.
    std::function<std::string()> save;
    // POSIX, when no such process can be started: cleans up here, beside
    // the library.
    std::function<void()> cleanUp;
};

// REQUIRES: called before any other thread is started.
// POSIX: Ctrl-C, SIGTERM, SIGHUP and every other signal whose default would
// end the process and that can be caught (SIGQUIT, SIGPIPE, SIGUSR1,
// SIGUSR2, SIGALRM, ...) count as interrupts; SIGXFSZ is ignored, so that a
// write beyond the file size limit fails and the run ends with its reason.
// Windows: Ctrl-C and Ctrl-Break count as interrupts; the console closed,
// a log-off or a shut-down stop at once.
// The first interrupt calls onFirst; a second calls onStop and then ends the
// process at once with status 128 + the signal's number (Windows: 130).
// Both run on a watcher thread (Windows: the thread the system starts for
// the event), never in a signal handler, so they may lock and allocate.
// After a stop, the cleanup runs once the process has ended, in a process
// of its own, so that nothing of the stopped run, the library on the main
// thread included, can still be writing while it removes what the run left.
// When no watcher thread can be started (POSIX), interrupts are counted in
// g_unwatchedInterrupts instead (the first one only; a second ends the
// process by the signal's default action), for the main thread to act on.
void WatchInterrupts(std::function<void()> onFirst, std::function<void()> onStop,
                     StopCleanup cleanUp);

// Interrupts taken without a watcher thread (see WatchInterrupts). Lock-free,
// so a signal handler may count in it.
extern std::atomic<int> g_unwatchedInterrupts;

}  // namespace tabulon_tool
