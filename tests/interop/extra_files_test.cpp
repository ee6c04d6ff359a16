/*
 * Extra files named by the caller are moved into the staged page directory, and these tests check
 * that they end either in the delivered output or back at their old paths with their content. A
 * test stages one page, lists files made under extra/, calls MoveExtraFiles and compares both
 * places on disk. The converter's m_movedFiles carries the state between the steps:
 * GiveBackExtraFiles undoes a move that succeeded, while a move or a delivery that fails undoes
 * itself before it returns false.
 */
#include <gtest/gtest.h>

#include "interop/output_staging.h"
#include "interop/page_writer.h"
#include "interop/writer_fixture.h"

namespace tabulon_test {
namespace {

// Extra() names the source side of a move and PageDir() its target; the tests look at both, so a
// file that is lost or left in two places shows up.
class ExtraFilesTest : public WriterTest {
  protected:
    // Staging prepared with the page R(1-1).html.
    CZtMatrixReportConverter& Staged(bool zip = false, const std::string& outputPath = "") {
        auto& converter = Converter("R", zip, outputPath);
        // EXPECT, because a fatal ASSERT returns without a value and does not compile in a
        // function that returns a reference.
        EXPECT_TRUE(PrepareDirectories(converter));
        EXPECT_TRUE(WritePage(converter, converter.m_pageDir, CZtString("<tr/>"), 1, 1, CZtString(),
                              CZtString()));
        return converter;
    }
    // Reads the current converter, so call Staged() first.
    fs::path PageDir() const { return PosixPath(m_converter->m_pageDir); }
    fs::path Extra(const std::string& relative) const { return m_dir.Path() / "extra" / relative; }
};

TEST_F(ExtraFilesTest, FilesMoveUnderTheirBaseNamesWhicheverSeparatorTheyUse) {
    auto& converter = Staged();
    AddExtra("a/style.css", "css");
    fs::create_directories(Extra("b"));
    WriteFile(Extra("b/logo.png"), "png");
    // One path with both kinds of separator: the front part comes from the platform, the tail is
    // joined with backslashes. The base name must still come out as logo.png.
    AddExtraPath((m_dir.Path() / "extra").string() + "\\b\\logo.png");
    ASSERT_TRUE(MoveExtraFiles(converter));
    EXPECT_EQ(ReadFile(PageDir() / "style.css"), "css");
    EXPECT_EQ(ReadFile(PageDir() / "logo.png"), "png");
    EXPECT_FALSE(fs::exists(Extra("a/style.css")));
    EXPECT_FALSE(fs::exists(Extra("b/logo.png")));
}

TEST_F(ExtraFilesTest, NoListOrAnEmptyListMovesNothing) {
    auto& converter = Staged();
    EXPECT_TRUE(MoveExtraFiles(converter));
    // A null list is a separate case from the empty one above, and both count as success.
    converter.m_extraFiles = nullptr;
    EXPECT_TRUE(MoveExtraFiles(converter));
    EXPECT_EQ(NamesIn(PageDir()), (std::vector<std::string>{"R(1-1).html"}));
}

TEST_F(ExtraFilesTest, AFileNamedLikeAPageReplacesIt) {
    auto& converter = Staged();
    AddExtra("R(1-1).html", "mine");
    ASSERT_TRUE(MoveExtraFiles(converter));
    EXPECT_EQ(ReadFile(PageDir() / "R(1-1).html"), "mine");
}

// Each list fails part-way; whatever had been moved is back where it was,
// with its content, and nothing of it is left in the page directory.
TEST_F(ExtraFilesTest, APartWayFailureGivesBackEveryFileMoved) {
    struct Case {
        const char* what;
        std::vector<std::string> list;  // relative to extra/, "-" for a missing file
    } cases[] = {
        {"a path given twice", {"a/x.css", "a/x.css"}},
        {"a missing file", {"a/x.css", "-", "b/y.css"}},
        {"a path given twice after a same-named file", {"a/x.css", "b/x.css", "a/x.css"}},
        {"an empty path", {"a/x.css", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_dir.Path() / "extra");
        ClearExtras();
        auto& converter = Staged();
        std::vector<std::string> existing;
        for (const std::string& relative : c.list) {
            if (relative == "-") {
                AddExtraPath(Extra("missing.css").string());
            } else if (relative.empty()) {
                AddExtraPath("");
            } else if (std::find(existing.begin(), existing.end(), relative) != existing.end()) {
                // A repeated path is only listed again, so that `existing` holds each file once
                // for the checks below.
                AddExtraPath(Extra(relative).string());
            } else {
                AddExtra(relative, "content of " + relative);
                existing.push_back(relative);
            }
        }
        // In the third case a/x.css moves to x.css, b/x.css then takes that name, and the second
        // a/x.css fails because its source has gone. Both contents must return, so a replaced file
        // has to be kept until the outcome is known.
        EXPECT_FALSE(MoveExtraFiles(converter));
        for (const std::string& relative : existing) {
            EXPECT_EQ(ReadFile(Extra(relative)), "content of " + relative) << relative;
        }
        EXPECT_EQ(NamesIn(PageDir()), (std::vector<std::string>{"R(1-1).html"}));
        EXPECT_TRUE(converter.m_movedFiles.IsEmpty());
        // The next case stages the same report again and must not find this one's page directory.
        fs::remove_all(StagingPath());
    }
}

TEST_F(ExtraFilesTest, AFailedDeliveryGivesTheFilesBack) {
    for (bool zip : {false, true}) {
        SCOPED_TRACE(zip ? "zip through staging" : "directory");
        ZipThroughStaging staging(zip);
        fs::remove_all(m_dir.Path() / "extra");
        // The test never creates the directory "missing", and the delivery is expected to fail on
        // it.
        auto& converter = Staged(zip, m_out + (zip ? "\\missing\\r.zip" : "\\missing"));
        AddExtra("a/x.css", "x");
        AddExtra("b/x.css", "second x");  // replaces the first in the page directory
        ASSERT_TRUE(MoveExtraFiles(converter));
        EXPECT_EQ(ReadFile(PageDir() / "x.css"), "second x");
        EXPECT_FALSE(DeliverOutput(converter));
        // Nothing here calls GiveBackExtraFiles: the failed delivery has returned the files
        // itself, including the one that was replaced.
        EXPECT_EQ(ReadFile(Extra("a/x.css")), "x");
        EXPECT_EQ(ReadFile(Extra("b/x.css")), "second x");
        EXPECT_FALSE(fs::exists(PageDir() / "x.css"));
        fs::remove_all(StagingPath());
        ClearExtras();
    }
}

TEST_F(ExtraFilesTest, ADeliveredResultKeepsTheFilesAndTheReplacedOneIsGone) {
    auto& converter = Staged();
    AddExtra("a/x.css", "x");
    AddExtra("b/x.css", "second x");
    AddExtra("c/y.css", "y");
    ASSERT_TRUE(MoveExtraFiles(converter));
    ASSERT_TRUE(WriteIndex(converter));
    ASSERT_TRUE(DeliverOutput(converter));
    // The outer R is the report's directory, the inner one holds its pages and the extra files.
    EXPECT_EQ(ReadFile(m_dir.Path() / "out" / "R" / "R" / "x.css"), "second x");
    EXPECT_EQ(ReadFile(m_dir.Path() / "out" / "R" / "R" / "y.css"), "y");
    for (const char* moved : {"a/x.css", "b/x.css", "c/y.css"}) {
        EXPECT_FALSE(fs::exists(Extra(moved))) << moved;
    }
    // With the record empty, a later give-back cannot pull files out of a delivered result.
    EXPECT_TRUE(converter.m_movedFiles.IsEmpty());
}

TEST_F(ExtraFilesTest, AReadOnlyFileInTheWayIsNotGivenUpForAReplace) {
    if (tabulon_test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine: the security settings a move carries (SetNamedSecurityInfoW) are "
                        "kept as the Unix mode, which gives the moved file its write bits back; "
                        "on Windows the read-only attribute is apart from the access list";
    }
    auto& converter = Staged();
    AddExtra("a/x.css", "x");
    // The moved x.css stays without write permission in the page directory, so b/x.css, which
    // needs the same name, is refused and the whole move is undone.
    fs::permissions(Extra("a/x.css"), fs::perms::owner_read);
    AddExtra("b/x.css", "second x");
    EXPECT_FALSE(MoveExtraFiles(converter));
    EXPECT_EQ(ReadFile(Extra("a/x.css")), "x");
    EXPECT_EQ(ReadFile(Extra("b/x.css")), "second x");
}

TEST_F(ExtraFilesTest, TheBoundaryCanGiveBackAfterASuccessfulMove) {
    auto& converter = Staged();
    AddExtra("a/x.css", "x");
    ASSERT_TRUE(MoveExtraFiles(converter));
    // A successful move keeps its record, so a caller that fails at a later step can still undo
    // it.
    EXPECT_TRUE(GiveBackExtraFiles(converter));
    EXPECT_EQ(ReadFile(Extra("a/x.css")), "x");
    // Once given back there is nothing left to give.
    EXPECT_TRUE(GiveBackExtraFiles(converter));
}

TEST_F(ExtraFilesTest, GivingBackNeverReplacesAFileThatAppearedSince) {
    auto& converter = Staged();
    AddExtra("a/x.css", "x");
    ASSERT_TRUE(MoveExtraFiles(converter));
    WriteFile(Extra("a/x.css"), "new");
    // The old path is taken again, so the answer is false and both contents survive: the new file
    // stays there and the moved one stays in the page directory.
    EXPECT_FALSE(GiveBackExtraFiles(converter));
    EXPECT_EQ(ReadFile(Extra("a/x.css")), "new");
    EXPECT_EQ(ReadFile(PageDir() / "x.css"), "x");
}

}  // namespace
}  // namespace tabulon_test
