#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "console.h"

namespace tabulon_tool {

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

void WatchInterrupts(std::function<void()> onFirst, std::function<void()> onStop) {
    // The signals are blocked everywhere and taken by sigwait on one thread,
    // so both actions run in ordinary thread context.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, onFirst = std::move(onFirst), onStop = std::move(onStop)] {
        int signo = 0;
        if (sigwait(&set, &signo) == 0) {
            onFirst();
        }
        if (sigwait(&set, &signo) == 0) {
            onStop();
            _exit(128 + signo);
        }
    }).detach();
}

}  // namespace tabulon_tool
