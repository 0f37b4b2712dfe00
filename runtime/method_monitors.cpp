// Compile monitors and the driver's small helpers.
#include "runtime/method_monitors.h"

#include <cstdarg>
#include <cstring>

#include "persist/byte_stream.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"

MethodMonitor* methodMonitors = nullptr;
void* methodListMonitor = nullptr;

// The monitor is initialised before its address is published in methodListMonitor. LockMethod
// enters it, so this must have run before the first method is locked.
void InitMethodListMonitor() {
  void* monitor = GlobalDataAlloc(sysMonitorBytes);
  vmInterface->sysMonitorInit(monitor, "ZuviZAZ Method List Monitor");
  methodListMonitor = monitor;
}

MethodMonitor* NewMethodMonitor() {
  // MethodMonitor declares one byte for the VM's monitor, whose real size is sysMonitorBytes, so
  // the block is sized from the member's offset. LockMethod sets method and useCount afterwards.
  MethodMonitor* monitor =
      static_cast<MethodMonitor*>(GlobalDataAlloc(offsetof(MethodMonitor, monitor) + sysMonitorBytes));
  vmInterface->sysMonitorInit(monitor->monitor, "ZuviZAZ Method Monitor");
  monitor->next = methodMonitors;
  methodMonitors = monitor;
  return monitor;
}

MethodMonitor* FindMethodMonitor(VmMethod* method) {
  for (MethodMonitor* m = methodMonitors; m; m = m->next)
    if (m->method == method) return m;
  return nullptr;
}

MethodMonitor* FindFreeMethodMonitor() { return FindMethodMonitor(nullptr); }

MethodMonitor* LockMethod(VmMethod* method, VmThreadEnv* ee) {
  MethodMonitor* monitor;
  {
    ScopedSysMonitor list(methodListMonitor, ee);
    monitor = FindMethodMonitor(method);
    if (!monitor) {
      monitor = FindFreeMethodMonitor();
      if (!monitor) monitor = NewMethodMonitor();
      monitor->useCount = 0;
      monitor->method = method;
    }
    // Counts waiting threads as well as the owner. With one thread compiling and one waiting the
    // count is 2; the first unlock leaves 1, and the monitor stays with the method until the
    // second brings it to 0.
    monitor->useCount += 1;
  }
  // Entered outside the list monitor: a thread waiting here for another
  // thread's compile blocks nobody else.
  SysMonitorEnter(monitor->monitor, ee);
  return monitor;
}

// The method monitor is left first; until the count drops to 0 it is still assigned, so LockMethod
// cannot give it to another method.
void UnlockMethod(MethodMonitor* monitor, VmThreadEnv* ee) {
  SysMonitorExit(monitor->monitor, ee);
  ScopedSysMonitor list(methodListMonitor, ee);
  monitor->useCount -= 1;
  if (monitor->useCount == 0) monitor->method = nullptr;
}

// ---- Small routines -------------------------------------------------------

void EnterObjectMonitor(VmThreadEnv* ee, VmObject* object) { vmInterface->objectMonitorEnter(ee, object); }
void ExitObjectMonitor(VmThreadEnv* ee, VmObject* object) { vmInterface->objectMonitorExit(ee, object); }
void EnterSysMonitor(VmThreadEnv* ee, void* monitor) { vmInterface->sysMonitorEnter(ee->sysThread, monitor); }
void ExitSysMonitor(VmThreadEnv* ee, void* monitor) { vmInterface->sysMonitorExit(ee->sysThread, monitor); }

int WaitSysMonitor(VmThreadEnv* ee, void* monitor, uint32_t timeoutLow, uint32_t timeoutHigh) {
  // The low word is unsigned, so widening it does not spill sign bits into the high half: low 5000
  // with high 0 gives 5000, and two words of 0xffffffff give -1.
  int64_t timeout = static_cast<int64_t>((static_cast<uint64_t>(timeoutHigh) << 32) | timeoutLow);
  return vmInterface->sysMonitorWait(ee->sysThread, monitor, timeout);
}

// For non-native methods the stored invoker is not used, since it may be CompilingInvoker, which
// calls what this returns and would come back to itself. A native synchronized method takes the
// first branch.
VmInvoker GetVMInvoker(const VmMethod* method) {
  if (method->accessFlags & kAccNative) return method->invoker;
  if (method->accessFlags & kAccAbstract) return vmInterface->abstractMethodInvoker;
  if (method->accessFlags & kAccSynchronized) return vmInterface->synchronizedJavaInvoker;
  return vmInterface->javaInvoker;
}

void FlushPendingCCIFlags(PendingCCIFlags* pending) {
  if (pending->bits) AtomicSetInfoBits(&pending->method->compiledCodeInfo, pending->bits);
  pending->bits = 0;
}

