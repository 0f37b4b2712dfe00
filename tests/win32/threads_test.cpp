#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "w2_fault_helpers.h"
#include "win32.h"

__asm__(
    ".text\n"
    // void w2_Spin(volatile int* stop, volatile int* counter): counts until
    // *stop, with a known value in ESI and the stop address in EDI.
    ".globl w2_Spin, w2_SpinLoop, w2_SpinEnd\n"
    "w2_Spin:\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 12(%esp), %edi\n"
    "  movl 16(%esp), %ecx\n"
    "  movl $0x5A5A1234, %esi\n"
    "w2_SpinLoop:\n"
    "  incl (%ecx)\n"
    "  cmpl $0, (%edi)\n"
    "  je w2_SpinLoop\n"
    "w2_SpinEnd:\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  ret\n"
    // int w2_SleepKeepsRegisters(void (WINAPI* sleep)(DWORD)): calls sleep(1)
    // on a stack misaligned for SSE, with known values in the registers the
    // ABI preserves; answers a bit per register that came back changed.
    ".globl w2_SleepKeepsRegisters\n"
    "w2_SleepKeepsRegisters:\n"
    "  pushl %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  movl 20(%esp), %eax\n"
    "  movl %esp, %ecx\n"
    "  andl $-16, %esp\n"
    "  subl $4, %esp\n"
    "  pushl %ecx\n"  // the entry stack, at 8 mod 16
    "  movl $0x11111111, %ebx\n"
    "  movl $0x22222222, %esi\n"
    "  movl $0x33333333, %edi\n"
    "  movl $0x44444444, %ebp\n"
    "  pushl $1\n"
    "  call *%eax\n"  // stdcall: pops its argument
    "  xorl %eax, %eax\n"
    "  cmpl $0x11111111, %ebx\n"
    "  je 1f\n"
    "  orl $1, %eax\n"
    "1: cmpl $0x22222222, %esi\n"
    "  je 2f\n"
    "  orl $2, %eax\n"
    "2: cmpl $0x33333333, %edi\n"
    "  je 3f\n"
    "  orl $4, %eax\n"
    "3: cmpl $0x44444444, %ebp\n"
    "  je 4f\n"
    "  orl $8, %eax\n"
    "4: popl %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");

extern "C" {
void w2_Spin(volatile int* stop, volatile int* counter);
extern char w2_SpinLoop[], w2_SpinEnd[];
int w2_SleepKeepsRegisters(void(WINAPI* sleep)(DWORD));
}

namespace {

const DWORD kFailed = static_cast<DWORD>(-1);

// A thread that attaches, hands out a real handle to itself and runs body.
struct Worker {
  std::atomic<HANDLE> handle{nullptr};
  std::atomic<uintptr_t> stackLow{0}, stackHigh{0};
  std::thread thread;

  template <class F>
  explicit Worker(F body) {
    thread = std::thread([this, body] {
      Win32AttachThread();
      HANDLE h;
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      stackLow = reinterpret_cast<uintptr_t>(Win32CurrentThreadBlock()->StackLimit);
      stackHigh = reinterpret_cast<uintptr_t>(Win32CurrentThreadBlock()->StackBase);
      handle = h;
      body();
    });
    while (handle.load() == nullptr) Sleep(1);
  }
};

}  // namespace

TEST(Threads, SuspendStopsASpinningThreadWhereItRuns) {
  volatile int stop = 0, counter = 0;
  Worker w([&] { w2_Spin(&stop, &counter); });
  HANDLE h = w.handle;
  while (counter == 0) Sleep(1);

  EXPECT_EQ(SuspendThread(h), 0u);
  EXPECT_EQ(SuspendThread(h), 1u);
  int frozen = counter;
  Sleep(30);
  EXPECT_EQ(counter, frozen);  // stopped before SuspendThread returned

  CONTEXT context;
  context.ContextFlags = CONTEXT_FULL;
  ASSERT_TRUE(GetThreadContext(h, &context));
  EXPECT_GE(context.Eip, reinterpret_cast<DWORD>(w2_SpinLoop));
  EXPECT_LT(context.Eip, reinterpret_cast<DWORD>(w2_SpinEnd));
  EXPECT_EQ(context.Esi, 0x5A5A1234u);
  EXPECT_EQ(context.Edi, reinterpret_cast<DWORD>(&stop));
  EXPECT_GE(context.Esp, w.stackLow.load());
  EXPECT_LT(context.Esp, w.stackHigh.load());

  EXPECT_EQ(ResumeThread(h), 2u);
  Sleep(20);
  EXPECT_EQ(counter, frozen);  // still suspended once
  EXPECT_EQ(ResumeThread(h), 1u);
  while (counter == frozen) Sleep(1);
  EXPECT_EQ(ResumeThread(h), 0u);  // not suspended: nothing to undo
  EXPECT_FALSE(GetThreadContext(h, &context));

  // Quick cycles: every suspension is complete when SuspendThread returns.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(SuspendThread(h), 0u) << i;
    ASSERT_TRUE(GetThreadContext(h, &context)) << i;
    ASSERT_EQ(context.Esi, 0x5A5A1234u) << i;
    ASSERT_EQ(ResumeThread(h), 1u) << i;
  }

  stop = 1;
  w.thread.join();
  // The thread is gone (and detached on its way out); its handle stays valid.
  EXPECT_EQ(SuspendThread(h), kFailed);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(Threads, SelfSuspensionBlocksUntilResumed) {
  std::atomic<int> phase{0};
  DWORD answer = 99;
  Worker w([&] {
    phase = 1;
    answer = SuspendThread(GetCurrentThread());
    phase = 2;
  });
  HANDLE h = w.handle;
  while (phase.load() == 0) Sleep(1);
  Sleep(50);
  EXPECT_EQ(phase.load(), 1);
  CONTEXT context;
  context.ContextFlags = CONTEXT_CONTROL;
  EXPECT_TRUE(GetThreadContext(h, &context));
  EXPECT_EQ(ResumeThread(h), 1u);
  w.thread.join();
  EXPECT_EQ(phase.load(), 2);
  EXPECT_EQ(answer, 0u);
  CloseHandle(h);
}

TEST(Threads, HandlesAndIdentities) {
  EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(intptr_t(-1)));
  EXPECT_EQ(GetCurrentThread(), reinterpret_cast<HANDLE>(intptr_t(-2)));
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(syscall(SYS_gettid)));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));

  HANDLE process = nullptr, thread = nullptr, copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(),
                              &process, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(static_cast<Win32Object*>(process)->kind, uint32_t(Win32KindProcess));
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(),
                              &thread, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(static_cast<Win32Object*>(thread)->kind, uint32_t(Win32KindThread));
  // A copy of a thread handle, closing the source: the copy still works.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  CONTEXT context;
  context.ContextFlags = CONTEXT_FULL;
  EXPECT_TRUE(GetThreadContext(copy, &context));  // the caller's own registers
  EXPECT_TRUE(CloseHandle(copy));
  EXPECT_TRUE(CloseHandle(process));

  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), nullptr, GetCurrentProcess(), &copy, 0,
                               FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SuspendThread(nullptr), kFailed);
}

TEST(Threads, SleepIsCallableFromMachineCode) {
  EXPECT_EQ(w2_SleepKeepsRegisters(Sleep), 0);
}

TEST(Threads, ExitProcessRunsExitHandlers) {
  std::string errors;
  int status = RunInChild(
      [] {
        atexit([] { write(2, "atexit ran", 10); });
        ExitProcess(3);
        return 0;
      },
      &errors);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_EQ(errors, "atexit ran");
}
