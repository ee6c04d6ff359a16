// Conversions and cancel requests from many threads at once, as a host with
// a busy user interface makes them: threads that call CancelConversionAsync
// in a tight loop while others run ConvertReport back to back, in both modes,
// several of them at the same moment. Every result must be right: a success
// whose delivered pages are the first pages of the full cut, exactly, with
// the index linking them; nothing left in the temporary directory. Built with
// -DTABULON_TSAN=ON this is the ThreadSanitizer run of the exported functions.
//
// TABULON_STRESS_CONVERSIONS sets how many conversions each converting
// thread runs (default 40).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "conversion_env.h"
#include "delivered_tree.h"
#include "report_fixture.h"
#include "zip_reader.h"

namespace e2e {
namespace {

constexpr int kConvertingThreads = 4;
constexpr int kCancellingThreads = 3;
constexpr unsigned kGroups = 60;
constexpr int32_t kRowsPerPage = 5;

int ConversionsPerThread() {
    const char* text = std::getenv("TABULON_STRESS_CONVERSIONS");
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? n : 40;
}

// The full cut: pages of five groups each.
RowRanges FullCut() {
    RowRanges ranges;
    for (unsigned first = 1; first <= kGroups; first += kRowsPerPage) {
        ranges.push_back({first, std::min<unsigned>(first + kRowsPerPage - 1, kGroups)});
    }
    return ranges;
}

// What a conversion that was cancelled after `pages` pages delivers in
// directory mode, the extra file beside the pages.
std::map<std::string, std::string> Expected(const ReportPieces& report, const std::string& name,
                                            size_t pages, const std::string& extraBytes) {
    RowRanges ranges = FullCut();
    ranges.resize(pages);
    auto tree = ExpectedTree(name, name, name, report, ranges);
    tree[name + "/" + name + "/extra.txt"] = extraBytes;
    return tree;
}

// How many pages a delivered directory holds: the number of page files.
size_t PagesIn(const std::map<std::string, std::string>& tree, const std::string& name) {
    const std::string prefix = name + "/" + name + "/" + name + "(";
    return static_cast<size_t>(std::count_if(tree.begin(), tree.end(), [&](const auto& entry) {
        return entry.first.compare(0, prefix.size(), prefix) == 0;
    }));
}

// The archive's entries as a tree of the same shape (backslashes to slashes,
// under the delivered name), so one expectation serves both modes.
bool ZipTree(const fs::path& zip, const std::string& name, std::map<std::string, std::string>* tree,
             std::string* error) {
    std::vector<ZipEntry> entries;
    if (!ReadZip(zip.string(), &entries, error)) {
        return false;
    }
    (*tree)[name + "/"] = "";
    (*tree)[name + "/" + name + "/"] = "";
    for (const ZipEntry& e : entries) {
        std::string path = e.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!path.empty() && path.back() == '/') {
            continue;  // a directory entry: already in the tree
        }
        (*tree)[name + "/" + path] = e.data;
    }
    return true;
}

class ConcurrencyStress : public ConversionTest {};

TEST_F(ConcurrencyStress, CancelStormsAndParallelConversionsGiveRightResults) {
    const ReportPieces report = MakeLongReport(kGroups);
    const std::string input = WriteReport("r.html", report.Text());
    const int perThread = ConversionsPerThread();
    const size_t fullPages = FullCut().size();

    std::atomic<bool> converting{true};
    std::atomic<long> cancelCalls{0};
    std::atomic<long> cancelFailures{0};
    std::vector<std::thread> cancellers;
    for (int t = 0; t < kCancellingThreads; ++t) {
        cancellers.emplace_back([&, t] {
            // Bursts of calls in a tight loop with short pauses between them,
            // so that conversions are met before their first page, between
            // pages, and not at all.
            std::minstd_rand random(static_cast<unsigned>(t + 1));
            while (converting.load(std::memory_order_relaxed)) {
                for (int k = 0; k < 200; ++k) {
                    if (CancelConversionAsync() == 0) {
                        cancelFailures.fetch_add(1);
                    }
                }
                cancelCalls.fetch_add(200, std::memory_order_relaxed);
                // Mostly short pauses; now and then one long enough for a
                // few conversions to run to their end.
                const auto pause = random() % 4 == 0 ? 5000 + random() % 15000 : random() % 2000;
                std::this_thread::sleep_for(std::chrono::microseconds(pause));
            }
        });
    }

    struct Tally {
        int done = 0;
        int full = 0;       // not cancelled before the rows ran out
        int cancelled = 0;  // fewer pages than the full cut
        int empty = 0;      // cancelled before the first page
        std::vector<std::string> wrong;
    };
    std::vector<Tally> tallies(kConvertingThreads);
    std::vector<std::thread> converters;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < kConvertingThreads; ++t) {
        converters.emplace_back([&, t] {
            Tally& tally = tallies[t];
            const fs::path mine = Out() / ("t" + std::to_string(t));
            fs::create_directories(mine);
            for (int i = 0; i < perThread; ++i) {
                const bool zip = (i + t) % 2 == 1;
                const std::string name = "R" + std::to_string(t);
                const std::string extraBytes =
                    "extra " + std::to_string(t) + "/" + std::to_string(i);
                const fs::path extra = In() / ("extra" + std::to_string(t)) / "extra.txt";
                fs::create_directories(extra.parent_path());
                tabulon_test::WriteFile(extra, extraBytes);
                ConvertArgs args(input, name, zip ? (mine / "r.zip").string() : mine.string());
                args.zip = zip;
                args.maxRowsPerPage = kRowsPerPage;
                args.extras = {extra.string()};
                const int result = Convert(args);
                const std::string what = "thread " + std::to_string(t) + " run " +
                                         std::to_string(i) + (zip ? " zip" : " dir");
                std::map<std::string, std::string> tree;
                std::string error;
                if (result != ConvertSuccess) {
                    tally.wrong.push_back(what + ": result " + std::to_string(result));
                } else if (zip && !ZipTree(mine / "r.zip", name, &tree, &error)) {
                    tally.wrong.push_back(what + ": archive unreadable: " + error);
                } else {
                    if (!zip) {
                        tree = ReadTree(mine);
                    }
                    const size_t pages = PagesIn(tree, name);
                    if (pages > fullPages || tree != Expected(report, name, pages, extraBytes)) {
                        tally.wrong.push_back(what + ": delivered tree is not a prefix of the cut");
                    } else if (fs::exists(extra)) {
                        tally.wrong.push_back(what + ": the extra file stayed");
                    }
                    ++(pages == fullPages ? tally.full : tally.cancelled);
                    tally.empty += pages == 0 ? 1 : 0;
                }
                ++tally.done;
                std::error_code ec;
                for (const auto& entry : fs::directory_iterator(mine, ec)) {
                    fs::remove_all(entry.path(), ec);
                }
            }
        });
    }
    for (std::thread& t : converters) {
        t.join();
    }
    converting = false;
    for (std::thread& t : cancellers) {
        t.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    int done = 0;
    int full = 0;
    int cancelled = 0;
    int empty = 0;
    for (const Tally& tally : tallies) {
        done += tally.done;
        empty += tally.empty;
        full += tally.full;
        cancelled += tally.cancelled;
        for (const std::string& w : tally.wrong) {
            ADD_FAILURE() << w;
        }
    }
    std::printf(
        "stress: %d conversions on %d threads (%d complete, %d cancelled, %d of them before "
        "the first page), %ld cancel calls on %d threads, %.1f s\n",
        done, kConvertingThreads, full, cancelled, empty, cancelCalls.load(), kCancellingThreads,
        seconds);
    RecordProperty("conversions", done);
    RecordProperty("cancelCalls", static_cast<int>(cancelCalls.load()));
    EXPECT_EQ(done, kConvertingThreads * perThread);
    EXPECT_EQ(cancelFailures.load(), 0) << "CancelConversionAsync returned 0";
    EXPECT_GT(cancelled, 0) << "no conversion was ever cancelled: the storm did not reach one";
    ExpectNoStaging();
}

}  // namespace
}  // namespace e2e
