#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "console.h"

namespace tabulon_tool {

void WriteText(std::FILE* stream, const std::string& utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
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

// Runs cleanUp once this process has ended: a child waits for the end of a
// pipe that only the parent holds, which comes when the parent is gone with
// all its threads. Without a child, cleanUp runs here, beside the library.
[[noreturn]] void ExitThenCleanUp(int status, const std::function<void()>& cleanUp) {
    int ends[2];
    if (pipe(ends) == 0) {
        pid_t child = fork();
        if (child == 0) {
            // fork takes the allocator's locks across the call, so the child
            // may allocate even though the parent had other threads.
            close(ends[1]);
            char byte;
            while (read(ends[0], &byte, 1) != 0 && errno == EINTR) {
            }
            cleanUp();
            _exit(0);
        }
        if (child > 0) {
            _exit(status);
        }
        close(ends[0]);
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
                     std::function<void()> cleanUp) {
    signal(SIGXFSZ, SIG_IGN);
    // The signals are blocked everywhere and taken by sigwait on one thread,
    // so the actions run in ordinary thread context.
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread([set, onFirst = std::move(onFirst), onStop = std::move(onStop),
                     cleanUp = std::move(cleanUp)] {
            int signo = 0;
            if (sigwait(&set, &signo) == 0) {
                onFirst();
            }
            if (sigwait(&set, &signo) == 0) {
                onStop();
                ExitThenCleanUp(128 + signo, cleanUp);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare (ulimit -u): the conversion still runs.
        CountInterruptsInHandlers(set);
    }
}

}  // namespace tabulon_tool
