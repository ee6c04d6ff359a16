// A conversion whose listing, status query, close or flush fails anywhere is
// never delivered as a success that lacks something: each call in turn is
// made to fail, and every run either delivers exactly what a run without the
// fault delivers, or answers 1 or 2 with the caller's archive byte for byte
// as it was, the extra file back where it was and nothing left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "interop/conversion_fixture.h"
#include "packaging/archive_check.h"
#include "platform/fault_injection.h"

namespace tabulon_test {
namespace {

namespace fs = std::filesystem;

// Every file below `root` by relative path, with its bytes; for an archive,
// every entry by name, with its data.
std::map<std::string, std::string> DeliveredFiles(const std::string& output, bool zip) {
    std::map<std::string, std::string> files;
    if (zip) {
        for (const zip_test::ReadEntry& entry : zip_test::ReadArchive(output)) {
            files[entry.name] = entry.data;
        }
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), output).generic_string()] = ReadFile(entry.path());
        }
    }
    return files;
}

class DeliveryFaults : public ConversionTest {
  protected:
    void TearDown() override {
        SetZipThroughStaging(false);
        ConversionTest::TearDown();
    }
};

TEST_F(DeliveryFaults, AnyFailedListingStatusCloseOrFlushDeliversAllOrNothing) {
    const std::string report = WriteReport(7);
    const std::string extra = Path("logo.png");
    const std::string oldArchive = "PK\x05\x06 the caller's archive";
    struct Mode {
        const char* what;
        bool zip;
        bool staged;             // zip mode packs a staging directory
        bool acrossFileSystems;  // the delivery's rename fails with EXDEV: a copy
    };
    const Mode modes[] = {
        {"directory", false, false, false},
        {"directory across file systems", false, false, true},
        {"zip", true, false, false},
        {"zip through staging", true, true, false},
    };
    const struct {
        const char* what;
        platform::FaultOperation operation;
    } faults[] = {
        {"search open", platform::FaultOperation::kSearchOpen},
        {"search step", platform::FaultOperation::kSearchNext},
        {"search close", platform::FaultOperation::kSearchClose},
        {"status", platform::FaultOperation::kStatus},
        {"close", platform::FaultOperation::kClose},
        {"flush", platform::FaultOperation::kFlush},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.what);
        SetZipThroughStaging(mode.staged);
        const std::string output = mode.zip ? OutputDir() + "/o.zip" : OutputDir();
        const auto reset = [&] {
            fs::remove_all(OutputDir());
            fs::create_directory(OutputDir());
            if (mode.zip) {
                WriteFile(output, oldArchive);
            }
            WriteFile(extra, "png bytes");
        };
        const auto run = [&] {
            if (mode.acrossFileSystems) {
                // The extra file's move is the first rename, the delivery the second.
                platform::InjectFault(platform::FaultOperation::kRename, 2, EXDEV);
            }
            return ConvertTo(report, "O", output, mode.zip, INT32_MAX, 2, nullptr, {extra});
        };
        reset();
        ASSERT_EQ(run(), ConvertSuccess);
        platform::ClearFaults();
        const auto expected = DeliveredFiles(output, mode.zip);
        ASSERT_EQ(expected.size(), 6u) << "index, four pages, the extra file";

        for (const auto& fault : faults) {
            SCOPED_TRACE(fault.what);
            int failed = 0;
            int nth = 1;
            for (;; ++nth) {
                ASSERT_LT(nth, 300) << "the sweep never got through";
                reset();
                int result;
                bool fired;
                {
                    platform::ScopedFault armed(fault.operation, nth, EIO);
                    result = run();
                    fired = !platform::IsFaultPending(fault.operation);
                }
                EXPECT_TRUE(Entries(StagingArea()).empty()) << nth;
                if (result == ConvertSuccess) {
                    EXPECT_EQ(DeliveredFiles(output, mode.zip), expected) << nth;
                    EXPECT_FALSE(fs::exists(extra)) << nth;
                } else {
                    ++failed;
                    EXPECT_TRUE(result == ConvertOutputError || result == ConvertInputError)
                        << nth << ": " << result;
                    EXPECT_EQ(Entries(OutputDir()),
                              mode.zip ? std::set<std::string>{"o.zip"} : std::set<std::string>{})
                        << nth;
                    if (mode.zip) {
                        EXPECT_EQ(ReadFile(output), oldArchive) << nth;
                    }
                    EXPECT_EQ(ReadFile(extra), "png bytes") << nth;
                }
                if (!fired) {
                    EXPECT_EQ(result, ConvertSuccess);
                    break;
                }
            }
            std::printf("%s, %s: %d calls, %d failed the conversion\n", mode.what, fault.what,
                        nth - 1, failed);
        }
    }
}

}  // namespace
}  // namespace tabulon_test
