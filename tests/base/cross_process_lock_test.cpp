/*
 * Checks that a named cross-process lock lets only one holder in at a time, treats resource names
 * that differ only in letter case as the same lock, and can be taken over after its holder's
 * process dies. The takeover test starts this same test program again in a registered child role,
 * which acquires the lock and exits without releasing it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/CrossProcessLock.h"
#include "base/PathUtil.h"
#include "support/TestSupport.h"

namespace {

const wchar_t kResource[] = L"C:\\lock-test\\shared.log";

// Child role: takes the lock and ends without releasing it.
int TakeLockAndDie(int, wchar_t**) {
    CCrossProcessLock lock(kResource);
    // Exit code 3 tells the parent the child never got the lock; ExitProcess skips the destructor,
    // so a successful child leaves the lock held.
    if (!lock.Acquire(1000)) return 3;
    ::ExitProcess(0);
}
testing_support::ChildRoleRegistrar g_takeAndDie(L"take-lock-and-die", &TakeLockAndDie);

}  // namespace

TEST(CrossProcessLock, ExcludesOtherHoldersAndNamesIgnoreCase) {
    CCrossProcessLock first(kResource);
    CCrossProcessLock second(L"c:\\LOCK-TEST\\shared.LOG");
    ASSERT_TRUE(first.Acquire(1000));
    bool gotIt = true;
    // The 200 ms wait must time out while the first holder still has the lock.
    std::thread other([&] { gotIt = second.Acquire(200); });
    other.join();
    EXPECT_FALSE(gotIt) << "a holder on another thread keeps it";
    first.Release();
    // Acquire and Release run on the same thread here.
    std::thread again([&] {
        gotIt = second.Acquire(1000);
        second.Release();
    });
    again.join();
    EXPECT_TRUE(gotIt);
}

TEST(CrossProcessLock, ALockLeftByAProcessThatDiedIsTakenOver) {
    // The holder must outlive the lock's mapping name, so keep one view open here.
    CCrossProcessLock keeper(kResource);
    // Exit code 0 means the child took the lock and died holding it, so the 5000 ms acquire below
    // can succeed only by taking the lock over.
    EXPECT_EQ(testing_support::RunAndWait(path::ModulePath(), L"--role take-lock-and-die", 30000), 0);
    EXPECT_TRUE(keeper.Acquire(5000));
    keeper.Release();
}
