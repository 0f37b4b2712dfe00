/*
 * Tests the virtual memory calls: reserving, committing, protecting and releasing pages, and
 * one-shot guard pages. Accesses that should fault run in a child process, so the signal ends the
 * child and its status tells the parent what happened. Guards are kept in a bounded table:
 * VirtualProtect arms them, Win32ConsumeGuardPage disarms one and restores normal access, and
 * decommitting or releasing memory drops its entries. The tests follow that cycle in order, since
 * what VirtualProtect reports as the old protection depends on the step before.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "w1_child.h"
#include "win32.h"

namespace {

// Exit status of a child that touches address (read or write).
int TouchInChild(volatile char* address, bool write) {
  // A permitted access ends in exit status 0, a forbidden one in death by SIGSEGV; callers tell
  // them apart with ExitedWith and KilledBy.
  Child child = StartChild([=] {
    if (write) *address = 1;
    else (void)*address;
    return 0;
  });
  return FinishChild(child);
}

bool AllZero(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

}  // namespace

TEST(VirtualMemory, ReserveCommitIsAlignedZeroedAndReleasedByBase) {
  // Sizes below, at and above one page, and one that is no multiple of a page.
  for (SIZE_T size : {SIZE_T(1), SIZE_T(4096), SIZE_T(100000), SIZE_T(1 << 20)}) {
    char* p = static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 65536, 0u) << size;
    EXPECT_TRUE(AllZero(p, size)) << size;
    // Writing the full size shows that the memory is committed and not just reserved.
    memset(p, 0x5a, size);
    // Only the base with size 0 releases; anything else is refused.
    EXPECT_FALSE(VirtualFree(p, size, MEM_RELEASE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // For the smaller sizes p + 4096 would lie outside the allocation.
    if (size > 4096) {
      EXPECT_FALSE(VirtualFree(p + 4096, 0, MEM_RELEASE));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    }
    EXPECT_NE(VirtualFree(p, 0, MEM_RELEASE), FALSE);
    EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
  }
}

TEST(VirtualMemory, CommitInsideReservationAndDecommitZeroes) {
  char* base = static_cast<char*>(VirtualAlloc(nullptr, 256 * 1024, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  EXPECT_TRUE(KilledBy(TouchInChild(base + 8192, false), SIGSEGV)) << "reserved only";
  // The start is rounded down to its page: 8200 lies 8 bytes into the page at 8192, and 100 bytes
  // stay within it, so one page is committed.
  char* page = static_cast<char*>(VirtualAlloc(base + 8200, 100, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_EQ(page, base + 8192);
  page[10] = 7;
  // Committing again keeps the contents.
  ASSERT_EQ(VirtualAlloc(base + 8192, 4096, MEM_COMMIT, PAGE_READWRITE), page);
  EXPECT_EQ(page[10], 7);
  // Decommitting discards the contents but keeps the reservation, so the same address can be
  // committed again and reads as zeros.
  ASSERT_NE(VirtualFree(page, 4096, MEM_DECOMMIT), FALSE);
  EXPECT_TRUE(KilledBy(TouchInChild(page, false), SIGSEGV)) << "decommitted";
  ASSERT_EQ(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), page);
  EXPECT_TRUE(AllZero(page, 4096));
  // Committing outside any reservation is refused.
  int stack = 0;
  // The address is mapped and writable, but it is not part of any VirtualAlloc reservation.
  EXPECT_EQ(VirtualAlloc(&stack, 4, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
  EXPECT_NE(VirtualFree(base, 0, MEM_RELEASE), FALSE);
}

TEST(VirtualMemory, RejectsBadArguments) {
  // Each case has one thing wrong: no size, no allocation type, a type that belongs to
  // VirtualFree, two protection bits at once, or no protection.
  struct Case {
    SIZE_T size;
    DWORD type;
    DWORD protect;
  } cases[] = {
      {0, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE},
      {4096, 0, PAGE_READWRITE},
      {4096, MEM_RELEASE, PAGE_READWRITE},
      {4096, MEM_RESERVE | MEM_COMMIT, 0x03},
      {4096, MEM_RESERVE | MEM_COMMIT, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualAlloc(nullptr, c.size, c.type, c.protect), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
}

TEST(VirtualMemory, ExecuteReadWriteRunsWrittenCode) {
  unsigned char* p = static_cast<unsigned char*>(
      VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(p, nullptr);
  const unsigned char code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3};  // mov eax, 42; ret
  memcpy(p, code, sizeof code);
  EXPECT_EQ(reinterpret_cast<int (*)()>(p)(), 42);
  VirtualFree(p, 0, MEM_RELEASE);
}

TEST(VirtualMemory, ProtectReportsOldProtectionAndEnforcesNew) {
  char* p = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  DWORD old = 0;
  ASSERT_NE(VirtualProtect(p, 8192, PAGE_READONLY, &old), FALSE);
  EXPECT_EQ(old, DWORD(PAGE_READWRITE));
  // Touches the second page to show that the new protection covers the whole range.
  EXPECT_TRUE(KilledBy(TouchInChild(p + 4096, true), SIGSEGV));
  EXPECT_TRUE(ExitedWith(TouchInChild(p + 4096, false), 0));
  // One byte is enough to change the first page, and old reports what that page had before.
  ASSERT_NE(VirtualProtect(p, 1, PAGE_EXECUTE_READWRITE, &old), FALSE);
  EXPECT_EQ(old, DWORD(PAGE_READONLY));
  // The place for the old protection is required; without it the call fails.
  EXPECT_FALSE(VirtualProtect(p, 1, PAGE_READWRITE, nullptr));
  VirtualFree(p, 0, MEM_RELEASE);
}

TEST(VirtualMemory, GuardPageIsOneShotAndReArmable) {
  char* p = static_cast<char*>(VirtualAlloc(nullptr, 8192, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  p[4096] = 9;
  DWORD old = 0;
  // The 16 bytes stand for the whole page, so p + 4100 is guarded too.
  ASSERT_NE(VirtualProtect(p + 4096, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  EXPECT_EQ(old, DWORD(PAGE_READWRITE));
  ASSERT_NE(VirtualProtect(p + 4096, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  // Arming an armed page is allowed, and the old value then carries the guard bit.
  EXPECT_EQ(old, DWORD(PAGE_READWRITE | PAGE_GUARD));
  EXPECT_FALSE(Win32ConsumeGuardPage(p + 100)) << "the page below is no guard";
  // No handler consumes the guard in this child, so the touch is fatal.
  EXPECT_TRUE(KilledBy(TouchInChild(p + 4100, false), SIGSEGV));

  // A real fault on the guard page, handled the way the fault dispatcher
  // does: consume the guard, then the retried access goes through.
  Child child = StartChild([p] {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_flags = SA_SIGINFO;
    sa.sa_sigaction = [](int, siginfo_t* info, void*) {
      // Returning from the handler retries the faulting instruction, so a fault that is no guard
      // has to end the child here or it would repeat forever.
      if (!Win32ConsumeGuardPage(info->si_addr)) _exit(3);
    };
    sigaction(SIGSEGV, &sa, nullptr);
    volatile char* q = p + 4100;
    // This read takes the fault; the handler disarms the page and the retried read finds the 9
    // stored before arming. The write after it no longer faults.
    if (p[4096] != 9) return 4;
    *q = 5;
    return Win32ConsumeGuardPage(p + 4100) ? 5 : 0;  // one shot
  });
  EXPECT_TRUE(ExitedWith(FinishChild(child), 0));

  // The child used up its own copy of the guard; the parent's is still armed, for one more use.
  EXPECT_TRUE(Win32ConsumeGuardPage(p + 4100));
  EXPECT_FALSE(Win32ConsumeGuardPage(p + 4100));
  EXPECT_EQ(p[4096], 9);
  ASSERT_NE(VirtualProtect(p + 4096, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  // Once consumed, the page reports plain PAGE_READWRITE again, without the guard bit.
  EXPECT_EQ(old, DWORD(PAGE_READWRITE));
  EXPECT_TRUE(Win32ConsumeGuardPage(p + 4096));
  VirtualFree(p, 0, MEM_RELEASE);
}

// The guard table holds a bounded number of guard pages: asking for more
// fails cleanly, releasing memory frees its entries, and a guard stays
// found when guards set before it go.
TEST(VirtualMemory, GuardTableFillsReleasesAndKeepsLaterGuards) {
  // Has to exceed the capacity of the guard table, or the fill loop below would never be refused.
  const int pages = 1100;
  char* p = static_cast<char*>(VirtualAlloc(nullptr, pages * 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  char* later = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(later, nullptr);
  DWORD old = 0;
  // Guards on ten pages, then one more elsewhere: releasing the ten leaves
  // the last one known.
  ASSERT_NE(VirtualProtect(p, 10 * 4096, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  ASSERT_NE(VirtualProtect(later, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  // Decommitting drops the ten guards. The entry for later was added after them and must still be
  // found, even with free entries ahead of it.
  ASSERT_NE(VirtualFree(p, 10 * 4096, MEM_DECOMMIT), FALSE);
  EXPECT_FALSE(Win32ConsumeGuardPage(p));
  EXPECT_TRUE(Win32ConsumeGuardPage(later));
  // The pages must be committed again before they can be guarded below.
  ASSERT_NE(VirtualAlloc(p, 10 * 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  // Armed before the table is filled, so that releasing p later is tested against an older entry.
  ASSERT_NE(VirtualProtect(later, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  ASSERT_NE(VirtualProtect(p, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  // set counts the guards on p, the first of which is already there. The loop stops at the first
  // refusal, so pages 0 to set - 1 are guarded.
  int set = 1;
  while (set < pages && VirtualProtect(p + set * 4096, 16, PAGE_READWRITE | PAGE_GUARD, &old)) set++;
  EXPECT_LT(set, pages) << "the table is bounded";
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  // Frees one entry in the full table, which the next call needs to succeed.
  EXPECT_TRUE(Win32ConsumeGuardPage(p + (set - 1) * 4096));
  EXPECT_TRUE(VirtualProtect(p + (set - 1) * 4096, 16, PAGE_READWRITE | PAGE_GUARD, &old)) << "a freed entry is used again";
  VirtualFree(p, 0, MEM_RELEASE);
  EXPECT_TRUE(Win32ConsumeGuardPage(later)) << "the guard set before the others is still known";
  EXPECT_FALSE(Win32ConsumeGuardPage(later));
  // Arming once more works after the table has been full, and the old protection shows no leftover
  // guard.
  ASSERT_NE(VirtualProtect(later, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  EXPECT_EQ(old, DWORD(PAGE_READWRITE));
  EXPECT_TRUE(Win32ConsumeGuardPage(later));
  VirtualFree(later, 0, MEM_RELEASE);
}

TEST(VirtualMemory, GuardPageOnMemoryNotFromVirtualAlloc) {
  // Thread stacks are the host's; the stack overflow check guards them.
  char* p = static_cast<char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  DWORD old = 0;
  ASSERT_NE(VirtualProtect(p + 4096, 16, PAGE_READWRITE | PAGE_GUARD, &old), FALSE);
  EXPECT_EQ(old, DWORD(PAGE_READWRITE));
  EXPECT_TRUE(KilledBy(TouchInChild(p + 4096, false), SIGSEGV));
  // Any address in the page will do: 5000 lies in the page from 4096 to 8191.
  EXPECT_TRUE(Win32ConsumeGuardPage(p + 5000));
  p[5000] = 1;
  munmap(p, 8192);
  EXPECT_FALSE(VirtualProtect(p, 16, PAGE_READWRITE, &old)) << "nothing mapped there";
}

TEST(VirtualMemory, LowAddressesAreReservedWithNoAccess) {
  unsigned long minimum = 4096;
  // Without a readable setting the one-page default stands. Page zero is left out in any case,
  // since smaller values are raised to 4096.
  if (FILE* f = fopen("/proc/sys/vm/mmap_min_addr", "r")) {
    if (fscanf(f, "%lu", &minimum) != 1) minimum = 4096;
    fclose(f);
  }
  if (minimum < 4096) minimum = 4096;
  if (minimum >= 0x20000) GTEST_SKIP() << "the kernel maps nothing below 0x20000 anyway";
  // Rounds up to a page boundary, for example 5000 to 8192, since a fixed mapping needs a
  // page-aligned address.
  for (uintptr_t a = (minimum + 4095) & ~4095ul; a < 0x20000; a += 4096) {
    EXPECT_EQ(VirtualAlloc(reinterpret_cast<void*>(a), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), nullptr)
        << std::hex << a;
    // MAP_FIXED_NOREPLACE fails on an occupied address, so MAP_FAILED shows that the range is
    // taken. Plain MAP_FIXED would replace the reservation and succeed.
    void* q = mmap(reinterpret_cast<void*>(a), 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    EXPECT_EQ(q, MAP_FAILED) << std::hex << a << " is free for anyone to map";
    if (q != MAP_FAILED) munmap(q, 4096);
  }
  // The last four bytes below 0x20000: reserved, but not readable.
  EXPECT_TRUE(KilledBy(TouchInChild(reinterpret_cast<char*>(0x1FFFC), false), SIGSEGV));
}
