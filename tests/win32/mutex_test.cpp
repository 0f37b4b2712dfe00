/*
 * Checks the Win32 mutex calls between threads and between processes: who owns a mutex, how often
 * it must be released, what a dying owner leaves behind and when the name is free again. Tests
 * with a second process start a child that reports a letter once it has reached a given point. The
 * parent waits for that letter before it acts, which fixes the order of steps without sleeps.
 * GetLastError is read straight after CreateMutexA, since a valid handle alone does not tell a new
 * mutex from an opened one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "w1_child.h"
#include "win32.h"

namespace {

// The process id keeps test runs going on at the same time from sharing a mutex. Build the name
// before StartChild, because a child calling this would append its own id and get another name.
std::string Unique(const char* stem) { return std::string(stem) + "_" + std::to_string(getpid()); }

// Ownership belongs to a thread and an owner's wait succeeds at once, so only another thread can
// show that the mutex is held. The join makes reading result free of a race. Pass release = true
// where the wait should succeed, or the thread ends as owner and abandons the mutex.
DWORD WaitOnOtherThread(HANDLE h, DWORD ms, bool release = false) {
  DWORD result = 0;
  std::thread t([&] {
    result = WaitForSingleObject(h, ms);
    if (release && (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)) ReleaseMutex(h);
  });
  t.join();
  return result;
}

}  // namespace

TEST(Win32Mutex, HolderKilledLeavesItAbandonedNotHeld) {
  std::string name = Unique("MUc:zwinntzzuvizazcachezzuvizazdb23.jdb");
  Child child = StartChild([&] {
    HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
    if (m == nullptr || GetLastError() != ERROR_SUCCESS) return 1;
    ReportToParent('h');
    pause();  // killed while holding it
    return 0;
  });
  ASSERT_EQ(AwaitChild(child), 'h');
  // The child's letter comes after its own create, so this call must open the existing mutex, and
  // its TRUE for initial ownership has no effect.
  HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT) << "initial ownership is not granted on open";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(m, 150), WAIT_TIMEOUT);
  // Ten milliseconds less than the timeout tolerate a slightly early wake-up, while a wait that
  // returns at once still fails.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(140));

  kill(child.pid, SIGKILL);
  EXPECT_TRUE(KilledBy(FinishChild(child), SIGKILL));
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  // The survivor owns it now, re-entrantly, and others wait for it.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitOnOtherThread(m, 50), WAIT_TIMEOUT);
  // The abandoned wait counts as an acquisition like the one after it, so two releases are needed.
  // The next owner then gets WAIT_OBJECT_0, as abandonment is reported once.
  EXPECT_NE(ReleaseMutex(m), FALSE);
  EXPECT_NE(ReleaseMutex(m), FALSE);
  EXPECT_EQ(WaitOnOtherThread(m, 1000, true), WAIT_OBJECT_0);
  CloseHandle(m);
}

// The file behind a named mutex of this user.
bool MutexFileExists(const std::string& name) {
  // For user 1000 and name "x_42" this gives /dev/shm/zuvizaz-1000-m-x_42. It must match the mutex
  // code's own naming; the check on a live mutex below would expose a mismatch, which the check
  // for absence alone would not.
  std::string path = "/dev/shm/zuvizaz-" + std::to_string(geteuid()) + "-m-" + name;
  return access(path.c_str(), F_OK) == 0;
}

TEST(Win32Mutex, LastHolderRemovesTheFileWhenItClosesOrExits) {
  // The holder is killed; a waiter takes the mutex over, abandoned, and
  // then either closes it or simply exits, as a process's handles close
  // when it ends. Either way nothing is left behind.
  for (bool closes : {true, false}) {
    std::string name = Unique(closes ? "MUtakeoverclose" : "MUtakeoverexit");
    Child holder = StartChild([&] {
      if (CreateMutexA(nullptr, TRUE, name.c_str()) == nullptr) return 1;
      ReportToParent('h');
      pause();
      return 0;
    });
    ASSERT_EQ(AwaitChild(holder), 'h');
    Child waiter = StartChild([&] {
      HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
      if (m == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
      ReportToParent('w');
      if (WaitForSingleObject(m, 5000) != WAIT_ABANDONED) return 2;
      if (closes) CloseHandle(m);
      exit(0);  // the exit handlers run, unlike the helper's _exit
    });
    // The waiter must have its handle open before the holder is killed, so that the mutex outlives
    // the holder. Whether its wait begins before or after the kill does not matter.
    ASSERT_EQ(AwaitChild(waiter), 'w');
    EXPECT_TRUE(MutexFileExists(name));
    kill(holder.pid, SIGKILL);
    EXPECT_TRUE(KilledBy(FinishChild(holder), SIGKILL));
    EXPECT_TRUE(ExitedWith(FinishChild(waiter), 0)) << closes;
    EXPECT_FALSE(MutexFileExists(name)) << (closes ? "closed" : "exited");
  }
}

TEST(Win32Mutex, HandedOverBetweenProcesses) {
  std::string name = Unique("MUhandover");
  HANDLE m = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(m, nullptr);
  Child child = StartChild([&] {
    HANDLE c = CreateMutexA(nullptr, FALSE, name.c_str());
    if (c == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    if (WaitForSingleObject(c, 0) != WAIT_TIMEOUT) return 2;
    ReportToParent('w');
    if (WaitForSingleObject(c, 5000) != WAIT_OBJECT_0) return 3;
    ReportToParent('o');
    // The child stays owner until ReleaseChild, so the parent's zero-timeout wait cannot race with
    // the release.
    AwaitParent();
    return ReleaseMutex(c) ? 0 : 4;
  });
  ASSERT_EQ(AwaitChild(child), 'w');
  EXPECT_NE(ReleaseMutex(m), FALSE);
  ASSERT_EQ(AwaitChild(child), 'o');
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  ReleaseChild(child);
  EXPECT_TRUE(ExitedWith(FinishChild(child), 0));
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_OBJECT_0) << "released cleanly, not abandoned";
  ReleaseMutex(m);
  CloseHandle(m);
}

TEST(Win32Mutex, CreateOrOpenAnswersTruthfully) {
  std::string name = Unique("MUexists");
  HANDLE first = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  // Racing openers: exactly one of the handles existing afterwards made it.
  std::atomic<int> created{0};
  std::thread openers[4];
  HANDLE handles[4];
  for (int i = 0; i < 4; ++i)
    openers[i] = std::thread([&, i] {
      handles[i] = CreateMutexA(nullptr, FALSE, (name + "race").c_str());
      if (handles[i] && GetLastError() == ERROR_SUCCESS) ++created;
    });
  // Handles are closed only after all openers are done; an earlier close could free the name and
  // let a second opener create it anew.
  for (std::thread& t : openers) t.join();
  EXPECT_EQ(created.load(), 1);
  for (HANDLE h : handles) CloseHandle(h);

  HANDLE second = CreateMutexA(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(second);
  CloseHandle(first);
  // The last handle closed, the name is free again: the next one is new.
  HANDLE again = CreateMutexA(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  CloseHandle(again);
}

TEST(Win32Mutex, RecursiveOwnershipAndNotOwner) {
  for (const char* name : {static_cast<const char*>(nullptr), "MUrecursive"}) {
    std::string n = name ? Unique(name) : "";
    HANDLE m = CreateMutexA(nullptr, FALSE, name ? n.c_str() : nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(ReleaseMutex(m)) << "not owned yet";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    // Starts as TRUE, so the check passes only if the other thread's call really returned FALSE.
    DWORD otherRelease = TRUE;
    std::thread([&] { otherRelease = ReleaseMutex(m); }).join();
    EXPECT_FALSE(otherRelease) << "another thread cannot release it";
    // Two waits made the count 2 and the foreign release left it there. This release makes it 1,
    // so the other thread times out; the next makes it 0, and a third is refused.
    EXPECT_NE(ReleaseMutex(m), FALSE);
    EXPECT_EQ(WaitOnOtherThread(m, 30), WAIT_TIMEOUT) << "still held once";
    EXPECT_NE(ReleaseMutex(m), FALSE);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(WaitOnOtherThread(m, 1000, true), WAIT_OBJECT_0);
    CloseHandle(m);
  }
}

TEST(Win32Mutex, ThreadEndingWhileOwningAbandonsIt) {
  HANDLE m = CreateMutexA(nullptr, FALSE, Unique("MUthread").c_str());
  ASSERT_NE(m, nullptr);
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  EXPECT_NE(ReleaseMutex(m), FALSE);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ReleaseMutex(m);
  CloseHandle(m);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}
