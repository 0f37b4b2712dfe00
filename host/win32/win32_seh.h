// Structured exception handling, thread blocks, thread suspension and
// processor detection. Included by win32.h.
//
// Every thread that runs system code has a thread block reached through the
// FS segment, laid out as Win32's: FS:[0] heads the thread's chain of
// registration records (0xFFFFFFFF when empty), FS:[4] and FS:[8] are the
// stack's base (top) and limit, FS:[0x18] the block's own address. Compiled
// code and the hand-written routines push their records straight through
// FS:[0].
//
// Hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP) are taken on a
// per-thread alternate signal stack and offered to the records of the
// faulting thread's chain, newest first, with Win32's exception codes. A
// handler that answers ExceptionContinueExecution resumes the thread with
// the CONTEXT it was given, edited or not (control and integer registers are
// written back; segment and floating-point parts are for reading only).
// When every handler asks to continue the search, the code and address go to
// stderr and the process ends by the signal's default action. A thread
// without a block, or with an empty chain, gets the disposition that was in
// place before this layer installed its handlers.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Exception codes -----------------------------------------------------------
#define EXCEPTION_GUARD_PAGE 0x80000001UL
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002UL
#define EXCEPTION_BREAKPOINT 0x80000003UL
#define EXCEPTION_SINGLE_STEP 0x80000004UL
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005UL
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006UL
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001DUL
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008CUL
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008DUL
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008EUL
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008FUL
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090UL
#define EXCEPTION_FLT_OVERFLOW 0xC0000091UL
#define EXCEPTION_FLT_STACK_CHECK 0xC0000092UL
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093UL
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094UL
#define EXCEPTION_INT_OVERFLOW 0xC0000095UL
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096UL
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDUL

#define EXCEPTION_NONCONTINUABLE 0x1
#define EXCEPTION_MAXIMUM_PARAMETERS 15

// ExceptionInformation[0] of an access violation, guard-page or in-page fault.
#define EXCEPTION_READ_FAULT 0
#define EXCEPTION_WRITE_FAULT 1
#define EXCEPTION_EXECUTE_FAULT 8

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;
  void* ExceptionAddress;
  DWORD NumberParameters;
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;
static_assert(sizeof(EXCEPTION_RECORD) == 80, "EXCEPTION_RECORD layout");
static_assert(offsetof(EXCEPTION_RECORD, ExceptionAddress) == 12, "EXCEPTION_RECORD layout");
static_assert(offsetof(EXCEPTION_RECORD, ExceptionInformation) == 20, "EXCEPTION_RECORD layout");

// ---- Register context (i386) --------------------------------------------------------
#define CONTEXT_i386 0x00010000UL
#define CONTEXT_CONTROL (CONTEXT_i386 | 0x01UL)  // Ebp, Eip, SegCs, EFlags, Esp, SegSs
#define CONTEXT_INTEGER (CONTEXT_i386 | 0x02UL)  // Edi, Esi, Ebx, Edx, Ecx, Eax
#define CONTEXT_SEGMENTS (CONTEXT_i386 | 0x04UL)
#define CONTEXT_FLOATING_POINT (CONTEXT_i386 | 0x08UL)
#define CONTEXT_DEBUG_REGISTERS (CONTEXT_i386 | 0x10UL)
#define CONTEXT_EXTENDED_REGISTERS (CONTEXT_i386 | 0x20UL)
#define CONTEXT_FULL (CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS)
#define CONTEXT_ALL                                                                    \
  (CONTEXT_FULL | CONTEXT_FLOATING_POINT | CONTEXT_DEBUG_REGISTERS | \
   CONTEXT_EXTENDED_REGISTERS)

#define SIZE_OF_80387_REGISTERS 80
#define MAXIMUM_SUPPORTED_EXTENSION 512

// The x87 state in FNSAVE form.
struct FLOATING_SAVE_AREA {
  DWORD ControlWord;
  DWORD StatusWord;
  DWORD TagWord;
  DWORD ErrorOffset;
  DWORD ErrorSelector;
  DWORD DataOffset;
  DWORD DataSelector;
  BYTE RegisterArea[SIZE_OF_80387_REGISTERS];
  DWORD Cr0NpxState;
};
static_assert(sizeof(FLOATING_SAVE_AREA) == 112, "FLOATING_SAVE_AREA layout");

struct CONTEXT {
  DWORD ContextFlags;
  DWORD Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  FLOATING_SAVE_AREA FloatSave;
  DWORD SegGs, SegFs, SegEs, SegDs;
  DWORD Edi, Esi, Ebx, Edx, Ecx, Eax;
  DWORD Ebp, Eip, SegCs, EFlags, Esp, SegSs;
  BYTE ExtendedRegisters[MAXIMUM_SUPPORTED_EXTENSION];  // FXSAVE image
};
typedef CONTEXT* PCONTEXT;
typedef CONTEXT* LPCONTEXT;
static_assert(sizeof(CONTEXT) == 0x2CC, "CONTEXT layout");
static_assert(offsetof(CONTEXT, FloatSave) == 0x1C, "CONTEXT layout");
static_assert(offsetof(CONTEXT, SegGs) == 0x8C, "CONTEXT layout");
static_assert(offsetof(CONTEXT, Edi) == 0x9C, "CONTEXT layout");
static_assert(offsetof(CONTEXT, Eax) == 0xB0, "CONTEXT layout");
static_assert(offsetof(CONTEXT, Eip) == 0xB8, "CONTEXT layout");
static_assert(offsetof(CONTEXT, Esp) == 0xC4, "CONTEXT layout");
static_assert(offsetof(CONTEXT, ExtendedRegisters) == 0xCC, "CONTEXT layout");

