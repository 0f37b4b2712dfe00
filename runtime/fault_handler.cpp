#include "runtime/fault_handler.h"

#include <cstring>

#include "runtime/compiled_code_info.h"
#include "runtime/compiled_frames.h"
#include "runtime/global_alloc.h"
#include "runtime/output.h"
#include "runtime/startup.h"

int stackOverflowSeen = 0;
int stackPanicPrinted = 0;

namespace {

constexpr DWORD kCodeAccessViolation = EXCEPTION_ACCESS_VIOLATION;
constexpr DWORD kCodeDivideByZero = EXCEPTION_INT_DIVIDE_BY_ZERO;
constexpr DWORD kCodeIntOverflow = EXCEPTION_INT_OVERFLOW;
constexpr DWORD kCodeStackOverflow = EXCEPTION_STACK_OVERFLOW;
constexpr uint32_t kIntMinValue = 0x80000000u;
constexpr uint32_t kStubRecordSize = 8;  // entry stubs start on 8-byte boundaries
constexpr uint32_t kStubSearchLimit = 64;

const char kStringEquals[] = "java/lang/String.equals (Ljava/lang/Object;)Z";

// The general registers by their encoding number in ModRM and SIB bytes.
constexpr DWORD CONTEXT::*kRegisterByNumber[8] = {&CONTEXT::Eax, &CONTEXT::Ecx, &CONTEXT::Edx,
                                                  &CONTEXT::Ebx, &CONTEXT::Esp, &CONTEXT::Ebp,
                                                  &CONTEXT::Esi, &CONTEXT::Edi};

uint32_t ReadU32(const uint8_t* p) {
  uint32_t value;
  memcpy(&value, p, 4);
  return value;
}

// One CompactInt: 0..252 itself; 253 b: -b; 254: signed 16 bits; 255: 32 bits.
int32_t ReadCompact(const uint8_t*& p) {
  uint8_t first = *p++;
  if (first <= 252) return first;
  if (first == 253) return -static_cast<int32_t>(*p++);
  if (first == 254) {
    int16_t value = static_cast<int16_t>(p[0] | (p[1] << 8));
    p += 2;
    return value;
  }
  int32_t value = static_cast<int32_t>(ReadU32(p));
  p += 4;
  return value;
}

// The quotient overflow of IDIV r/m32: 0x80000000 / -1, whatever register
// or memory operand holds the divisor. On success *length is the
// instruction's length.
bool IsIdivOverflow(const CONTEXT* context, const uint8_t* pc, uint32_t* length) {
  if (pc[0] != 0xF7) return false;
  uint8_t modrm = pc[1];
  uint32_t mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
  if (reg != 7) return false;  // /7 is IDIV; /6 DIV cannot overflow this way
  uint32_t divisor;
  if (mod == 3) {
    divisor = context->*kRegisterByNumber[rm];
    *length = 2;
  } else {
    uint32_t size = 2, address = 0;
    if (rm == 4) {
      uint8_t sib = pc[2];
      uint32_t scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
      size = 3;
      if (index != 4) address += context->*kRegisterByNumber[index] << scale;
      if (base == 5 && mod == 0) {
        address += ReadU32(pc + size);
        size += 4;
      } else {
        address += context->*kRegisterByNumber[base];
      }
    } else if (rm == 5 && mod == 0) {
      address = ReadU32(pc + 2);
      size += 4;
    } else {
      address = context->*kRegisterByNumber[rm];
    }
    if (mod == 1) {
      address += static_cast<uint32_t>(static_cast<int8_t>(pc[size]));
      size += 1;
    } else if (mod == 2) {
      address += ReadU32(pc + size);
      size += 4;
    }
    // The processor read this operand before it raised the fault.
    divisor = ReadU32(reinterpret_cast<const uint8_t*>(address));
    *length = size;
  }
  return divisor == 0xFFFFFFFFu && context->Eax == kIntMinValue;
}

// MOV ECX,[ESP+d32] or MOV [ESP+d32],EBP with a negative d32: the stack
// probe of a large frame's prologue.
bool IsStackProbe(const uint8_t* pc) {
  bool form = (pc[0] == 0x8B && pc[1] == 0x8C && pc[2] == 0x24) ||
              (pc[0] == 0x89 && pc[1] == 0xAC && pc[2] == 0x24);
  return form && static_cast<int32_t>(ReadU32(pc + 3)) < 0;
}

[[noreturn]] void StackPanic(uint32_t pc) {
  stackPanicPrinted = 1;
  JitPrintf("ZuviZAZ Panic: Unhandled stack overflow in native code...cannot recover.  Addr: %lx\n",
            static_cast<unsigned long>(pc));
  ExitProcess(1);
}

HANDLE ThreadHandleOf(VmThreadEnv* ee) {
  auto* block = static_cast<uint8_t*>(ee->sysThread);
  if (!block) return nullptr;
  HANDLE handle;
  memcpy(&handle, block + kSysThreadHandleOffset, sizeof handle);
  return handle;
}

// The start of the entry stub holding pc: stubs begin on 8-byte boundaries
// with MOV ECX (B9), PUSH EAX (50) or a MOV (8B), any of them possibly
// behind a 4-byte store of ECX (89 ...).
const uint8_t* EntryStubStart(const uint8_t* pc) {
  auto at = reinterpret_cast<uintptr_t>(pc) & ~static_cast<uintptr_t>(kStubRecordSize - 1);
  for (uint32_t back = 0; back <= kStubSearchLimit; back += kStubRecordSize) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(at - back);
    uint8_t b = p[0];
    if (b == 0xB9 || b == 0x50 || b == 0x8B) return p;
    if (b == 0x89 && (p[4] == 0xB9 || p[4] == 0x50 || p[4] == 0x8B)) return p;
  }
  return nullptr;
}

}  // namespace

