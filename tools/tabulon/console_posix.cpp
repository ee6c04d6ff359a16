#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "console.h"
#include "leftovers.h"
#include "stopped_run.h"

namespace tabulon_tool {

void WriteText(std::FILE* stream, const std::string& utf8) {
    // Out at once, as on every system: a stop at once ends with _exit.
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

unsigned TerminalColumns() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return 80;
}

std::filesystem::path TemporaryDirectory() {
    // The library's own rule: TMPDIR when set and not empty, else /tmp.
    const char* env = std::getenv("TMPDIR");
    return (env && *env) ? env : "/tmp";
}

bool UseTemporaryDirectory(const std::filesystem::path& dir) {
    return setenv("TMPDIR", dir.c_str(), 1) == 0;
}

namespace {

bool WriteAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

// Ends the process with `status` and hands what the run left (`saved`) to a
// process of its own: this program started again (stopped_run.h), which
// reads `saved` from a pipe whose end comes when this process is gone with
// all its threads, and cleans up then. The child execs at once: after fork
// in a process with other threads only async-signal-safe calls are sound
// (an allocator lock held by the converting thread would stay held in it).
// Without a child, cleanUp runs here, beside the library.
[[noreturn]] void ExitThenHandOver(int status, const std::string& saved,
                                   const std::function<void()>& cleanUp) {
    if (saved.empty()) {
        _exit(status);  // nothing left to clean up
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
        const pid_t child = fork();
        if (child == 0) {
            char name[] = "tabulon";
            char option[sizeof kFinishStoppedRun];
            std::memcpy(option, kFinishStoppedRun, sizeof option);
            char* argv[] = {name, option, nullptr};
            if (dup2(ends[0], STDIN_FILENO) == STDIN_FILENO) {
                execv("/proc/self/exe", argv);
            }
            _exit(127);
        }
        close(ends[0]);
        if (child > 0 && WriteAll(ends[1], saved)) {
            _exit(status);  // the end of the pipe: the child cleans up now
        }
        close(ends[1]);
    }
    cleanUp();
    _exit(status);
}

}  // namespace

namespace {

// The catchable signals whose default action ends the process. (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS and SIGABRT report faults of the
// process itself and keep their own handling.)
sigset_t InterruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : {
             SIGHUP,
             SIGINT,
             SIGQUIT,
             SIGTERM,
             SIGUSR1,
             SIGUSR2,
             SIGPIPE,
             SIGALRM,
             SIGXCPU,
             SIGVTALRM,
             SIGPROF,
             SIGIO,
#ifdef SIGPWR
             SIGPWR,
#endif
#ifdef SIGSTKFLT
             SIGSTKFLT,
#endif
         }) {
        sigaddset(&set, signo);
    }
    return set;
}

// Without a watcher: the first interrupt is only counted (an atomic store is
// all a handler may do here); the second takes the signal's default action.
void CountInterrupt(int signo) {
    if (g_unwatchedInterrupts.fetch_add(1) > 0) {
        signal(signo, SIG_DFL);
        raise(signo);
    }
}

void CountInterruptsInHandlers(const sigset_t& set) {
    struct sigaction action {};
    action.sa_handler = &CountInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo = 1; signo < NSIG; ++signo) {
        if (sigismember(&set, signo) == 1) {
            sigaction(signo, &action, nullptr);
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void WatchInterrupts(std::function<void()> onFirst, std::function<void()> onStop,
                     StopCleanup stopCleanup) {
    signal(SIGXFSZ, SIG_IGN);
    // The signals are blocked everywhere and taken by sigwait on one thread,
    // so the actions run in ordinary thread context.
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread([set, onFirst = std::move(onFirst), onStop = std::move(onStop),
                     stopCleanup = std::move(stopCleanup)] {
            int signo = 0;
            if (sigwait(&set, &signo) == 0) {
                onFirst();
            }
            if (sigwait(&set, &signo) == 0) {
                onStop();
                ExitThenHandOver(128 + signo, stopCleanup.save(), stopCleanup.cleanUp);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare (ulimit -u): the conversion still runs.
        CountInterruptsInHandlers(set);
    }
}

}  // namespace tabulon_tool

namespace tabulon_tool {

int FinishStoppedRun() {
    if (isatty(STDIN_FILENO) == 1) {
        return 64;  // typed by hand: no stopped run's orders can come
    }
    // Read to the end, which comes once the stopped run has ended.
    std::string saved;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        saved.append(buffer, static_cast<size_t>(n));
    }
    // What the run held open was noted in `saved` at the stop.
    return saved.empty() ? 0 : CleanUpStoppedRun(saved, {});
}

}  // namespace tabulon_tool