// ---- Registration records and the thread block -------------------------------------
enum EXCEPTION_DISPOSITION {
  ExceptionContinueExecution = 0,
  ExceptionContinueSearch = 1,
  ExceptionNestedException = 2,
  ExceptionCollidedUnwind = 3,
};

struct EXCEPTION_REGISTRATION_RECORD;
// cdecl: (record, the registration itself, context, dispatcher context).
typedef EXCEPTION_DISPOSITION (*PEXCEPTION_ROUTINE)(EXCEPTION_RECORD* record,
                                                    void* establisherFrame, CONTEXT* context,
                                                    void* dispatcherContext);

struct EXCEPTION_REGISTRATION_RECORD {
  EXCEPTION_REGISTRATION_RECORD* Next;
  PEXCEPTION_ROUTINE Handler;
};
static_assert(sizeof(EXCEPTION_REGISTRATION_RECORD) == 8, "registration record layout");

// The end of a chain.
#define EXCEPTION_CHAIN_END ((EXCEPTION_REGISTRATION_RECORD*)(intptr_t)-1)

struct NT_TIB {
  EXCEPTION_REGISTRATION_RECORD* ExceptionList;  // FS:[0]
  void* StackBase;                               // FS:[4], one past the top
  void* StackLimit;                              // FS:[8], lowest usable address
  void* SubSystemTib;
  void* FiberData;
  void* ArbitraryUserPointer;
  NT_TIB* Self;  // FS:[0x18]
};
static_assert(sizeof(NT_TIB) == 0x1C, "NT_TIB layout");
static_assert(offsetof(NT_TIB, StackLimit) == 8, "NT_TIB layout");
static_assert(offsetof(NT_TIB, Self) == 0x18, "NT_TIB layout");

// Gives the calling thread its thread block, its alternate signal stack and
// its stack guard (a PAGE_GUARD page 64 KB above the stack's lowest address,
// so that a handler and the code it resumes have room to run below it).
// Idempotent. The VM calls it for every Java thread it creates; the main
// thread is attached when the library loads. A thread that ends attached is
// detached on its way out. FALSE when the host refuses a segment.
BOOL Win32AttachThread(void);
// Undoes Win32AttachThread: FS becomes 0, the guard goes, the block and the
// alternate stack are freed. Handles to the thread stay valid but can no
// longer suspend it. Nothing happens for a thread that is not attached.
void Win32DetachThread(void);
// The calling thread's block, or null when it has none.
NT_TIB* Win32CurrentThreadBlock(void);

// FS:[0] of the calling thread, which must be attached.
inline EXCEPTION_REGISTRATION_RECORD* Win32GetExceptionList() {
  EXCEPTION_REGISTRATION_RECORD* head;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}
inline void Win32SetExceptionList(EXCEPTION_REGISTRATION_RECORD* head) {
  __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// ---- The guard for C++ code -----------------------------------------------------------
// Win32TryGuarded runs body so that a hardware fault inside it whose code
// lies in [low, high] reaches the guard: the frames between the fault and
// the guard are unwound as by a C++ throw (destructors run, scoped locks are
// released) and the code comes back; 0 when body returns normally.
//
// The guard is a registration record on FS:[0] like any other, so handlers
// pushed after it (inside body) are asked first, and a fault it does not
// accept goes on to the handlers beneath it. C++ exceptions of body pass
// through untouched. How it works: the record's handler turns the faulting
// context into a call, from the faulting instruction, of a routine that
// throws Win32HardwareException; the unwinder then leaves the faulting
// frame as if the instruction had been a call. That needs unwind tables at
// every instruction of the C++ code in between, which the build gives.
struct Win32HardwareException {
  DWORD code;
  void* address;
  EXCEPTION_RECORD record;
};

// The record behind a guard. Lives in the frame of Win32TryGuarded.
struct Win32SehGuard {
  EXCEPTION_REGISTRATION_RECORD registration;  // must come first
  DWORD low, high;
};
// Pushes the guard on the calling thread's chain (attaching the thread when
// needed) and pops it with everything pushed after it.
void Win32PushGuard(Win32SehGuard* guard, DWORD low, DWORD high);
void Win32PopGuard(Win32SehGuard* guard);

struct Win32GuardScope {
  Win32SehGuard guard;
  Win32GuardScope(DWORD low, DWORD high) { Win32PushGuard(&guard, low, high); }
  ~Win32GuardScope() { Win32PopGuard(&guard); }
  Win32GuardScope(const Win32GuardScope&) = delete;
  Win32GuardScope& operator=(const Win32GuardScope&) = delete;
};

template <class F>
DWORD Win32TryGuarded(F&& body, EXCEPTION_RECORD* outRecord = nullptr, DWORD low = 0,
                      DWORD high = 0xFFFFFFFFUL) {
  try {
    Win32GuardScope scope(low, high);
    body();
    return 0;
  } catch (const Win32HardwareException& fault) {
    if (outRecord != nullptr) *outRecord = fault.record;
    return fault.code;
  }
}

// ---- Threads and processes ---------------------------------------------------------
// Thread handles are Win32Objects of this kind; a process handle of the next.
enum : uint32_t {
  Win32KindThread = 0x100,
  Win32KindProcess = 0x101,
};

#define DUPLICATE_CLOSE_SOURCE 0x1
#define DUPLICATE_SAME_ACCESS 0x2
#define THREAD_ALL_ACCESS 0x1F03FFUL

HANDLE WINAPI GetCurrentProcess(void);  // the pseudo-handle (HANDLE)-1
HANDLE WINAPI GetCurrentThread(void);   // the pseudo-handle (HANDLE)-2
DWORD WINAPI GetCurrentThreadId(void);
DWORD WINAPI GetCurrentProcessId(void);
// Turns the pseudo-handles into real handles (for the thread, attaching it
// when needed) and copies real thread and process handles. Other kinds are
// refused with ERROR_INVALID_HANDLE.
BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                            HANDLE* targetHandle, DWORD desiredAccess, BOOL inheritHandle,
                            DWORD options);
