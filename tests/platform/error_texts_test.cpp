// Error numbers, texts and the absent security service.
#include "platform/error_texts.h"

#if defined(_WIN32)
#include <windows.h>
#include <aclapi.h>
#endif
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/path_ops.h"
#include "platform/security.h"
#include "support/portable.h"
#include "support/temp_dir.h"

namespace {

TEST(ErrorTexts, RuntimeTextAndSystemMessage) {
    EXPECT_EQ(platform::ErrorNumberText(ENOENT), "No such file or directory");
    EXPECT_EQ(platform::ErrorNumberText(EACCES), "Permission denied");
    std::u16string message;
    ASSERT_TRUE(platform::SystemErrorMessage(ENOENT, &message));
#if defined(_WIN32)
    // Windows: the Win32 message of code 2 (ERROR_FILE_NOT_FOUND), ending in
    // CR LF as FormatMessageW gives it.
    ASSERT_GE(message.size(), 3u);
    EXPECT_EQ(message.substr(message.size() - 2), u"\r\n");
#else
    EXPECT_EQ(message, u"No such file or directory");
#endif
    message = u"untouched";
    EXPECT_FALSE(platform::SystemErrorMessage(99999, &message));
    EXPECT_EQ(message, u"untouched");
}

TEST(ErrorTexts, FailingCallSetsBothNumbersForItsThreadOnly) {
    platform::SetLastSystemError(0);
    errno = 0;
    EXPECT_FALSE(platform::RemoveDir(u"/nonexistent-tabulon-dir"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platform::LastSystemError(), static_cast<uint32_t>(ENOENT));
    uint32_t seenByOther = 1;
    std::thread([&] { seenByOther = platform::LastSystemError(); }).join();
    EXPECT_EQ(seenByOther, 0u);
}

TEST(Security, ServiceIsAbsentAndTheLookupChangesNothing) {
    errno = 1234;
    platform::SetLastSystemError(4321);
#if defined(_WIN32)
    // Windows: present exactly when the process has advapi32 loaded.
    const bool found = platform::FindSecurityService() != nullptr;
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(platform::LastSystemError(), 4321u);
    EXPECT_EQ(found, GetModuleHandleW(L"advapi32.dll") != nullptr);
    return;
#else
    EXPECT_EQ(platform::FindSecurityService(), nullptr);
#endif
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(platform::LastSystemError(), 4321u);
}

#if defined(_WIN32)
// Windows: once advapi32 is loaded (here by the test; the lookup never loads
// it), the service reads each kind of a file's settings and writes it onto
// another file, access lists as protected lists.
TEST(Security, WindowsServiceReadsAndWritesEachKind) {
    tabulon_test::TempDir dir;
    tabulon_test::WriteFile(dir / "from", "f");
    tabulon_test::WriteFile(dir / "to", "t");
    HMODULE advapi = LoadLibraryW(L"advapi32.dll");
    ASSERT_NE(advapi, nullptr);
    platform::SecurityService* service = platform::FindSecurityService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(platform::FindSecurityService(), service);  // one service for the process
    const std::u16string from = tabulon_test::ToU16(dir / "from");
    const std::u16string to = tabulon_test::ToU16(dir / "to");
    // The system list needs a privilege (SeSecurityPrivilege) a test does not hold.
    for (platform::SecurityKind kind :
         {platform::SecurityKind::kOwner, platform::SecurityKind::kGroup,
          platform::SecurityKind::kDiscretionaryList}) {
        platform::SecuritySettings* settings = nullptr;
        ASSERT_EQ(service->Read(from.c_str(), kind, &settings), 0u) << static_cast<int>(kind);
        EXPECT_EQ(service->Write(to.c_str(), kind, settings), 0u) << static_cast<int>(kind);
        service->Release(settings);
    }
    service->Release(nullptr);
    if (tabulon_test::RunningUnderWine()) {
        GTEST_SKIP() << "Wine: access lists are not kept (they become the Unix mode), so the "
                        "protected list written cannot be read back";
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(reinterpret_cast<LPCWSTR>(to.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                    &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    LocalFree(descriptor);
}
#endif

}  // namespace
