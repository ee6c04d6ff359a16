// The mutex keeps Win32 mutex semantics: re-entrant, owned by its locker,
// and handed on as abandoned when the owner ends.
#include "platform/mutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <thread>

namespace {

struct MutexDeleter {
    void operator()(platform::OsMutex* m) const { platform::MutexDestroy(m); }
};
using MutexPtr = std::unique_ptr<platform::OsMutex, MutexDeleter>;

MutexPtr NewMutex() {
    return MutexPtr(platform::MutexCreate());
}

template <typename F>
void OnOtherThread(F f) {
    std::thread t(f);
    t.join();
}

TEST(Mutex, ReentrantForItsOwner) {
    MutexPtr m = NewMutex();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(platform::MutexLock(m.get(), -1));
    ASSERT_TRUE(platform::MutexLock(m.get(), 0));
    EXPECT_TRUE(platform::MutexUnlock(m.get()));
    // Still owned once: another thread cannot take it yet.
    bool takenMeanwhile = true;
    OnOtherThread([&] { takenMeanwhile = platform::MutexLock(m.get(), 0); });
    EXPECT_FALSE(takenMeanwhile);
    EXPECT_TRUE(platform::MutexUnlock(m.get()));
    errno = 0;
    EXPECT_FALSE(platform::MutexUnlock(m.get()));  // not owned any more
    EXPECT_EQ(errno, EPERM);
}

TEST(Mutex, OnlyTheOwnerUnlocks) {
    MutexPtr m = NewMutex();
    ASSERT_TRUE(platform::MutexLock(m.get(), -1));
    bool unlockedByOther = true, lockedByOther = true;
    OnOtherThread([&] {
        unlockedByOther = platform::MutexUnlock(m.get());
        lockedByOther = platform::MutexLock(m.get(), 20);  // times out: still held
    });
    EXPECT_FALSE(unlockedByOther);
    EXPECT_FALSE(lockedByOther);
    EXPECT_TRUE(platform::MutexUnlock(m.get()));

    bool other = false;
    OnOtherThread(
        [&] { other = platform::MutexLock(m.get(), 0) && platform::MutexUnlock(m.get()); });
    EXPECT_TRUE(other);
}

TEST(Mutex, AbandonedMutexPassesToTheNextLockerWithFalse) {
    MutexPtr m = NewMutex();
    OnOtherThread([&] { ASSERT_TRUE(platform::MutexLock(m.get(), -1)); });  // ends owning it
    EXPECT_FALSE(platform::MutexLock(m.get(), -1));
    EXPECT_TRUE(platform::MutexUnlock(m.get()));  // the caller owned it nevertheless
    EXPECT_TRUE(platform::MutexLock(m.get(), 0));
    EXPECT_TRUE(platform::MutexUnlock(m.get()));
}

}  // namespace
