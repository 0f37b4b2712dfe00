// The C side of the invocation stubs and of exception dispatch.
#include "runtime/stubs/dispatch.h"

#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"
#include "runtime/signatures.h"

#define ZZ_STUB_GLUE extern "C" __attribute__((visibility("hidden")))

namespace {

JitSehRecord* CurrentRecord() { return reinterpret_cast<JitSehRecord*>(Win32GetExceptionList()); }

// The VM frame that entered compiled code: the one below the ee's current
// (empty) frame.
VmFrame* BoundaryFrame(VmThreadEnv* ee) { return ee->currentFrame->previous; }

// The method a context word names: word 0 of the inline record it points
// at; 0 for a call made by the VM.
VmMethod* ContextMethod(const uint32_t* contextWord) {
  uint32_t entry = contextWord ? *contextWord : 0;
  return entry ? *reinterpret_cast<VmMethod**>(entry) : nullptr;
}

bool IsSubclassOrSame(VmClass* clazz, VmClass* candidate) {
  for (; clazz; clazz = clazz->superclass)
    if (clazz == candidate) return true;
  return false;
}

bool EntryOfVariantIsCompiled(const VmMethod* method, int variant, bool native) {
  if (!native) return !EntryIsCompileStub(method, variant);
  if (variant == 0) return HasCompiledPrimaryEntry(method);
  return !EntryIsCompileStub(method, 1) && !(method->accessFlags & kAccAbstract);
}

void* EntryOfVariant(const VmMethod* method, int variant) {
  return variant ? method->secondaryEntry : method->primaryEntry;
}

VmInvoker InterpretedInvoker(const VmMethod* method) {
  if (method->accessFlags & kAccNative) return method->invoker;
  if (method->accessFlags & kAccAbstract) return vmInterface->abstractMethodInvoker;
  if (method->accessFlags & kAccSynchronized) return vmInterface->synchronizedJavaInvoker;
  return vmInterface->javaInvoker;
}

// The frame state the interpreted call changed goes back as the stub found
// it, and the result words into the block.
intptr_t RestoreFrameState(CompileStubBlock* block, VmThreadEnv* ee) {
  block->result[0] = block->operands[0];
  block->result[1] = block->operands[1];
  VmFrame* current = ee->currentFrame;
  current->chunk = block->savedChunk;
  current->operandTop = current->operands;
  BoundaryFrame(ee)->method = nullptr;
  current->marker = 0;
  return ee->pendingKind ? kStubCallRaised : kStubCallDone;
}

intptr_t CompileStubCommon(CompileStubBlock* block, bool native) {
  VmThreadEnv* ee = block->ee;
  VmMethod* method = block->method;
  int variant = static_cast<int>(block->variant);
  JitSehRecord* record = CurrentRecord();
  ee->currentFrame->method = nullptr;
  VmFrame* boundary = BoundaryFrame(ee);
  boundary->method = ContextMethod(record->lastJavaSp);

  // A method whose interpreted call finds no room on the Java stack is
  // compiled at once; when that cannot give it code either, retrying would
  // go round for ever, so the second refusal is a stack overflow.
  for (int refusals = 0;; ++refusals) {
    EnsureCompiled(method, ee, variant);
    if (ee->pendingKind) {
      boundary->method = nullptr;
      return kStubCallRaised;
    }
    if (EntryOfVariantIsCompiled(method, variant, native)) {
      boundary->method = nullptr;
      return reinterpret_cast<intptr_t>(EntryOfVariant(method, variant));
    }
    if (PushInterpreterFrame(block)) break;
    if (refusals == 1) {
      vmInterface->signalError(ee, "java/lang/StackOverflowError", nullptr);
      boundary->method = nullptr;
      return kStubCallRaised;
    }
    int threshold = compileThreshold < 0 ? 0 : compileThreshold > 255 ? 255 : compileThreshold;
    SetInfoTopByte(&method->compiledCodeInfo, static_cast<uint32_t>(threshold));
    AtomicClearInfoBits(&method->compiledCodeInfo, kCciTrusted);
  }

  bool isStatic = (method->accessFlags & kAccStatic) != 0;
  void* receiver = isStatic ? static_cast<void*>(method->clazz) : reinterpret_cast<void*>(block->args[0]);
  if (!InterpretedInvoker(method)(receiver, method, method->argsSize, ee)) return RestoreFrameState(block, ee);
  BumpInfoCount(&method->compiledCodeInfo);
  if (!native) {
    VmFrame* pushed = ee->currentFrame;
    vmInterface->runInterpreter(method->bytecode, ee);
    VmFrame* interpreted = ee->currentFrame;
    uint8_t flags = GetReturnTypeFlags(method);
    uint32_t words = (flags & 0x01) ? 1 : (flags & 0x02) ? 2 : 0;
    block->operands = interpreted->operandTop - words;
    if (vmInterface->profilerEventFlags && (*vmInterface->profilerEventFlags & 0x0E))
      vmInterface->notifyMethodExit(ee);
    // An interpreter that pops its entry frame on return has already made
    // the frame below current; popping again would lose the caller's frame.
    if (interpreted == pushed) ee->currentFrame = interpreted->previous;
  }
  return RestoreFrameState(block, ee);
}

}  // namespace

