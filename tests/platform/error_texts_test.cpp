// Error numbers, texts and the absent security service.
#include "platform/error_texts.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/path_ops.h"
#include "platform/security.h"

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

}  // namespace
