/*
 * Tests CZtFile::Rename and the code that carries security settings from one path to another. The
 * rename tests use real files and look at the content on disk, the name kept in m_name, and the
 * message in m_errorText. SecuritySnapshot is tested against a fake service that records each call
 * and counts the blocks it hands out, since its reads and writes must come in a fixed order and
 * each block must be released. The last test covers how GetSecuritySource picks the path to read
 * from.
 */
#if defined(_WIN32)
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_replace.h"
#include "files/zt_file.h"
#include "platform/fault_injection.h"
#include "platform/security.h"
#include "support/temp_dir.h"

using tabulon::files::SecuritySnapshot;

using tabulon_test::ReadFile;
using tabulon_test::TempDir;
using tabulon_test::WriteFile;

namespace {

CZtString Name(const std::string& path) {
    return CZtString(path.c_str());
}

// Stands before the reason when the existing target could not be deleted; the reason is the
// runtime's text or a message of the program's own.
const std::string kRemoveFailed = "Failed to remove target before rename: ";

TEST(ZtFileRename, MovesAndTakesTheNewName) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    CZtFile file{Name(dir / "a")};
    file.m_errorText.Assign("earlier");
    ASSERT_TRUE(file.Rename(Name(dir / "b"), false));
    EXPECT_STREQ(file.m_name.GetText(), (dir / "b").c_str());
    EXPECT_EQ(file.m_errorText.GetLength(), 0u);  // emptied when it starts
    EXPECT_EQ(ReadFile(dir / "b"), "A");
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));

    // Backslashes in the target are separators.
    std::filesystem::create_directory(dir / "sub");
    ASSERT_TRUE(file.Rename(Name(dir.Path().string() + "\\sub\\c"), true));
    EXPECT_EQ(ReadFile(dir / "sub/c"), "A");
}

