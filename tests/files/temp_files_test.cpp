/*
 * Exercises temporary file creation, the choice of its failure text and the cleaning of file
 * names. The creation tests make real files below a TempDir, and those that rely on the default
 * directory first point TMPDIR there through ScopedEnv. The failure text and SanitizeFileName are
 * checked with tables of inputs and expected strings.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/file_names.h"
#include "files/temp_files.h"
#include "platform/error_texts.h"
#include "files/zt_file.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

using tabulon_test::ScopedEnv;
using tabulon_test::TempDir;

namespace {

bool LooksLikeTempName(const std::string& fileName) {
    return tabulon_test::IsTempFileName(fileName);
}


TEST(TempFiles, MakesUniqueEmptyFilesInTheTemporaryDirectory) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path().string());
    std::set<std::string> names;
    // The files stay in place while the loop runs, and a repeated name would leave the set with
    // fewer than 20 members.
    for (int i = 0; i < 20; ++i) {
        CZtString name;
        // An empty directory argument selects the temporary directory.
        ASSERT_TRUE(MakeTempFileName(name, CZtString()));
        const std::filesystem::path path(name.GetText());
        EXPECT_EQ(path.parent_path(), dir.Path());
        EXPECT_TRUE(LooksLikeTempName(path.filename().string())) << name.GetText();
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        names.insert(name.GetText());
    }
    EXPECT_EQ(names.size(), 20u);
}

TEST(TempFiles, TrailingSlashesGoBackslashesStay) {
    TempDir dir;
    const std::string base = dir.Path().string();
    struct Case {
        std::string directory;
        std::string prefix;  // what the name starts with
    };
    const std::vector<Case> cases = {
        {base, base},
        {base + "//", base},            // the slashes are dropped, the platform adds its own
        {base + "\\", base + "\\Ztf"},  // the backslash is the separator itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        CZtString name;
        ASSERT_TRUE(MakeTempFileName(name, CZtString(c.directory.c_str())));
        const std::string made = name.GetText();
        EXPECT_EQ(made.rfind(c.prefix, 0), 0u) << made;
        // The name is cut after the last separator of either kind, since in the backslash row no
        // slash stands directly before it.
        EXPECT_TRUE(LooksLikeTempName(made.substr(made.find_last_of("/\\") + 1))) << made;
        EXPECT_EQ(made.find("//"), std::string::npos) << made;
        // The directory part is the base plus one separator in all three rows: none given, two
        // slashes reduced to one, or the backslash.
        EXPECT_TRUE(tabulon_test::HasTempNameLength(made.size(), base.size() + 1)) << made;
    }
    // The old text shows that a failure empties the name instead of leaving it as it was.
    CZtString name("stale");
    EXPECT_FALSE(MakeTempFileName(name, CZtString((base + "/missing").c_str())));
    EXPECT_EQ(name.GetLength(), 0u);
}

// One CZtFile goes through three calls in turn, so each must replace the name left by the one
// before. The directory comes as a null pointer for the default, as a pointer to a string, and as
// a string itself.
TEST(TempFiles, CreateTempFileTakesTheNameOrTheReason) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.Path().string());
    CZtFile file{CZtString((dir / "old").c_str())};
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.CreateTempFile(nullptr));
    EXPECT_EQ(file.m_handle, 0);  // closed first, left closed
    std::filesystem::path made(file.m_name.GetText());
    EXPECT_EQ(made.parent_path(), dir.Path());
    EXPECT_TRUE(std::filesystem::exists(made));

    std::filesystem::create_directory(dir / "sub");
    const CZtString sub((dir / "sub").c_str());
    ASSERT_TRUE(file.CreateTempFile(&sub));
    EXPECT_EQ(std::filesystem::path(file.m_name.GetText()).parent_path(), dir.Path() / "sub");

    // The name of the file made in "sub" must not survive this failure, and the reason lands in
    // m_errorText.
    EXPECT_FALSE(file.CreateTempFile(CZtString((dir / "missing").c_str())));
    EXPECT_EQ(file.m_name.GetLength(), 0u);
    EXPECT_STREQ(file.m_errorText.GetText(), std::strerror(ENOENT));
}

// Gives an empty string when the system has no message. Each UTF-16 unit is narrowed to one char,
// so text beyond ASCII would not come through intact.
std::string SystemText(uint32_t code) {
    std::u16string message;
    if (!platform::SystemErrorMessage(code, &message)) {
        return "";
    }
    return std::string(message.begin(), message.end());  // ASCII messages
}

TEST(TempFiles, FailureTextFollowsTheFirstRuleThatApplies) {
    struct Case {
        const char* what;
        int errorNumber;
        uint32_t systemError;
        std::string text;
    };
    // The first row sets both codes to different errors, so the resulting text shows which one
    // took precedence. The later rows set the runtime error to 0 to reach the next rule.
    const std::vector<Case> cases = {
        {"the runtime error number first", ENOENT, ENOSPC, std::strerror(ENOENT)},
        // The system's message for the code: on POSIX an errno text; on
        // Windows the Win32 message of that code (28: out of paper), CR LF
        // included, as FormatMessageW gives it.
        {"else the system's message", 0, ENOSPC, SystemText(ENOSPC)},
        {"else the code when the system has no message", 0, 100000,
         "CreateTempFile() error code: 100000"},
        {"else the text stays", 0, 0, "earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last row expects this starting text back, as neither code is set.
        CZtString text("earlier");
        SetTempFileFailureText(text, c.errorNumber, c.systemError);
        EXPECT_EQ(text.GetText(), c.text);
    }
}

TEST(SanitizeFileName, TrimsAndReplacesReservedCharacters) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Trimming works on both ends and covers tabs, CR and LF as well as spaces. Each reserved
    // character becomes its own underscore without merging: "  Q1: a/b?  " loses its outer spaces,
    // then ':', '/' and '?' turn into "Q1_ a_b_", and eleven reserved characters give eleven
    // underscores.
    const std::vector<Case> cases = {
        {"  Q1: a/b?  ", "Q1_ a_b_"},
        {":;*?+|<>/\\\"", "___________"},
        {"\tplain name.html\r\n", "plain name.html"},
        {"caf\xC3\xA9 \x01", "caf\xC3\xA9 \x01"},  // non-ASCII and controls stay
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        CZtString text(c.in);
        SanitizeFileName(text);
        EXPECT_STREQ(text.GetText(), c.out);
        // The stored length has to shrink along with the trimmed text.
        EXPECT_EQ(text.GetLength(), std::strlen(c.out));
    }
    // The cached wide form follows the change.
    CZtString name("a:b");
    // This read fills the cache; without it the check after the call could not notice a stale wide
    // form.
    EXPECT_EQ(std::u16string(name.GetWide()), u"a:b");
    SanitizeFileName(name);
    EXPECT_EQ(std::u16string(name.GetWide()), u"a_b");
}

}  // namespace