int HasCompiledPrimaryEntry(const VmMethod* method) {
  return !EntryIsCompileStub(method, 0) && !(method->accessFlags & kAccAbstract);
}

int PushInterpreterFrame(CompileStubBlock* block) {
  VmThreadEnv* ee = block->ee;
  VmMethod* method = block->method;
  VmFrame* frame = ee->currentFrame;
  uint32_t n = method->argsSize;
  uint32_t room = n < 2 ? 2 : n;
  uint32_t* area = frame->operands;
  VmStackChunk* chunk = frame->chunk;
  block->savedChunk = chunk;
  if (reinterpret_cast<uint8_t*>(area + room) > chunk->limit) {
    if (!(method->accessFlags & kAccNative)) return 0;
    uint32_t chunkWord = reinterpret_cast<uint32_t>(chunk);
    uint32_t areaWord = reinterpret_cast<uint32_t>(area);
    if (!GrowJavaStack(ee, &chunkWord, &areaWord, static_cast<int>(room))) return 0;
    frame->chunk = reinterpret_cast<VmStackChunk*>(chunkWord);
    area = reinterpret_cast<uint32_t*>(areaWord);
  }
  for (uint32_t k = 0; k < n; ++k) area[k] = block->args[k];
  block->operands = area;
  frame->operandTop = area;
  return 1;
}

ZZ_STUB_GLUE intptr_t CompileStubHandler(CompileStubBlock* block) { return CompileStubCommon(block, false); }
ZZ_STUB_GLUE intptr_t NativeCompileStubHandler(CompileStubBlock* block) {
  return CompileStubCommon(block, true);
}

JitInfo* CodeAddrToJitInfo(const void* address) {
  if (!IsCompiledCode(address)) return nullptr;
  CodeBlockDescriptor* block = FindCodeBlock(address);
  return block ? block->jitInfo : nullptr;
}

VmMethod* CodeAddrToMethod(const void* address) {
  if (!IsCompiledCode(address)) return nullptr;
  CodeBlockDescriptor* block = FindCodeBlock(address);
  return block ? block->owner : nullptr;
}

DispatchRange* FindHandlerRange(const JitInfo* body, const uint8_t* position, VmObject* exception) {
  VmClass* clazz = nullptr;
  if (exception && !(exception->header & kArrayHeaderTypeMask))
    clazz = *reinterpret_cast<VmClass**>(exception->header);
  for (auto* range = static_cast<DispatchRange*>(body->handlers); range; range = range->next) {
    if (!(range->start <= position && position < range->end)) continue;
    for (DispatchRange* r = range; r; r = r->alternative)
      if (!r->catchClass || IsSubclassOrSame(clazz, r->catchClass)) return r;
    return nullptr;
  }
  return nullptr;
}

void RearmStackGuard(JitSehRecord* record, uint32_t sp) {
  uint8_t* guard = record->guardPage;
  if (!guard || sp - 0x2000 < reinterpret_cast<uint32_t>(guard)) return;
  record->guardPage = nullptr;
  DWORD old;
  VirtualProtect(guard, 16, PAGE_READWRITE | PAGE_GUARD, &old);
}

