// POSIX form: fork/exec with pipes or a pseudo-terminal (run_process_win32.cpp
// is the Windows form).
#if !defined(_WIN32)
#include "run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace tabulon_test {
namespace {

// Runs the tool in a forked child and collects its output and exit code. Arguments are laid out
// before the fork; the parent then keeps the read ends of two pipes, drains both until they end
// and reaps the child last, since a child blocked on a full pipe would not exit. The terminal form
// has a read loop of its own on one pseudo-terminal. The argument array built here borrows its
// pointers from `args` and `tool`, so both must outlive it.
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
    // A child ended by a signal has no exit status, which is how a killed run comes to report -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace

std::string ToolPath() {
    return std::string(TABULON_BINARY_DIR) + "/tabulon";
}

namespace {

// A descriptor of -1 means that stream has ended; a pid of -1 means no child was started, whether
// pipe or fork failed.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// `inChild` runs after the redirection and just before exec, so what it changes affects the tool
// and not the test program.
Child Start(const std::vector<std::string>& args, const std::string& workDir,
            const std::function<void()>& inChild = {}) {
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
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) {
            // _exit skips the exit handlers and stream buffers copied from the test program, which
            // would otherwise run or be flushed twice.
            _exit(126);
        }
        if (inChild) {
            inChild();
        }
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held a write end, reading would not reach end of file and Pump would not
    // return false.
    close(outPipe[1]);
    close(errPipe[1]);
    return Child{pid, outPipe[0], errPipe[0]};
}

// Reads whatever both pipes hold within `timeoutMs`; false once both ended.
bool Pump(Child& c, ProcessResult& result, int timeoutMs) {
    pollfd fds[2] = {{c.out, POLLIN, 0}, {c.err, POLLIN, 0}};
    std::string* into[2] = {&result.out, &result.err};
    if (c.out < 0 && c.err < 0) {
        return false;
    }
    // True means "not ended yet", even when nothing arrived; poll skips a descriptor of -1, so one
    // closed stream does not disturb the other.
    if (poll(fds, 2, timeoutMs) <= 0) {
        return true;
    }
    for (int k = 0; k < 2; ++k) {
        // A hang-up can arrive with data still unread, so the stream is closed when read returns
        // nothing, not on POLLHUP itself.
        if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[4096];
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                into[k]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[k].fd);
                (k == 0 ? c.out : c.err) = -1;
            }
        }
    }
    return true;
}

ProcessResult Finish(Child& c, ProcessResult result) {
    while (Pump(c, result, 60000)) {
    }
    result.exitCode = ExitCodeOf(c.pid);
    return result;
}

}  // namespace

ProcessResult RunTool(const std::vector<std::string>& args, const std::string& workDir) {
    Child c = Start(args, workDir);
    if (c.pid < 0) {
        return {};
    }
    return Finish(c, {});
}

ProcessResult RunToolWithFileSizeLimit(const std::vector<std::string>& args, uint64_t bytes) {
    Child c = Start(args, "", [bytes] {
        // Set after the fork and kept across exec, the limit binds the tool but not the test
        // program.
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    if (c.pid < 0) {
        return {};
    }
    return Finish(c, {});
}

ProcessResult RunToolSignalled(const std::vector<std::string>& args,
                               const std::function<bool()>& when, const std::vector<int>& signals) {
    Child c = Start(args, "");
    if (c.pid < 0) {
        return {};
    }
    ProcessResult result;
    size_t sent = 0;
    size_t errSeen = 0;
    bool triggered = false;
    while (sent < signals.size() && Pump(c, result, 1)) {
        // Once true, the condition is not asked again: what it looks for, such as a hidden
        // archive, may be gone before the next signal is due.
        if (!triggered) {
            triggered = when();
        }
        // With two signals and an empty standard error, the first goes at once and the second
        // waits until more than 0 bytes have come.
        if (triggered && (sent == 0 || result.err.size() > errSeen)) {
            errSeen = result.err.size();
            // The child is not reaped before Finish, so its pid cannot have passed to another
            // process here.
            kill(c.pid, signals[sent++]);
        }
    }
    return Finish(c, std::move(result));
}

ProcessResult RunToolInTerminal(const std::vector<std::string>& args,
                                const std::string& interruptAfter) {
    std::string tool;
    std::vector<char*> argv = Argv(args, tool);
    int master = -1;
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 30;
    // All three standard streams of the child are the terminal, so `err` stays empty and `out`
    // holds both outputs mixed.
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
        // Searching the whole output, not just the last read, finds a text split between two
        // reads.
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
