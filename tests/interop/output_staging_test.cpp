/*
 * Follows a conversion's output from PrepareDirectories through WritePage and WriteIndex to
 * DeliverOutput. Most tests let Staged run the first three steps and then look at the disk: which
 * name the output took, its mode, and whether the staging directory is still there. Injected
 * faults play the part of a denied rename, a second file system or a full disk. Zip mode is
 * covered both with a staging directory and without one.
 */
#include "interop/output_staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cerrno>

#include "interop/page_writer.h"
#include "interop/writer_fixture.h"
#include "packaging/archive_check.h"
#include "platform/fault_injection.h"
#include "support/other_volume.h"
#include "support/scoped_env.h"

namespace tabulon_test {
namespace {

class StagingTest : public WriterTest {
  protected:
    // Staging prepared, one page and the index written: ready to deliver.
    CZtMatrixReportConverter& Staged(const std::string& name, bool zip = false,
                                     const std::string& outputPath = "") {
        // The order matters: PrepareDirectories sets m_pageDir, which WritePage is given, and
        // WriteIndex links the pages recorded up to then. The checks are EXPECT because ASSERT
        // does not compile in a function that returns a value.
        auto& converter = Converter(name, zip, outputPath);
        EXPECT_TRUE(PrepareDirectories(converter));
        EXPECT_TRUE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), 1, 1,
                              CZtString("<h>"), CZtString("</f>")));
        EXPECT_TRUE(WriteIndex(converter));
        return converter;
    }
    // What a delivered directory for `name` must hold.
    void ExpectDelivered(const fs::path& dir, const std::string& name) {
        std::vector<std::string> expected{"index.html", name};
        // Where the name falls depends on its first letter, since upper case sorts before lower
        // case: for R the list is R, index.html.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(NamesIn(dir), expected);
        EXPECT_EQ(ReadFile(dir / name / (name + "(1-1).html")), "<h><tr/></f>");
        EXPECT_NE(ReadFile(dir / "index.html").find("href=\"" + name + "\\" + name + "(1-1).html"),
                  std::string::npos);
    }
    fs::path Out(const std::string& name) const { return m_dir.Path() / "out" / name; }
};

TEST_F(StagingTest, PrepareMakesAPrivateStagingDirectoryWithThePageDirectoryInside) {
    // With this mask an ordinary new directory would get 0755, so the 0700 checked below has to
    // come from the code and not from the mask.
    ScopedUmask mask(022);
    auto& converter = Converter("Results: Q1");
    ASSERT_TRUE(PrepareDirectories(converter));

    const std::string staging = converter.m_stagingDir.GetText();
    ASSERT_EQ(staging.back(), '\\');
    const fs::path dir = StagingPath();
    EXPECT_EQ(dir.parent_path(), fs::path(m_staging));
    EXPECT_EQ(dir.filename().string().rfind("Ztf", 0), 0u) << dir;
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(ModeOf(dir), tabulon_test::ModeOnPlatform(0700u, true));
    EXPECT_EQ(std::string(converter.m_pageDir.GetText()), staging + "Results_ Q1");
    EXPECT_TRUE(fs::is_directory(dir / "Results_ Q1"));
    // Only the staging directory and its lock mark: the reserved temporary
    // file is gone.
    EXPECT_EQ(NamesIn(m_staging), (std::vector<std::string>{dir.filename().string(),
                                                            dir.filename().string() + ".lock"}));
}

TEST_F(StagingTest, PrepareFailsForANameThatSanitisesToNothing) {
    for (const char* name : {"", "   ", "\t \n"}) {
        auto& converter = Converter(name);
        EXPECT_FALSE(PrepareDirectories(converter)) << '"' << name << '"';
        // The staging directory is made before the name is found to be empty, so a failed call
        // still leaves one.
        EXPECT_TRUE(fs::is_directory(StagingPath()));  // left for the driver's cleanup
        fs::remove_all(StagingPath());
    }
}

TEST_F(StagingTest, PrepareFailsWhenTheDirectoriesCannotBeMade) {
    // A directory needs its parent first, so 1 stands for the staging directory and 2 for the page
    // directory inside it. The fault is set after Converter, and counting starts there.
    for (int nth : {1, 2}) {
        auto& converter = Converter("R");
        platform::ScopedFault fault(platform::FaultOperation::kMakeDirectory, nth, EACCES);
        EXPECT_FALSE(PrepareDirectories(converter)) << nth;
    }
}

