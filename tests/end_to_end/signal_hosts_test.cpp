// The library is a good guest whatever the host does with bus errors: in a
// process of its own per setup (a host that blocks SIGBUS in the converting
// thread, one that installs its own handler after the first conversion, one
// that ignores SIGBUS, one that loads and unloads the library between
// conversions), a report cut short while it is converted is answered with 1,
// the host lives on, and its signal dispositions and masks are as it left
// them.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "conversion_env.h"

namespace e2e {
namespace {

#if !defined(_WIN32)

using ConvertFunction = decltype(&ConvertReport);

// A report of `groups` row groups of about 200 bytes each, one a line.
std::string ManyGroups(size_t groups) {
    std::string text =
        "<html><body><table id=\"maintable\"><tbody>\n<tr><td "
        "class=\"columnHeading\">H</td></tr>\n";
    for (size_t k = 1; k <= groups; ++k) {
        text += "<tr><td rowspan=\"1\" onclick=\"f(this)\">Group " + std::to_string(k) +
                "</td><td class=\"num\">12.5</td><td>" + std::string(120, 'x') + "</td></tr>\n";
    }
    return text + "</tbody></table></body></html>\n";
}

// The report a progress callback cuts after the first page, a little
// behind it: the rows of the next page lie across the cut, so that reading
// them meets the missing bytes.
constexpr uintmax_t kCutAt = 24 * 1024;
std::string g_cutReport;
std::atomic<int> g_pages{0};
void CutAfterFirstPage(float) {
    if (++g_pages == 1) {
        std::filesystem::resize_file(g_cutReport, kCutAt);
    }
}

struct Disposition {
    struct sigaction action {};
    sigset_t mask{};

    static Disposition Now() {
        Disposition d;
        sigaction(SIGBUS, nullptr, &d.action);
        pthread_sigmask(SIG_SETMASK, nullptr, &d.mask);
        return d;
    }
    bool operator==(const Disposition& other) const {
        return action.sa_handler == other.action.sa_handler &&
               action.sa_flags == other.action.sa_flags &&
               sigismember(&mask, SIGBUS) == sigismember(&other.mask, SIGBUS);
    }
};

class SignalHosts : public ConversionTest {
  protected:
    // A conversion of a fresh copy of the report with small pages, cut after
    // its first page; the result.
    int ConvertCut(ConvertFunction convert, const std::string& name) {
        g_cutReport = WriteReport(name + ".html", ManyGroups(40000));
        g_pages = 0;
        const std::u16string in = tabulon_test::ToU16(g_cutReport);
        const std::u16string out = tabulon_test::ToU16(Out().string());
        const auto text = [](const std::u16string& s) {
            return reinterpret_cast<const TBNI_CHAR*>(s.c_str());
        };
        return convert(text(in), text(u"R"), text(out), 16384, 1000, false, nullptr, 0,
                       CutAfterFirstPage);
    }