int EntryIsCompileStub(const VmMethod* method, int secondary) {
  if (method->accessFlags & kAccAbstract) return 1;
  void* entry = secondary ? method->secondaryEntry : method->primaryEntry;
  if (secondary)
    return entry == reinterpret_cast<void*>(&CompileStubSecondary) ||
           entry == reinterpret_cast<void*>(&NativeCompileStubSecondary);
  return entry == reinterpret_cast<void*>(&CompileStub) ||
         entry == reinterpret_cast<void*>(&NativeCompileStub);
}

int HasCompiledSecondaryEntry(const VmMethod* method) { return !EntryIsCompileStub(method, 1); }

void SetMethodEntry(VmMethod* method, void* code, int secondary) {
  if (secondary)
    method->secondaryEntry = code;
  else
    method->primaryEntry = code;
}

uint32_t ClassDbKey(const VmClass* clazz) {
  const Classinfo* info = ClassinfoOf(clazz);
  if (!info) return 0;
  // A Classinfo at 0x0a3c1450 with dbId 0x12 gives 0x0a3c0012.
  return (reinterpret_cast<uint32_t>(info) & 0xffff0000u) | (info->dbId & 0xffffu);
}

// The Classinfo flag notes that the pin was set here, so ReleaseUsedClass leaves alone a pin that
// was already there. Holds add up: after two, the first release keeps the pin and the second
// removes it.
void HoldUsedClass(VmClass* clazz) {
  Classinfo* info = ClassinfoOf(clazz);
  if (!(clazz->statusHigh & kClassPinBit)) {
    clazz->statusHigh |= kClassPinBit;
    if (info) info->flags |= kClassinfoPinnedByCompiler;
  }
  if (info) __atomic_add_fetch(&info->useCount, 1, __ATOMIC_ACQ_REL);
}

void ReleaseUsedClass(VmClass* clazz) {
  Classinfo* info = ClassinfoOf(clazz);
  if (!info || info->useCount == 0) return;
  if (__atomic_sub_fetch(&info->useCount, 1, __ATOMIC_ACQ_REL) == 0 &&
      (info->flags & kClassinfoPinnedByCompiler)) {
    clazz->statusHigh &= static_cast<uint8_t>(~kClassPinBit);
    info->flags &= ~kClassinfoPinnedByCompiler;
  }
}

void ReleaseUsedClasses(CompileContext* context) {
  for (uint32_t i = 0; i < context->usedClassCount; ++i) ReleaseUsedClass(context->usedClasses[i]);
  context->usedClassCount = 0;
}

void ClearLookupRecord(PersistLookupRecord* record) {
  record->data = nullptr;
  record->present = 0;
  record->inDatabase = 0;
  record->flags = 0;
}

// The inDatabase flag tells how the data must be given back, so it is read before
// ClearLookupRecord resets it. A repeated call finds data null and frees nothing.
void ReleaseLookupRecord(PersistLookupRecord* record) {
  if (record->data) {
    if (record->inDatabase)
      JitDBReleasePtr(jitDB, record->data);
    else
      GlobalDataFree(record->data);
  }
  ClearLookupRecord(record);
}

void StreamAttach(ByteStream* stream, uint8_t* buffer, uint32_t length, uint32_t inDatabase) {
  StreamRelease(stream);
  if (buffer && length) {
    stream->cursor = buffer;
    stream->buffer = buffer;
    stream->end = buffer + length;
    stream->length = length;
    stream->inDatabase = inDatabase;
  }
}

void RestoreOperandTop(SavedOperandTop* saved) {
  if (saved->frame) saved->frame->operandTop = saved->savedTop;
}

// The top moves in 4-byte words: argsSize 5 raises it by 20 bytes, argsSize 0 or 1 by the minimum
// of 2 words, 8 bytes. The frame itself is remembered, so the destructor restores the right one
// even if currentFrame has changed. Without a frame nothing is raised or restored.
ScopedOperandTop::ScopedOperandTop(VmThreadEnv* ee, const VmMethod* method) {
  saved.frame = ee ? ee->currentFrame : nullptr;
  saved.savedTop = saved.frame ? saved.frame->operandTop : nullptr;
  if (saved.frame) {
    uint32_t words = method->argsSize > 2 ? method->argsSize : 2;
    saved.frame->operandTop = saved.savedTop + words;
  }
}

// An address inside a body but past its start, or in a block without jitInfo, gives 0.
int IsCodeBodyStart(const void* code) {
  if (!IsCompiledCode(code)) return 0;
  CodeBlockDescriptor* block = FindCodeBlock(code);
  return block && block->jitInfo && block->jitInfo->codeStart == code;
}

void NoOpMessage(const char*, ...) {}