TEST_F(StagingTest, DirectoryModeTakesTheNameThenNumberedNamesWithTheNormalMode) {
    ScopedUmask mask(027);
    // Every round delivers the same report name. The first takes Q1 Results, the next finds it
    // taken and gets a 1 appended, the third a 2. The page directory inside stays Q1 Results each
    // time, so the links in the index keep working.
    for (const char* expected : {"Q1 Results", "Q1 Results1", "Q1 Results2"}) {
        auto& converter = Staged("Q1 Results");
        // Noted before the delivery, so that the same path can be looked up once the directory has
        // moved.
        const fs::path staging = StagingPath();
        ASSERT_TRUE(DeliverOutput(converter)) << expected;
        EXPECT_FALSE(fs::exists(staging));
        ExpectDelivered(Out(expected), "Q1 Results");
        // Staging was private with 0700. Once delivered, the directory has 0777 less the mask 027,
        // which is 0750.
        EXPECT_EQ(ModeOf(Out(expected)), tabulon_test::ModeOnPlatform(0750u, true)) << expected;
    }
}

TEST_F(StagingTest, AFileTakingTheNameCountsAsTaken) {
    WriteFile(Out("R"), "mine");
    ASSERT_TRUE(DeliverOutput(Staged("R")));
    EXPECT_EQ(ReadFile(Out("R")), "mine");
    ExpectDelivered(Out("R1"), "R");
}

TEST_F(StagingTest, AnOutputPathEndingInABackslashGetsNoSecondOne) {
    ASSERT_TRUE(DeliverOutput(Staged("R", false, m_out + "\\")));
    ExpectDelivered(Out("R"), "R");
}

TEST_F(StagingTest, AFailureOtherThanATakenNameEndsTheSearch) {
    auto& converter = Staged("R");
    {
        // Only the first rename fails; a search that went on would succeed.
        platform::ScopedFault fault(platform::FaultOperation::kRename, 1, EACCES);
        EXPECT_FALSE(DeliverOutput(converter));
    }
    // No numbered name such as R1 was tried after the failure. The staging directory stays where
    // it was, since a failed delivery leaves its removal to the driver.
    EXPECT_TRUE(NamesIn(m_out).empty());
    EXPECT_TRUE(fs::is_directory(StagingPath()));

    // No fault is needed here: the parent of the destination does not exist, so a numbered name
    // would fare no better than the first.
    auto& missing = Staged("R", false, m_out + "\\no\\such\\dir");
    EXPECT_FALSE(DeliverOutput(missing));
    EXPECT_TRUE(fs::is_directory(StagingPath()));
}

TEST_F(StagingTest, NumberedNamesStopAfterTheBound) {
    WriteFile(Out("R"), "");
    // R and R1 up to one below the bound are taken, which leaves the bound itself as the last name
    // the search may use. The first delivery gets it. The second finds nothing free and must fail
    // without trying the number after it.
    for (int k = 1; k < kMaxNumberedNames; ++k) {
        WriteFile(Out("R" + std::to_string(k)), "");
    }
    ASSERT_TRUE(DeliverOutput(Staged("R")));
    EXPECT_TRUE(fs::is_directory(Out("R" + std::to_string(kMaxNumberedNames))));

    EXPECT_FALSE(DeliverOutput(Staged("R")));
    EXPECT_FALSE(fs::exists(Out("R" + std::to_string(kMaxNumberedNames + 1))));
    EXPECT_TRUE(fs::is_directory(StagingPath()));
}

// No temporary or hidden directory may remain beside the delivered names.
void ExpectNoHiddenDirectory(const fs::path& dir) {
    for (const std::string& name : NamesIn(dir)) {
        EXPECT_NE(name[0], '.') << name;
        EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
    }
}

TEST_F(StagingTest, AcrossFileSystemsTheCopyTakesTheFirstFreeName) {
    ScopedUmask mask(022);
    // An empty directory must count as taken too. A POSIX rename would silently replace it, so the
    // check below that R is still empty and that the output went to R1 guards against losing a
    // user's directory.
    fs::create_directory(Out("R"));
    auto& converter = Staged("R");
    const fs::path staging = StagingPath();
    {
        // EXDEV is what a rename between two file systems reports, and it makes the delivery copy
        // instead. It strikes once; later renames go through.
        platform::ScopedFault fault(platform::FaultOperation::kRename, 1, EXDEV);
        ASSERT_TRUE(DeliverOutput(converter));
    }
    ExpectDelivered(Out("R1"), "R");
    EXPECT_TRUE(NamesIn(Out("R")).empty());
    // The copy must end with the same mode as a moved directory: 0777 less the mask 022 is 0755,
    // not the 0700 of staging.
    EXPECT_EQ(ModeOf(Out("R1")), tabulon_test::ModeOnPlatform(0755u, true));
    EXPECT_FALSE(fs::exists(staging));
    ExpectNoHiddenDirectory(m_out);
}

