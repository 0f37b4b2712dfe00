// The C side of the invocation stubs and of exception dispatch: the records
// the stubs share with C++ (the compile-stub argument block, a body's
// exception ranges), the handlers the compile-on-call stubs call, and the
// lookups from a code address to its body. The stubs themselves are in
// invoke_stubs.S; their register conventions are described there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/global_alloc.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"
#include "win32.h"

// The argument block a compile stub builds on its stack and hands to its
// handler by address.
struct CompileStubBlock {
  VmThreadEnv* ee;          // +0x00
  uint32_t variant;         // +0x04 0 primary entry, 1 secondary
  VmStackChunk* savedChunk;  // +0x08 the current frame's chunk before the interpreted call
  uint32_t* operands;       // +0x0c the operand area given to the call, then its result
  uint32_t result[2];       // +0x10 the result words
  VmMethod* method;         // +0x18
  uint32_t regArgMap;       // +0x1c the stub keeps the map here for its result loader
  uint32_t unused20;
  uint32_t* args;           // +0x24 argument word 1 on the caller's stack
};
static_assert(sizeof(CompileStubBlock) == 0x28, "CompileStubBlock size");
static_assert(offsetof(CompileStubBlock, savedChunk) == 0x08, "CompileStubBlock.savedChunk");
static_assert(offsetof(CompileStubBlock, operands) == 0x0c, "CompileStubBlock.operands");
static_assert(offsetof(CompileStubBlock, result) == 0x10, "CompileStubBlock.result");
static_assert(offsetof(CompileStubBlock, method) == 0x18, "CompileStubBlock.method");
static_assert(offsetof(CompileStubBlock, regArgMap) == 0x1c, "CompileStubBlock.regArgMap");
static_assert(offsetof(CompileStubBlock, args) == 0x24, "CompileStubBlock.args");

// Results of the compile-stub handlers besides an entry address.
constexpr intptr_t kStubCallDone = -1;    // the VM ran the call; the result is in the block
constexpr intptr_t kStubCallRaised = 0;   // an exception is pending

// One exception range of a code body, as JitInfo.handlers lists them.
struct DispatchRange {
  DispatchRange* next;         // +0x00 in list order
  uint8_t* start;              // +0x04
  uint8_t* end;                // +0x08 exclusive
  uint8_t* handler;            // +0x0c
  VmClass* catchClass;         // +0x10 0 catches everything
  uint32_t extra;              // +0x14
  DispatchRange* alternative;  // +0x18 next range to try for the same position
};
static_assert(sizeof(DispatchRange) == 28, "DispatchRange size");
static_assert(offsetof(DispatchRange, handler) == 0x0c, "DispatchRange.handler");
static_assert(offsetof(DispatchRange, catchClass) == 0x10, "DispatchRange.catchClass");
static_assert(offsetof(DispatchRange, alternative) == 0x18, "DispatchRange.alternative");

// The registers exception dispatch saves, in the order the stubs push
// them, and above them the position word.
enum DispatchSlot : uint32_t {
  kSlotEax, kSlotEbx, kSlotEsi, kSlotEdi, kSlotEcx, kSlotEdx, kSlotPosition,
};

extern "C" {
// Entries of the stubs (called only by the conventions of invoke_stubs.S).
void ContinueUnwind();
void ReturnExceptionToVM();
// Labels inside the stubs that a thread walking another thread's stack
// needs to place it: the boundary frame is marked from
// InvokeCompiledMethodMarked until InvokeCompiledMethodStored; everything
// from ExceptionDispatchBegin to ExceptionDispatchEnd is dispatch code
// (ContinueUnwind, ThrowPending, DispatchException, ReturnExceptionToVM),
// which stops only at its suspension points. The compile stubs end their
// entry path with CompileStubTargetReturn-style sequences described in
// invoke_stubs.S.
void InvokeCompiledMethodMarked();
void InvokeCompiledMethodStored();
void ExceptionDispatchBegin();
void ExceptionDispatchEnd();

// The trap handler every JitSehRecord names.
EXCEPTION_DISPOSITION JitTrapHandler(EXCEPTION_RECORD* exception, void* registration,
                                     CONTEXT* context, void* dispatcher);

// Handlers of the compile-on-call stubs: an entry address to continue in,
// kStubCallDone or kStubCallRaised.
intptr_t CompileStubHandler(CompileStubBlock* block);
intptr_t NativeCompileStubHandler(CompileStubBlock* block);
}

// Copies the call's argument words into the current frame's operand area
// for an interpreted call; 0 when the Java stack has no room (a native
// method's stack is grown first).
int PushInterpreterFrame(CompileStubBlock* block);
// True unless the primary entry is still a compile stub or the method is
// abstract.
int HasCompiledPrimaryEntry(const VmMethod* method);

// The body, and its owner, of an address in Global Code; null for any other
// address. Large blocks are found through their region, so bodies of any
// size are answered.
JitInfo* CodeAddrToJitInfo(const void* address);
VmMethod* CodeAddrToMethod(const void* address);

// The first range covering position whose chain of alternatives holds a
// handler for the exception's class; null when none does.
DispatchRange* FindHandlerRange(const JitInfo* body, const uint8_t* position, VmObject* exception);

// Re-arms the stack guard page noted at a stack overflow once the stack
// pointer sp is far enough above it.
void RearmStackGuard(JitSehRecord* record, uint32_t sp);
