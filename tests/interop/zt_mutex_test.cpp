// CZtMutex keeps the operating-system mutex's ownership: re-entrant for the
// thread that holds it, closed to every other thread until fully released.
#include "interop/zt_mutex.h"

#include <gtest/gtest.h>

#include <thread>

using tabulon::interop::MutexGuard;

namespace {

bool TryFromOtherThread(CZtMutex& mutex) {
    bool locked = false;
    std::thread([&] {
        locked = mutex.Lock(0);
        if (locked) {
            mutex.Unlock();
        }
    }).join();
    return locked;
}

TEST(ZtMutex, ReentrantForItsOwnerOnly) {
    CZtMutex mutex("test mutex");
    EXPECT_STREQ(mutex.GetName(), "test mutex");
    ASSERT_TRUE(mutex.Lock(-1));
    ASSERT_TRUE(mutex.Lock(-1));
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(TryFromOtherThread(mutex));  // still held once
    bool unlockedByOther = true;
    std::thread([&] { unlockedByOther = mutex.Unlock(); }).join();
    EXPECT_FALSE(unlockedByOther);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock());  // not held any more
    EXPECT_TRUE(TryFromOtherThread(mutex));
}

TEST(ZtMutex, LockTimesOutWhileAnotherThreadHoldsIt) {
    CZtMutex mutex("held");
    ASSERT_TRUE(mutex.Lock(-1));
    bool locked = true;
    std::thread([&] { locked = mutex.Lock(30); }).join();
    EXPECT_FALSE(locked);
    EXPECT_TRUE(mutex.Unlock());
}

TEST(ZtMutex, GuardReleasesWhenLeftByAThrow) {
    CZtMutex mutex("guarded");
    try {
        MutexGuard hold(mutex);
        EXPECT_FALSE(TryFromOtherThread(mutex));
        throw 2;
    } catch (int) {
    }
    EXPECT_TRUE(TryFromOtherThread(mutex));
}

}  // namespace
