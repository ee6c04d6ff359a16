// The staging's lock mark and the reclaim of what ended conversions left:
// only marked entries whose lock is free go, whatever else lies in the
// temporary directory stays.
#include "interop/staging_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interop/output_staging.h"
#include "interop/writer_fixture.h"

namespace tabulon_test {
namespace {

using tabulon::interop::kStagingMarkKind;
using tabulon::interop::ReclaimAbandonedStaging;

class StagingLockTest : public WriterTest {
  protected:
    // What a conversion killed while it cut pages leaves: its staging
    // directory with a page, and the mark with nobody holding its lock.
    void LeaveAbandoned(const std::string& name) {
        fs::create_directories(fs::path(m_staging) / name / "R");
        WriteFile(fs::path(m_staging) / name / "R" / "R(1-1).html", "<page>");
        WriteFile(fs::path(m_staging) / (name + ".lock"), kStagingMarkKind);
    }
};

TEST_F(StagingLockTest, AbandonedStagingGoesWithItsMarkAndNothingElseIsTouched) {
    LeaveAbandoned("Ztf0000AAAA.TMP");
    // Killed between the reservation of the name and the directory.
    WriteFile(fs::path(m_staging) / "Ztf0000BBBB.TMP", "");
    WriteFile(fs::path(m_staging) / "Ztf0000BBBB.TMP.lock", kStagingMarkKind);
    // Killed after the staging was gone but before its mark.
    WriteFile(fs::path(m_staging) / "Ztf0000CCCC.TMP.lock", kStagingMarkKind);

    // Another program's files of the same names: no mark, a mark of another
    // kind, a directory where a mark would be.
    const std::vector<std::string> others{"Ztf1111AAAA.TMP",      "Ztf2222AAAA.TMP",
                                          "Ztf2222AAAA.TMP.lock", "Ztf3333AAAA.TMP",
                                          "Ztf3333AAAA.TMP.lock", "someone else's.lock"};
    fs::create_directories(fs::path(m_staging) / "Ztf1111AAAA.TMP" / "sub");
    fs::create_directories(fs::path(m_staging) / "Ztf2222AAAA.TMP");
    WriteFile(fs::path(m_staging) / "Ztf2222AAAA.TMP.lock", "another program's lock\n");
    fs::create_directories(fs::path(m_staging) / "Ztf3333AAAA.TMP");
    fs::create_directories(fs::path(m_staging) / "Ztf3333AAAA.TMP.lock");
    WriteFile(fs::path(m_staging) / "someone else's.lock", kStagingMarkKind);

    EXPECT_EQ(ReclaimAbandonedStaging(), 3);
    EXPECT_EQ(NamesIn(m_staging), others);
    EXPECT_EQ(ReclaimAbandonedStaging(), 0);
}

TEST_F(StagingLockTest, ARunningConversionsStagingStaysUntilItIsDone) {
    LeaveAbandoned("Ztf0000AAAA.TMP");
    auto& converter = Converter("R");
    ASSERT_TRUE(PrepareDirectories(converter));
    const std::string staging = StagingPath().filename().string();
    EXPECT_EQ(ReclaimAbandonedStaging(), 1);
    EXPECT_EQ(NamesIn(m_staging), (std::vector<std::string>{staging, staging + ".lock"}));

    // Moving the caller's files in gives up the mark: a reclaim must never
    // delete them.
    AddExtra("logo.png", "png");
    ASSERT_TRUE(MoveExtraFiles(converter));
    EXPECT_EQ(NamesIn(m_staging), std::vector<std::string>{staging});
    EXPECT_EQ(ReclaimAbandonedStaging(), 0);
    EXPECT_EQ(ReadFile(StagingPath() / "R" / "logo.png"), "png");
}

TEST_F(StagingLockTest, TheMarkGoesWithTheConverter) {
    {
        auto& converter = Converter("R");
        ASSERT_TRUE(PrepareDirectories(converter));
        fs::remove_all(StagingPath());
        m_converter.reset();
    }
    EXPECT_EQ(NamesIn(m_staging), std::vector<std::string>{});
}

}  // namespace
}  // namespace tabulon_test