    // Runs `host` in a child process: it passes when the child ends with 0,
    // and fails with the code (or the signal that ended the child) otherwise.
    static void InChild(const std::function<int()>& host) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(60);  // a host that hangs fails the test instead
            _exit(host());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_FALSE(WIFSIGNALED(status)) << "the host died of signal " << WTERMSIG(status);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
    }
};

std::atomic<int> g_hostHandlerCalls{0};
void HostHandler(int) {
    ++g_hostHandlerCalls;
}

TEST_F(SignalHosts, AThreadThatBlocksBusErrors) {
    InChild([this] {
        int result = -1;
        bool same = false;
        std::thread worker([&] {
            sigset_t bus;
            sigemptyset(&bus);
            sigaddset(&bus, SIGBUS);
            pthread_sigmask(SIG_BLOCK, &bus, nullptr);
            const Disposition before = Disposition::Now();
            result = ConvertCut(ConvertReport, "blocked");
            same = Disposition::Now() == before;
        });
        worker.join();
        return result != ConvertInputError ? 1 : !same ? 2 : 0;
    });
}

TEST_F(SignalHosts, AHandlerInstalledAfterTheFirstConversion) {
    InChild([this] {
        std::filesystem::create_directories(Out() / "first");
        const std::string first = WriteReport("first.html", ManyGroups(10));
        const std::u16string in = tabulon_test::ToU16(first);
        const std::u16string out = tabulon_test::ToU16((Out() / "first").string());
        if (ConvertU16(in.c_str(), u"F", out.c_str(), 4096, 1000, false, nullptr, 0, nullptr) !=
            ConvertSuccess) {
            return 1;
        }
        struct sigaction mine {};
        mine.sa_handler = HostHandler;
        sigemptyset(&mine.sa_mask);
        sigaction(SIGBUS, &mine, nullptr);
        const Disposition before = Disposition::Now();
        if (ConvertCut(ConvertReport, "handled") != ConvertInputError) {
            return 2;
        }
        return !(Disposition::Now() == before) ? 3 : g_hostHandlerCalls != 0 ? 4 : 0;
    });
}

TEST_F(SignalHosts, AHostThatIgnoresBusErrors) {
    InChild([this] {
        signal(SIGBUS, SIG_IGN);
        const Disposition before = Disposition::Now();
        if (ConvertCut(ConvertReport, "ignored") != ConvertInputError) {
            return 1;
        }
        return Disposition::Now() == before && before.action.sa_handler == SIG_IGN ? 0 : 2;
    });
}

// A copy of the library under another name is a library of its own to the
// loader: loaded, used and unloaded while the linked one stays.
TEST_F(SignalHosts, ALibraryLoadedAndUnloadedBetweenConversions) {
    const fs::path library = fs::path(TABULON_BINARY_DIR) / "libTabulonInterop.so";
    ASSERT_TRUE(fs::exists(library));
    const fs::path copy = Root() / "libTabulonInteropCopy.so";
    fs::copy_file(library, copy);
    InChild([this, copy] {
        const Disposition before = Disposition::Now();
        for (int round = 0; round < 2; ++round) {
            void* loaded = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (loaded == nullptr) {
                return 1;
            }
            auto convert = reinterpret_cast<ConvertFunction>(dlsym(loaded, "ConvertReport"));
            if (convert == nullptr || convert == &ConvertReport) {
                return 2;
            }
            if (ConvertCut(convert, "loaded" + std::to_string(round)) != ConvertInputError) {
                return 3;
            }
            dlclose(loaded);
            if (!(Disposition::Now() == before)) {
                return 4;
            }
        }
        // The linked library after the other one is gone.
        return ConvertCut(ConvertReport, "linked") != ConvertInputError ? 5
               : !(Disposition::Now() == before)                        ? 6
                                                                        : 0;
    });
}

// The report rewritten in place, grown, or cut and rewritten shorter after
// the first page: whatever the conversion makes of the bytes it then reads,
// it answers, within its time, and leaves no staging behind.
std::atomic<int> g_change{0};
void ChangeAfterFirstPage(float) {
    if (++g_pages != 1) {
        return;
    }
    const auto size = std::filesystem::file_size(g_cutReport);
    std::FILE* file = std::fopen(g_cutReport.c_str(), g_change == 1 ? "ab" : "r+b");
    if (file == nullptr) {
        return;
    }
    if (g_change == 0) {
        // Every byte after the first page's rows becomes a `<`.
        std::fseek(file, static_cast<long>(kCutAt), SEEK_SET);
        const std::string lt(static_cast<size_t>(size - kCutAt), '<');
        std::fwrite(lt.data(), 1, lt.size(), file);
    } else if (g_change == 1) {
        const std::string more(1 << 20, '>');
        std::fwrite(more.data(), 1, more.size(), file);
    }
    std::fclose(file);
    if (g_change == 2) {
        std::filesystem::resize_file(g_cutReport, kCutAt);
        std::filesystem::resize_file(g_cutReport, size / 2);  // zeros past the cut
    }
}

TEST_F(SignalHosts, AReportRewrittenGrownOrRefilledWhileConverted) {
    for (int change = 0; change < 3; ++change) {
        SCOPED_TRACE(change);
        InChild([this, change] {
            g_change = change;
            g_cutReport =
                WriteReport("changed" + std::to_string(change) + ".html", ManyGroups(40000));
            g_pages = 0;
            const std::u16string in = tabulon_test::ToU16(g_cutReport);
            const std::u16string out = tabulon_test::ToU16(Out().string());
            const int result = ConvertU16(in.c_str(), u"R", out.c_str(), 16384, 1000, false,
                                          nullptr, 0, ChangeAfterFirstPage);
            return result < 0 || result > 2 ? 1 : fs::is_empty(Tmp()) ? 0 : 2;
        });
    }
}

#endif  // !_WIN32

}  // namespace
}  // namespace e2e
