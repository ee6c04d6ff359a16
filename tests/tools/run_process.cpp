// POSIX form: fork/exec with pipes or a pseudo-terminal (run_process_win32.cpp
// is the Windows form).
#if !defined(_WIN32)
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace tabulon_test {
namespace {

std::vector<char*> Argv(const std::vector<std::string>& args, std::string& tool) {
    tool = ToolPath();
    std::vector<char*> argv{tool.data()};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::string Drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace

std::string ToolPath() {
    return std::string(TABULON_BINARY_DIR) + "/tabulon";
}

ProcessResult RunTool(const std::vector<std::string>& args) {
    std::string tool;
    std::vector<char*> argv = Argv(args, tool);
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    // Error output is small; reading standard output first cannot block the child
    // for long, and both are drained before waiting.
    result.out = Drain(outPipe[0]);
    result.err = Drain(errPipe[0]);
    close(outPipe[0]);
    close(errPipe[0]);
    result.exitCode = ExitCodeOf(pid);
    return result;
}

ProcessResult RunToolInTerminal(const std::vector<std::string>& args,
                                const std::string& interruptAfter) {
    std::string tool;
    std::vector<char*> argv = Argv(args, tool);
    int master = -1;
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    ProcessResult result;
    bool interrupted = interruptAfter.empty();
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) {
            break;
        }
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            break;  // EIO once the child has closed the terminal
        }
        result.out.append(buf, static_cast<size_t>(n));
        if (!interrupted && result.out.find(interruptAfter) != std::string::npos) {
            kill(pid, SIGINT);
            interrupted = true;
        }
    }
    close(master);
    result.exitCode = ExitCodeOf(pid);
    return result;
}

}  // namespace tabulon_test
#endif  // !_WIN32
