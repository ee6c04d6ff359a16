// A host killed in the middle of a conversion (kill -9: no cleanup of any
// kind runs) leaves its staging in the temporary directory; the next
// conversion there removes it, because its lock mark is no longer held.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>

#include "conversion_env.h"
#include "report_fixture.h"
#include "support/portable.h"

namespace e2e {
namespace {

class KilledHost : public ConversionTest {};

#if !defined(_WIN32)
[[noreturn]] void WaitForever(float) {
    for (;;) {
        pause();
    }
}

// Whether the staging has a page in it yet: the host is mid-conversion.
bool HasStagedPage(const fs::path& tmp) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tmp, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".html") {
            return true;
        }
    }
    return false;
}
#endif

TEST_F(KilledHost, TheNextConversionReclaimsWhatAKilledOneLeft) {
    TABULON_POSIX_ONLY("kills a forked host with SIGKILL");
#if !defined(_WIN32)
    const std::string input = WriteReport("r.html", MakeSalesReport().Text());
    fs::create_directory(Out() / "killed");
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        ConvertArgs args(input, "N", (Out() / "killed").string());
        args.maxRowsPerPage = 1;
        args.progress = WaitForever;  // stopped after its first page
        Convert(args);
        _exit(0);
    }
    for (int i = 0; i < 1000 && !HasStagedPage(Tmp()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> left = EntryNames(Tmp());
    ASSERT_EQ(left.size(), 2u) << "a staging directory and its mark";
    EXPECT_EQ(left[1], left[0] + ".lock");

    // Someone else's file of the library's naming stays.
    fs::create_directory(Tmp() / "Ztf00000000.TMP");
    ConvertArgs args(input, "N", Out().string());
    EXPECT_EQ(Convert(args), ConvertSuccess);
    EXPECT_EQ(EntryNames(Tmp()), std::vector<std::string>{"Ztf00000000.TMP"});
    fs::remove(Tmp() / "Ztf00000000.TMP");
    EXPECT_EQ(EntryNames(Out() / "killed"), std::vector<std::string>{});
#endif
}

}  // namespace
}  // namespace e2e