// Synchronous: SuspendThread returns once the target has stopped, with the
// previous suspend count; suspending oneself blocks until a ResumeThread
// brings the count back to 0. (DWORD)-1 on failure.
DWORD WINAPI SuspendThread(HANDLE thread);
DWORD WINAPI ResumeThread(HANDLE thread);
// The registers where a suspended thread stopped (or the caller's own).
// Fails with ERROR_INVALID_PARAMETER for another thread that is not
// suspended.
BOOL WINAPI GetThreadContext(HANDLE thread, LPCONTEXT context);
// Where the words of a suspended thread's stacks are in use. A thread
// stopped while it dispatches a fault runs on its alternate signal stack:
// [altSp, altHigh) is that stack's part in use (holding the registers the
// fault interrupted), and stackSp is where the fault left the thread's own
// stack. Otherwise altSp and altHigh are 0 and stackSp is the stopped ESP.
// Fails with ERROR_INVALID_PARAMETER for a thread that is not suspended.
struct Win32SuspendedStack {
  uintptr_t stackSp;
  uintptr_t altSp, altHigh;
};
BOOL Win32GetSuspendedStack(HANDLE thread, Win32SuspendedStack* out);
// Safe to call from hand-written code: stdcall, preserves EBX, ESI, EDI and
// EBP, needs only a 4-byte aligned stack. Sleep(0) yields.
void WINAPI Sleep(DWORD milliseconds);
BOOL WINAPI SwitchToThread(void);
// Runs the atexit functions and ends the process, as Win32 runs the DLL
// detach routines. From inside a fault handler the streams are flushed and
// the process ends without them, since the faulting thread may hold any lock.
__attribute__((noreturn)) void WINAPI ExitProcess(UINT exitCode);

// The real-time signal that stops threads for SuspendThread.
int Win32SuspendSignal(void);

// ---- Processor detection ---------------------------------------------------------------
// CPUID leaf into regs (EAX, EBX, ECX, EDX), and whether a bit of EFLAGS can
// be toggled: AC (0x40000, absent on the 386) and ID (0x200000, absent
// without CPUID). AC is set for no longer than it takes to read it back,
// since the kernel enables alignment checking. Processor detection asks
// these, never the instruction itself, so the forcing below reaches it.
#define EFLAGS_AC 0x00040000UL
#define EFLAGS_ID 0x00200000UL
void Win32Cpuid(DWORD leaf, DWORD regs[4]);
bool Win32EflagsBitToggles(DWORD bit);

// For tests only: later queries answer as the processor described (leaf 0
// with the vendor name, leaf 1 with the family in EAX and the features in
// EDX, every other leaf zero), and GetSystemInfo reports processorCount
// when it is not 0. Null goes back to the real processor.
struct Win32ForcedProcessor {
  const char* vendor;  // 12 characters
  DWORD family;
  DWORD features;      // leaf-1 EDX
  int processorCount;  // 0 leaves the count alone
  bool noAcFlag;       // a 386: AC cannot be toggled
  bool noIdFlag;       // a 486 without CPUID: ID cannot be toggled
};
void Win32ForceProcessor(const Win32ForcedProcessor* forced);

// ---- The C runtime's x87 power routine ------------------------------------------------
// Called by compiled code with the base in ST1 and the exponent in ST0; pops
// both and leaves base ** exponent in ST0, as Java's Math.pow defines it.
// Preserves every general register and the x87 control word, and uses no
// x87 register of the caller's beyond the two operands.
extern "C" void _CIpow(void);