// The search of exception dispatch over the registers and position word the
// stub saved (frame, see DispatchSlot). 1: a handler was found; the position
// word holds it and the EAX slot the exception. 0: no handler in this body;
// the position word holds the body's exit code. 2: the position is not in
// a compiled body, so the exception goes back to the VM at the address in
// the position word. With unwinding, the position word is a return address
// into a caller that has just been unwound to.
ZZ_STUB_GLUE int StubDispatch(uint32_t* frame, int unwinding) {
  JitSehRecord* record = CurrentRecord();
  VmThreadEnv* ee = record->ee;
  uint8_t* word = reinterpret_cast<uint8_t*>(frame[kSlotPosition]);
  // A caller is searched inside its call, so that a range ending right
  // after the call covers it and one starting there does not.
  uint8_t* position = unwinding ? word - 1 : word;
  if (unwinding) {
    ee->pendingException = record->savedException;
  } else {
    uint8_t kind = ee->pendingKind;
    ee->pendingKind = 0;
    if (record->savedExceptionKind == 0) {
      record->savedExceptionKind = kind;
      record->savedException = ee->pendingException;
    }
  }
  CodeBlockDescriptor* block = IsCompiledCode(position) ? FindCodeBlock(position) : nullptr;
  JitInfo* body = block ? block->jitInfo : nullptr;
  if (!body) {
    // Only a call made by the VM leads here; the exception is raised back
    // at that call's return address.
    if (!unwinding) frame[kSlotPosition] = reinterpret_cast<uint32_t>(word + 5);
    return 2;
  }
  // A native method's body keeps its native function in the handler word.
  bool hasRanges = !(block->owner && (block->owner->accessFlags & kAccNative));
  VmObject* exception = record->savedException;
  DispatchRange* range = hasRanges ? FindHandlerRange(body, position, exception) : nullptr;
  if (range) {
    RearmStackGuard(record, reinterpret_cast<uint32_t>(frame));
    ee->pendingException = nullptr;
    record->savedExceptionKind = 0;
    frame[kSlotEax] = reinterpret_cast<uint32_t>(exception);
    frame[kSlotPosition] = reinterpret_cast<uint32_t>(range->handler);
    return 1;
  }
  frame[kSlotPosition] = reinterpret_cast<uint32_t>(body->exitCode);
  return 0;
}

// ReraiseInCaller: the release of a synchronized method's own monitor on
// its normal return left an exception pending. The exception moves into the
// record as dispatch takes it, and the method continues in its exit code
// just behind the release that opens it (MOV EAX, monitor; CALL), so the
// monitor is not released twice and the exception passes to the caller.
// Returns that address; 0 when the return address is in no compiled body.
ZZ_STUB_GLUE uint32_t StubReraiseTarget(uint8_t* returnAddress) {
  JitSehRecord* record = CurrentRecord();
  VmThreadEnv* ee = record->ee;
  uint8_t kind = ee->pendingKind;
  ee->pendingKind = 0;
  if (record->savedExceptionKind == 0) {
    record->savedExceptionKind = kind;
    record->savedException = ee->pendingException;
  }
  uint8_t* position = returnAddress - 1;
  CodeBlockDescriptor* block = IsCompiledCode(position) ? FindCodeBlock(position) : nullptr;
  JitInfo* body = block ? block->jitInfo : nullptr;
  if (!body || !body->exitCode) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(body->exitCode);
  // The length of the MOV EAX that loads the monitor object.
  uint32_t mov;
  if (p[0] == 0xB8) {
    mov = 5;  // a static method's class
  } else if (p[0] == 0x8B) {
    uint8_t mod = p[1] >> 6, rm = p[1] & 7;
    bool sib = mod != 3 && rm == 4;
    uint32_t disp = mod == 1 ? 1 : mod == 2 ? 4 : (mod == 0 && (rm == 5 || (sib && (p[2] & 7) == 5))) ? 4 : 0;
    mov = 2 + (sib ? 1 : 0) + disp;
  } else {
    return 0;
  }
  if (p[mov] != 0xE8) return 0;
  return reinterpret_cast<uint32_t>(p + mov + 5);
}

// The exception goes back into the ee for the VM; sp is the stack pointer
// at the return into the VM.
ZZ_STUB_GLUE void StubReturnExceptionToVM(uint32_t sp) {
  JitSehRecord* record = CurrentRecord();
  RearmStackGuard(record, sp);
  VmThreadEnv* ee = record->ee;
  ee->pendingException = record->savedException;
  ee->pendingKind = record->savedExceptionKind;
  record->savedExceptionKind = 0;
}

// The error entries: posts the error class with the method's name as the
// message, reported at the call site the context word names.
ZZ_STUB_GLUE void StubSignalMethodError(VmMethod* method, const char* className, uint32_t* contextWord) {
  VmThreadEnv* ee = CurrentRecord()->ee;
  VmFrame* boundary = BoundaryFrame(ee);
  VmMethod* caller = ContextMethod(contextWord);
  if (caller) boundary->method = caller;
  vmInterfaceCopy.signalError(ee, className, method->name);
  if (caller) boundary->method = nullptr;
}

// The map of register arguments and the return kind of a method about to be
// entered; its record is made when the word is still inline. No C++
// exception may pass through the stubs, so a record that cannot be made
// gives the map computed from the signature.
ZZ_STUB_GLUE uint32_t StubRegArgMap(VmMethod* method) {
  try {
    return StubGetCompiledCodeInfo(method)->regArgMap;
  } catch (const eException&) {
    return ComputeRegArgMap(method);
  }
}
