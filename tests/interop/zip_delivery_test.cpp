// Zip delivery never costs the caller a file: the archive is written under a
// hidden name beside its destination and moved over it only when complete.
// Whatever step fails (a page, the index, packing, the final move, a file
// system that runs full), an archive already at the output path stays as it
// was and nothing else is left beside it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "interop/conversion_fixture.h"
#include "platform/fault_injection.h"
#include "support/tmpfs_mount.h"
#include "support/zip_headers.h"

namespace tabulon_test {
namespace {

namespace fs = std::filesystem;

class ZipDelivery : public ConversionTest {
  protected:
    void SetUp() override {
        ConversionTest::SetUp();
        WriteFile(OldArchive(), kOldBytes);
    }
    std::string OldArchive() const { return OutputDir() + "/r.zip"; }

    void ExpectOldArchiveAlone(const std::string& what) const {
        EXPECT_EQ(ReadFile(OldArchive()), kOldBytes) << what;
        EXPECT_EQ(Entries(OutputDir()), std::set<std::string>{"r.zip"}) << what;
        EXPECT_TRUE(Entries(StagingArea()).empty()) << what;
    }

    static inline const std::string kOldBytes = "PK\x05\x06 the caller's earlier archive";
};

// Every write, every open and the final move fail in turn; each failure
// answers 2 and leaves the old archive, until the run that succeeds replaces
// it with a complete one.
TEST_F(ZipDelivery, EveryFailedStepLeavesTheExistingArchiveAsItWas) {
    const std::string report = WriteReport(6);
    const struct {
        const char* what;
        platform::FaultOperation operation;
    } sweeps[] = {
        {"write", platform::FaultOperation::kWrite},
        {"open", platform::FaultOperation::kOpen},
        {"rename", platform::FaultOperation::kRename},
    };
    for (const auto& sweep : sweeps) {
        int nth = 1;
        for (;; ++nth) {
            ASSERT_LT(nth, 400) << sweep.what << ": the sweep never got through";
            WriteFile(OldArchive(), kOldBytes);
            int result;
            {
                platform::ScopedFault fault(sweep.operation, nth, ENOSPC);
                result = ConvertTo(report, "R", OldArchive(), true, INT32_MAX, 2);
            }
            if (result == ConvertSuccess) {
                break;
            }
            const std::string what = std::string(sweep.what) + " " + std::to_string(nth);
            // The first open is the report's own: an input failure.
            const bool reportOpen = sweep.operation == platform::FaultOperation::kOpen && nth == 1;
            EXPECT_EQ(result, reportOpen ? ConvertInputError : ConvertOutputError) << what;
            ExpectOldArchiveAlone(what);
        }
        EXPECT_GT(nth, 1) << sweep.what << " never reached the delivery";
        const auto records = WalkZip(ReadFile(OldArchive()));
        ASSERT_TRUE(records.has_value()) << sweep.what;
        EXPECT_EQ(records->entries.size(), 4u) << "index and three pages";
        EXPECT_EQ(Entries(OutputDir()), std::set<std::string>{"r.zip"});
    }
}

TEST_F(ZipDelivery, AReadOnlyArchiveIsNotReplaced) {
    const std::string report = WriteReport(3);
    fs::permissions(OldArchive(), fs::perms::owner_read);
    EXPECT_EQ(ConvertTo(report, "R", OldArchive(), true, INT32_MAX, 1), ConvertOutputError);
    fs::permissions(OldArchive(), fs::perms::owner_read | fs::perms::owner_write);
    ExpectOldArchiveAlone("read-only");
}

// A destination that really runs full while the archive is packed.
TEST_F(ZipDelivery, ADestinationThatRunsFullKeepsTheExistingArchive) {
    TmpfsMount tmpfs(Path(""), "full", "64k");
    if (!tmpfs.Mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.Error()
                     << " (the fault sweep covers the same steps)";
    }
    const fs::path full = tmpfs.Path();
    const std::string archive = (full / "r.zip").string();
    WriteFile(archive, kOldBytes);
    // Two thousand pages: far more archive than the file system holds.
    const std::string report = WriteReport(20000);
    EXPECT_EQ(ConvertTo(report, "R", archive, true, INT32_MAX, 10), ConvertOutputError);
    EXPECT_EQ(ReadFile(archive), kOldBytes);
    EXPECT_EQ(Entries(full.string()), std::set<std::string>{"r.zip"});
    EXPECT_TRUE(Entries(StagingArea()).empty());

    // Without an earlier archive nothing at all is left.
    fs::remove(archive);
    EXPECT_EQ(ConvertTo(report, "R", archive, true, INT32_MAX, 10), ConvertOutputError);
    EXPECT_TRUE(Entries(full.string()).empty());
    EXPECT_TRUE(Entries(StagingArea()).empty());
}

}  // namespace
}  // namespace tabulon_test
