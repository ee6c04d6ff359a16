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

void WatchInterrupts(std::function<void()> onFirst) {
    // SIGINT is blocked everywhere and taken by sigwait on one thread, so the
    // cancel call runs in ordinary thread context.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, onFirst = std::move(onFirst)] {
        int signo = 0;
        if (sigwait(&set, &signo) == 0) {
            onFirst();
        }
        if (sigwait(&set, &signo) == 0) {
            _exit(130);
        }
    }).detach();
}

}  // namespace tabulon_tool