TEST_F(StagingTest, AFailedCopyAcrossFileSystemsLeavesNothingBehind) {
    struct Fault {
        platform::FaultOperation operation;
        int nth;
    } faults[] = {
        {platform::FaultOperation::kMakeDirectory, 1},  // the hidden directory
        {platform::FaultOperation::kMakeDirectory, 2},  // the page directory inside it
        {platform::FaultOperation::kWrite, 1},          // the first file copied
    };
    for (const Fault& f : faults) {
        auto& converter = Staged("R");
        // Both faults are set after Staged, whose own directories and writes would otherwise use
        // up the counts. The first forces the copy and the second breaks it at the chosen step.
        platform::InjectFault(platform::FaultOperation::kRename, 1, EXDEV);
        platform::InjectFault(f.operation, f.nth, ENOSPC);
        EXPECT_FALSE(DeliverOutput(converter)) << static_cast<int>(f.operation) << f.nth;
        // Cleared before the checks and the next round, so that a fault the delivery did not reach
        // cannot strike there.
        platform::ClearFaults();
        EXPECT_TRUE(NamesIn(m_out).empty());
        // The copy is undone but its source is kept: staging goes away after a delivery that
        // succeeded.
        EXPECT_TRUE(fs::is_directory(StagingPath()));
        fs::remove_all(StagingPath());
    }
}

// A real second file system: /dev/shm (a tmpfs) on Linux, a second drive on
// Windows.
TEST_F(StagingTest, ARealCrossDeviceDeliveryCopies) {
    const OtherVolume other = FindOtherVolume(m_dir.Path());
    if (other.root.empty()) {
        GTEST_SKIP() << other.whyNot;
    }
    const fs::path stagingRoot = MakeUniqueDirectory(other.root, "tabulon-staging-");
    ASSERT_FALSE(stagingRoot.empty());
    {
        // The staging directory is made below TMPDIR, so this has to be set before Staged runs.
        // The output stays on the first volume, and the rename between the two fails with no fault
        // injected.
        ScopedEnv tmpdir("TMPDIR", stagingRoot);
        auto& converter = Staged("R");
        const fs::path staging = StagingPath();
        EXPECT_EQ(staging.parent_path(), stagingRoot);
        ASSERT_TRUE(DeliverOutput(converter));
        ExpectDelivered(Out("R"), "R");
        EXPECT_FALSE(fs::exists(staging));
        ExpectNoHiddenDirectory(m_out);
    }
    m_converter.reset();  // its lock mark is held open until then (Windows cannot remove it)
    fs::remove_all(stagingRoot);
}

// Zip mode stages nothing: the page and the index went into the archive
// beside the output, which the delivery moves into place.
TEST_F(StagingTest, ZipModeStagesNothingAndMovesTheArchiveIntoPlace) {
    auto& converter = Staged("R", true, m_out + "\\r.zip");
    EXPECT_EQ(converter.m_stagingDir.GetLength(), 0u);
    // With no staging directory in front, the page directory is the bare name, and it becomes the
    // start of the entry name R\R(1-1).html.
    EXPECT_EQ(std::string(converter.m_pageDir.GetText()), "R");
    EXPECT_TRUE(NamesIn(m_staging).empty());
    EXPECT_EQ(NamesIn(m_out).size(), 1u) << "the hidden archive";
    ASSERT_TRUE(DeliverOutput(converter));
    EXPECT_EQ(NamesIn(m_out), std::vector<std::string>{"r.zip"});
    const auto entries = zip_test::ReadArchive(Out("r.zip").string());
    // Entries stand in the order they were written, the page first and the index after it.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "R\\R(1-1).html");
    EXPECT_EQ(entries[0].data, "<h><tr/></f>");
    EXPECT_EQ(entries[1].name, "index.html");

    // A destination that cannot take the archive fails at the first page.
    auto& bad = Converter("R", true, m_out + "\\missing\\r.zip");
    ASSERT_TRUE(PrepareDirectories(bad));
    EXPECT_FALSE(WritePage(bad, bad.m_pageDir, CZtString("<tr/>"), 1, 1, CZtString("<h>"),
                           CZtString("</f>")));
    EXPECT_FALSE(DeliverOutput(bad));
    EXPECT_TRUE(NamesIn(m_staging).empty());
}

TEST_F(StagingTest, ZipModeThroughStagingPacksTheStagingDirectoryAndKeepsIt) {
    // While this object lives, zip mode writes the page and the index into a staging directory,
    // and DeliverOutput packs that into the archive.
    ZipThroughStaging staging;
    auto& converter = Staged("R", true, m_out + "\\r.zip");
    ASSERT_TRUE(DeliverOutput(converter));
    EXPECT_GT(fs::file_size(Out("r.zip")), 0u);
    EXPECT_TRUE(fs::is_directory(StagingPath()));  // for the driver to remove

    // The bad destination goes unnoticed while staging, so every step in Staged succeeds and the
    // failure comes at delivery. Without staging it comes at the first page.
    auto& bad = Staged("R", true, m_out + "\\missing\\r.zip");
    EXPECT_FALSE(DeliverOutput(bad));
}

}  // namespace
}  // namespace tabulon_test