JitSehRecord* FindJitSEHRecord() {
  EXCEPTION_REGISTRATION_RECORD* r = Win32GetExceptionList();
  for (; r && r != EXCEPTION_CHAIN_END; r = r->Next)
    if (r->Handler == &JitTrapHandler) return reinterpret_cast<JitSehRecord*>(r);
  return nullptr;
}

uint32_t PCStackDepth(const uint8_t* pc, const JitInfo* info) {
  if (!info || !info->stackDepthMap) return 0;
  const uint8_t* map = info->stackDepthMap;
  uint32_t offset = static_cast<uint32_t>(pc - info->codeStart);
  int32_t depth = info->frameSize / 4 - 1;
  uint32_t position = 0;
  for (;;) {
    int32_t delta = ReadCompact(map);
    position = delta == -1 ? 0xFFFFFFFFu : position + static_cast<uint32_t>(delta);
    if (offset <= position) break;
    depth = ReadCompact(map);
  }
  if (offset == position) depth = ReadCompact(map);
  return static_cast<uint32_t>(depth * 4);
}

StubRangeRecord* StubStackAdjust(uint32_t pc, uint32_t* sp) {
  StubRangeRecord* record = FindStubRange(pc);
  if (!record) return nullptr;
  *sp += 4 + 4 * static_cast<uint32_t>(StubMapDepth(record->map, pc - record->start));
  return record;
}

