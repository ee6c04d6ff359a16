// Error numbers, texts and the absent security service.
#include "platform/error_texts.h"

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
    EXPECT_EQ(message, u"No such file or directory");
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
    EXPECT_EQ(platform::FindSecurityService(), nullptr);
    EXPECT_EQ(errno, 1234);
    EXPECT_EQ(platform::LastSystemError(), 4321u);
}

}  // namespace
