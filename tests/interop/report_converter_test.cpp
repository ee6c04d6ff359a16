// The library side of the exported functions: argument handling, the
// registry and its cancel requests, a second caller, and what is thrown.
#include "interop/report_converter.h"

#include <atomic>
#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "containers/heap.h"
#include "conversion_fixture.h"

namespace tabulon_test {
namespace {

using RegistryTest = ConversionTest;

TEST_F(RegistryTest, VersionAndCancelWithNothingRunning) {
    EXPECT_EQ(tabulon::interop::GetTBNIVersion(), 1);
    // The answer is nonzero even when there is nothing to cancel, so a caller cannot tell from it
    // whether a conversion was running.
    EXPECT_NE(tabulon::interop::CancelConversionAsync(), 0);
    EXPECT_NE(tabulon::interop::CancelConversionAsync(), 0);
    EXPECT_EQ(g_ReportConverter, nullptr);
    // The lost request does not reach the next conversion.
    const std::string report = WriteReport(3);
    // The last limit of 1 puts one row on each page, so three rows give three pages. A cancel
    // request that lingered would have cut the output short.
    EXPECT_EQ(Convert(report, "R", INT32_MAX, 1), ConvertSuccess);
    EXPECT_EQ(DeliveredPages("R").size(), 3u);
}

TEST_F(RegistryTest, ArgumentsNullEmptyOrZero) {
    const std::string report = WriteReport(2);
    const std::u16string in = ToU16(report), out = ToU16(OutputDir()), name = u"A";
    const std::u16string extra = ToU16(Path("x.txt"));
    const char16_t* nullEntry[] = {nullptr};
    struct Case {
        const char* what;
        const char16_t* input;
        const char16_t* name;
        const char16_t* const* extras;
        uint32_t extraCount;
        int result;
    };
    // A missing input answers with the input error; a missing name or extra file answers with the
    // output error. The case that succeeds comes last and shows that the same report and name work
    // once the arguments are right.
    const Case cases[] = {
        {"null input", nullptr, name.c_str(), nullptr, 0, ConvertInputError},
        {"empty input", u"", name.c_str(), nullptr, 0, ConvertInputError},
        {"null name", in.c_str(), nullptr, nullptr, 0, ConvertOutputError},
        {"empty name", in.c_str(), u"", nullptr, 0, ConvertOutputError},
        {"blank name", in.c_str(), u"  ", nullptr, 0, ConvertOutputError},
        {"null entry in the extra files", in.c_str(), name.c_str(), nullEntry, 1,
         ConvertOutputError},
        {"no extra files", in.c_str(), name.c_str(), nullptr, 0, ConvertSuccess},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            tabulon::interop::ConvertReport(c.input, c.name, out.c_str(), INT32_MAX, INT32_MAX,
                                            false, c.extras, c.extraCount, nullptr),
            c.result)
            << c.what;
        // Refused calls must leave the registry empty too, or the next call would find a converter
        // that is no longer running.
        EXPECT_EQ(g_ReportConverter, nullptr) << c.what;
        EXPECT_TRUE(Entries(StagingArea()).empty()) << c.what;
    }
    // One A proves that the failed cases delivered nothing: had any of them left an A, the last
    // case would have found the name taken and added A1.
    EXPECT_EQ(Entries(OutputDir()), std::set<std::string>{"A"});
}

// A conversion that stops in its first progress call until released.
std::promise<void>* g_paused = nullptr;
std::shared_future<void>* g_release = nullptr;
// Runs on the converting thread, so waiting here holds the conversion still between two pages.
void PauseOnFirstPage(float) {
    if (g_paused != nullptr) {
        // The pointer is cleared before the promise is set, so later pages pass straight through.
        // Setting the same promise twice would throw.
        std::exchange(g_paused, nullptr)->set_value();
        g_release->wait();
    }
}

TEST_F(RegistryTest, SecondCallWaitsAndCancelReachesTheRunningOne) {
    const std::string first = WriteReport(4, "first.html");
    const std::string second = WriteReport(5, "second.html");
    std::promise<void> paused, release;
    std::shared_future<void> released = release.get_future().share();
    g_paused = &paused;
    g_release = &released;

    // Each thread writes its own result, which is read after the join and needs no lock. The flag
    // below is read while the second thread may still be running, so it is atomic.
    int firstResult = -1, secondResult = -1;
    std::atomic<bool> secondDone{false};
    std::thread a([&] { firstResult = Convert(first, "A", INT32_MAX, 1, PauseOnFirstPage); });
    paused.get_future().wait();  // A has written page 1 and sits in its callback
    std::thread b([&] {
        secondResult = Convert(second, "B", INT32_MAX, 1);
        secondDone = true;
    });
    // Gives B time to finish if nothing held it back. A slow machine cannot make the check fail
    // wrongly, as B then has even less done.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(secondDone.load()) << "the second call ran beside the first";
    // Sent while A sits in its callback and B waits its turn. The request belongs to the running
    // conversion and must not be passed on to the waiting one.
    EXPECT_NE(tabulon::interop::CancelConversionAsync(), 0);  // for A, not B
    release.set_value();
    a.join();
    b.join();

    // A cancelled conversion still counts as a success and delivers the pages finished so far: one
    // of A's four. All five of B's pages show that the request ended with A.
    EXPECT_EQ(firstResult, ConvertSuccess);
    EXPECT_EQ(DeliveredPages("A"), std::set<std::string>{"A(1-1).html"});
    EXPECT_EQ(secondResult, ConvertSuccess);
    EXPECT_EQ(DeliveredPages("B").size(), 5u);
    EXPECT_EQ(g_ReportConverter, nullptr);
    EXPECT_TRUE(Entries(StagingArea()).empty());
}

int g_nestedResult = -1;
// This call comes from the thread that is already converting. Waiting its turn, as a second thread
// does, would never end, so it has to be answered at once.
void ConvertFromTheCallback(float) {
    const std::u16string name = u"Nested";
    g_nestedResult = tabulon::interop::ConvertReport(u"/nonexistent", name.c_str(), u"", 0, 0,
                                                     false, nullptr, 0, nullptr);
}

TEST_F(RegistryTest, CallFromInsideTheProgressCallbackIsRefused) {
    const std::string report = WriteReport(2);
    // Set back so that a callback that never ran would show up as -1 in the check below.
    g_nestedResult = -1;
    EXPECT_EQ(Convert(report, "Outer", INT32_MAX, 1, ConvertFromTheCallback), ConvertSuccess);
    EXPECT_EQ(g_nestedResult, ConvertOutputError);
    EXPECT_EQ(DeliveredPages("Outer").size(), 2u);
}

int g_throwKind = 0;
void ThrowOnSecondPage(float) {
    // The count carries on from one conversion to the next. Each run ends at its second call, so
    // calls 1, 3 and 5 return and calls 2, 4 and 6 throw. A conversion that made an odd number of
    // calls would shift this.
    static int calls = 0;
    if (++calls % 2 != 0) {
        return;
    }
    switch (g_throwKind) {
        case 0:
            throw std::bad_alloc();
        case 1:
            throw 2;  // what the arrays throw when their scratch block fails
        default:
            throw std::runtime_error("host failure");
    }
}

TEST_F(RegistryTest, AnythingThrownGivesTwoAndUndoesTheConversion) {
    const std::string report = WriteReport(4);
    // The global is the loop variable itself, so the callback sees the kind of the current round:
    // 0 and 1 have their own cases and 2 takes the default.
    for (g_throwKind = 0; g_throwKind < 3; ++g_throwKind) {
        EXPECT_EQ(Convert(report, "X", INT32_MAX, 1, ThrowOnSecondPage), ConvertOutputError)
            << g_throwKind;
        EXPECT_EQ(g_ReportConverter, nullptr);
        EXPECT_TRUE(Entries(StagingArea()).empty()) << g_throwKind;
        // The first page was already written when the exception came, yet nothing of it may show
        // in the output directory.
        EXPECT_TRUE(Entries(OutputDir()).empty()) << g_throwKind;
    }
    // Neither mutex was left held: a cancel and a new conversion go through.
    std::thread([] { EXPECT_NE(tabulon::interop::CancelConversionAsync(), 0); }).join();
    EXPECT_EQ(Convert(report, "X", INT32_MAX, 1), ConvertSuccess);
}

// Name and contents must both match, so an empty or cut-off copy does not count as found. A
// directory that cannot be read ends the search with false, since errors go to ec and are not
// thrown.
bool FoundBelow(const std::string& dir, const std::string& name, const std::string& bytes) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == name && ReadFile(it->path()) == bytes) {
            return true;
        }
    }
    return false;
}