extern "C" EXCEPTION_DISPOSITION JitTrapHandler(EXCEPTION_RECORD* exception, void*, CONTEXT* context,
                                                void*) {
  auto* pc = reinterpret_cast<uint8_t*>(context->Eip);
  DWORD code = exception->ExceptionCode;
  CodeBlockDescriptor* block = IsCompiledCode(pc) ? FindCodeBlock(pc) : nullptr;
  if (!block || !block->owner) {
    if (code != kCodeStackOverflow) return ExceptionContinueSearch;
    // Native code ran out of stack: nothing can be unwound safely.
    stackOverflowSeen = 1;
    if (!stackPanicPrinted) StackPanic(context->Eip);
    return ExceptionContinueSearch;
  }
  JitSehRecord* record = FindJitSEHRecord();
  if (!record) return ExceptionContinueSearch;
  VmMethod* owner = block->owner;
  void (*target)() = nullptr;
  bool overflow = false;
  uint32_t length = 0;

  if (code == kCodeAccessViolation) {
    if (TestCCIFlag(owner, kCciPrecompiledPrimary) && MatchMethodSpec(owner, kStringEquals)) {
      // The String.equals template reads its argument without a test: a
      // fault there answers false through the method's exit.
      JitInfo* newest = GetCompiledCodeInfo(owner)->jitInfos;
      if (!newest) return ExceptionContinueSearch;
      context->Eip = reinterpret_cast<DWORD>(newest->exitCode);
      return ExceptionContinueExecution;
    }
    if (stackOverflowSeen && IsStackProbe(pc)) overflow = true;
    else target = FaultThrowNullPointer;
  } else if (code == kCodeDivideByZero || code == kCodeIntOverflow) {
    // Windows 9x reports the quotient overflow as a divide error.
    bool mayOverflow = code == kCodeIntOverflow || isWin9x;
    if (mayOverflow && IsIdivOverflow(context, pc, &length)) {
      pc += length;
      context->Eax = kIntMinValue;  // Java's quotient
      context->Edx = 0;             // and remainder
      target = FaultResume;
    } else {
      target = FaultThrowDivideByZero;
    }
  } else if (code == kCodeStackOverflow) {
    stackOverflowSeen = 1;
    overflow = true;
  } else {
    return ExceptionContinueSearch;
  }

  if (overflow) {
    JitInfo* info = block->jitInfo;
    if (!info) return ExceptionContinueSearch;
    record->guardPage = reinterpret_cast<uint8_t*>(context->Esp);
    target = FaultThrowStackOverflow;
    // Drop the faulting frame: the error is raised at the caller's call.
    context->Esp += info->frameSize - PCStackDepth(pc, info);
    pc = reinterpret_cast<uint8_t*>(*reinterpret_cast<uint32_t*>(context->Esp - 4));
  }
  context->Eip = reinterpret_cast<DWORD>(target);
  record->faultReturn = pc + 5;
  record->lastJavaSp = nullptr;
  return ExceptionContinueExecution;
}

uint8_t* FindThreadCompiledPC(JitSehRecord* record, VmThreadEnv* ee, uint32_t* sp) {
  HANDLE thread = ThreadHandleOf(ee);
  CONTEXT context;
  memset(&context, 0, sizeof context);
  context.ContextFlags = CONTEXT_FULL;
  if (!thread || !GetThreadContext(thread, &context)) return nullptr;
  uint8_t* pc = reinterpret_cast<uint8_t*>(context.Eip);
  *sp = context.Esp;

  // Out of the run-time routines (and VM code called from them) back to the
  // compiled call; a bound keeps a damaged stack from looping.
  for (int hops = 0; hops < 64; hops++) {
    uint32_t* last = record->lastJavaSp;
    if (last && *sp < reinterpret_cast<uint32_t>(last)) {
      *sp = reinterpret_cast<uint32_t>(last);
      pc = reinterpret_cast<uint8_t*>(last[-1]) - 5;
      if (IsCompiledCode(pc)) return pc;
      record->lastJavaSp = nullptr;  // stale
      return nullptr;
    }
    if (!StubStackAdjust(reinterpret_cast<uint32_t>(pc), sp)) break;
    pc = reinterpret_cast<uint8_t*>(*reinterpret_cast<uint32_t*>(*sp - 4)) - 5;
  }

  for (int hops = 0; hops < 8 && IsCompiledCode(pc); hops++) {
    CodeBlockDescriptor* block = FindCodeBlock(pc);
    if (!block) return nullptr;
    if (!block->owner) {
      // An entry stub: its caller's call is the position.
      const uint8_t* start = EntryStubStart(pc);
      if (!start) return nullptr;
      uint32_t into = static_cast<uint32_t>(pc - start);
      if (*start == 0x50 && into >= 1 && into <= 16) *sp += 4;  // its pushed EAX
      pc = reinterpret_cast<uint8_t*>(*reinterpret_cast<uint32_t*>(*sp)) - 5;
      *sp += 4;
      continue;
    }
    if (TestCCIFlag(block->owner, kCciPrecompiledPrimary | kCciPrecompiledSecondary)) return nullptr;
    *sp -= PCStackDepth(pc, block->jitInfo);
    return pc;
  }
  // Inside the routines that call into compiled code or dispatch its
  // exceptions the position cannot be read from the registers.
  *sp = 0;
  return nullptr;
}

// Its own handle is the pseudo-handle; the count comes back when another
// thread resumes it.
extern "C" void SuspendSelf() {
  if (SuspendThread(GetCurrentThread()) == static_cast<DWORD>(-1)) (void)GetLastError();
}