TEST(ZtFileRename, ReplacesOnlyWhenAsked) {
    TempDir dir;
    WriteFile(dir / "a", "new");
    WriteFile(dir / "b", "old");
    CZtFile file{Name(dir / "a")};
    // A refusal leaves both files and m_name as they were, so the same object can try again with
    // overwriting allowed.
    EXPECT_FALSE(file.Rename(Name(dir / "b"), false));
    EXPECT_STREQ(file.m_errorText.GetText(), "Target already exists, overwrite not specified.");
    EXPECT_EQ(ReadFile(dir / "a"), "new");
    EXPECT_EQ(ReadFile(dir / "b"), "old");
    EXPECT_STREQ(file.m_name.GetText(), (dir / "a").c_str());

    ASSERT_TRUE(file.Rename(Name(dir / "b"), true));
    EXPECT_EQ(ReadFile(dir / "b"), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

TEST(ZtFileRename, FailuresSayWhyAndKeepTheSource) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string source;  // empty: the object has no name
        std::string target;
        bool targetIsDirectory;
        bool targetReadOnly;
        std::string message;
        bool targetStays;
    };
    // Overwriting is allowed in every case, so a missing source has to be noticed before the
    // target is deleted: otherwise "t" would be lost with nothing to take its place. targetStays
    // is false where the target never existed.
    const std::vector<Case> cases = {
        {"no name", "", "t", false, false, "Unable to rename file with no name.", true},
        {"a read-only target is not deleted", "s", "t", false, true,
         kRemoveFailed + std::strerror(EACCES), true},
        {"a target that is no file", "s", "t", true, false,
         kRemoveFailed + "File could not be opened or file name is reserved.", true},
        {"a missing source does not cost the target", "missing", "t", false, false,
         std::strerror(ENOENT), true},
        {"a missing source to a new name", "missing", "new", false, false, std::strerror(ENOENT),
         false},
        {"a target in a missing directory", "s", "no-dir/t", false, false, std::strerror(ENOENT),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir / "s", "source");
        std::filesystem::remove_all(dir / "t");
        if (c.targetIsDirectory) {
            std::filesystem::create_directory(dir / "t");
        } else {
            WriteFile(dir / "t", "target");
        }
        if (c.targetReadOnly) {
            std::filesystem::permissions(
                dir / "t", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
        }
        CZtFile file{c.source.empty() ? CZtString() : Name(dir / c.source)};
        EXPECT_FALSE(file.Rename(Name(dir / c.target), true));
        EXPECT_EQ(file.m_errorText.GetText(), c.message);
        EXPECT_EQ(ReadFile(dir / "s"), "source");
        if (c.targetStays) {
            EXPECT_TRUE(std::filesystem::exists(dir / c.target));
        }
        EXPECT_STREQ(file.m_name.GetText(), c.source.empty() ? "" : (dir / c.source).c_str());
        // Makes the target deletable again for the next round on systems where a read-only file
        // cannot be removed. The call throws if "t" is gone, so every case must leave it in place.
        std::filesystem::permissions(dir / "t", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
}

TEST(ZtFileRename, RetriesARefusedRenameOnce) {
    TempDir dir;
    WriteFile(dir / "a", "A");
    CZtFile file{Name(dir / "a")};
    {
        // The first rename call fails with EACCES and the second goes through, so one refusal is
        // hidden from the caller.
        platform::ScopedFault refused(platform::FaultOperation::kRename, 1, EACCES);
        ASSERT_TRUE(file.Rename(Name(dir / "b"), false));
    }
    EXPECT_EQ(ReadFile(dir / "b"), "A");
    {
        platform::ScopedFault refused(platform::FaultOperation::kRename, 2, EACCES);
        ASSERT_TRUE(file.Rename(Name(dir / "c"), false));  // the first try succeeds
    }
    EXPECT_EQ(ReadFile(dir / "c"), "A");
}

// A recording stand-in for the security service, which POSIX does not have.
class FakeSecurity : public platform::SecurityService {
  public:
    struct Call {
        std::string op;
        platform::SecurityKind kind;
    };
    std::vector<Call> calls;
    // Both tables are indexed by the number of the read, not by its kind, and hold four entries,
    // so a fifth read would run past their end.
    std::vector<uint32_t> readResults = {0, 0, 0, 0};
    std::vector<bool> readGivesSettings = {true, true, true, true};
    int released = 0;
    // Blocks handed out and not yet released; it has to be 0 when the snapshot is gone.
    int outstanding = 0;

    uint32_t Read(const char16_t*, platform::SecurityKind kind,
                  platform::SecuritySettings** settings) override {
        // Counted before this call is recorded, so the first read takes entry 0.
        const size_t n = ReadsSoFar();
        calls.push_back({"read", kind});
        *settings = nullptr;
        // A block can come with a failing result too, which the caller then has to release without
        // writing it back.
        if (readGivesSettings[n]) {
            *settings = reinterpret_cast<platform::SecuritySettings*>(new int(1));
            ++outstanding;
        }
        return readResults[n];
    }
    uint32_t Write(const char16_t*, platform::SecurityKind kind,
                   const platform::SecuritySettings*) override {
        calls.push_back({"write", kind});
        return 5;  // a failed write changes nothing
    }
    void Release(platform::SecuritySettings* settings) override {
        if (settings != nullptr) {
            delete reinterpret_cast<int*>(settings);
            ++released;
            --outstanding;
        }
    }

  private:
    size_t ReadsSoFar() const {
        size_t n = 0;
        for (const Call& call : calls) {
            n += call.op == "read";
        }
        return n;
    }
};

std::string Trace(const FakeSecurity& fake) {
    // Builds for example "read1 write1 ", with a blank after each call, the last included.
    std::string out;
    for (const auto& call : fake.calls) {
        out += call.op + std::to_string(static_cast<int>(call.kind)) + " ";
    }
    return out;
}

TEST(SecuritySnapshot, ReadsFourKindsAndWritesBackWhatWasRead) {
    struct Case {
        const char* what;
        std::vector<uint32_t> results;
        std::vector<bool> settings;
        std::string trace;
    };
    // The reads go through kinds 1, 2, 8, 4. In the second case kind 2 fails with 5 and kind 4
    // succeeds without a block, so only 1 and 8 are written. Every fake write fails, so the full
    // trace also shows that one failed write does not stop the next. Result 120 on the first read
    // ends the reading at once.
    const std::vector<Case> cases = {
        {"all four",
         {0, 0, 0, 0},
         {true, true, true, true},
         "read1 read2 read8 read4 write1 write2 write8 write4 "},
        {"failed and empty reads are not written",
         {0, 5, 0, 0},
         {true, true, true, false},
         "read1 read2 read8 read4 write1 write8 "},
        {"not implemented stops after the owner",
         {120, 0, 0, 0},
         {false, true, true, true},
         "read1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSecurity fake;
        fake.readResults = c.results;
        fake.readGivesSettings = c.settings;
        {
            // The inner block destroys the snapshot before the count is checked, so blocks
            // released by its destructor are included.
            SecuritySnapshot snapshot;
            snapshot.Read(&fake, CZtString("/src"));
            snapshot.WriteTo(CZtString("/dst"));
        }
        EXPECT_EQ(Trace(fake), c.trace);
        EXPECT_EQ(fake.outstanding, 0);  // every block given back
    }
    SecuritySnapshot absent;  // the POSIX case: nothing read, nothing written
    absent.Read(nullptr, CZtString("/src"));
    absent.WriteTo(CZtString("/dst"));
#if defined(_WIN32)
    // Windows: present exactly when the process has advapi32 loaded.
    EXPECT_EQ(platform::FindSecurityService() != nullptr,
              GetModuleHandleW(L"advapi32.dll") != nullptr);
#else
    EXPECT_EQ(platform::FindSecurityService(), nullptr);
#endif
}

TEST(SecuritySnapshot, SourceIsTheTargetOrItsDirectory) {
    EXPECT_STREQ(GetSecuritySource(CZtString("C:\\out\\page.html"), true).GetText(),
                 "C:\\out\\page.html");
    // With false the answer is what stands before the last separator, of either kind, without the
    // separator. A bare name has no such part and comes back whole.
    EXPECT_STREQ(GetSecuritySource(CZtString("C:\\out\\page.html"), false).GetText(), "C:\\out");
    EXPECT_STREQ(GetSecuritySource(CZtString("/tmp/x/page.html"), false).GetText(), "/tmp/x");
    EXPECT_STREQ(GetSecuritySource(CZtString("page.html"), false).GetText(), "page.html");
}

}  // namespace