TEST_F(RegistryTest, ExhaustionAtEveryAllocationGivesTwoOrSuccess) {
    const std::string report = WriteReport(3);
    const std::string extra = Path("style.css");
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip" : "directory");
        // The round before delivered M here, and the checks below expect an empty directory after
        // each failure.
        std::filesystem::remove_all(OutputDir());
        std::filesystem::create_directory(OutputDir());
        const std::string output = zip ? OutputDir() + "/m.zip" : OutputDir();
        int result = ConvertOutputError;
        unsigned allowed = 0;
        // Each round lets one more allocation through before they fail, so the failure moves
        // through the conversion step by step until a round gets by without one. The upper bound
        // ends the loop if that never happens, and the check after it then fails.
        for (; result != ConvertSuccess && allowed < 20000; ++allowed) {
            // A conversion takes the extra file away from its place, so every round needs a fresh
            // one.
            std::filesystem::remove(extra);
            WriteFile(extra, "p{}");
            {
                // Ends with this block, so allocations work again for the checks and the clearing
                // below.
                tabulon::heap::FailingAllocations failing(allowed);
                result = ConvertTo(report, "M", output, zip, INT32_MAX, 1, nullptr, {extra});
            }
            ASSERT_TRUE(result == ConvertOutputError || result == ConvertSuccess)
                << result << " after " << allowed;
            ASSERT_EQ(g_ReportConverter, nullptr);
            if (result == ConvertOutputError) {
                // Whatever the undoing could not do without memory, nothing
                // reached the destination (no hidden archive either) and the
                // extra file was not lost: it is back, or still in the
                // staging area that could not be removed.
                ASSERT_TRUE(Entries(OutputDir()).empty()) << allowed;
                ASSERT_TRUE(ReadFile(extra) == "p{}" ||
                            FoundBelow(StagingArea(), "style.css", "p{}"))
                    << allowed;
            }
            // An undo that ran out of memory may leave things here. Clearing them keeps the next
            // round from finding an earlier style.css and taking it for its own.
            std::filesystem::remove_all(StagingArea());
            std::filesystem::create_directory(StagingArea());
        }
        EXPECT_EQ(result, ConvertSuccess);
        // The count goes up once more after the round that succeeds. Success at the first try
        // would leave it at 1, so more than 1 means that at least one round really failed.
        EXPECT_GT(allowed, 1u);
        if (zip) {
            EXPECT_EQ(Entries(OutputDir()), std::set<std::string>{"m.zip"});
            EXPECT_FALSE(std::filesystem::exists(extra));
        } else {
            EXPECT_EQ(DeliveredPages("M").size(), 4u);  // three pages and the extra file
        }
    }
}

}  // namespace
}  // namespace tabulon_test
