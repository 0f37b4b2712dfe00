// The performance analyser's hook-up.
#include "runtime/vtune.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/global_alloc.h"
#include "runtime/options.h"
#include "runtime/output.h"
#include "runtime/startup.h"
#include "runtime/vm_interface.h"
#include "win32.h"

// Loads a profiling library at run time, registers a mode callback with it and passes it records
// about methods. VTuneInit resolves the two entry points and then registers; the callback turns
// the library's mode bits into vtuneActive and installs the method hooks. The load, unload, entry,
// exit and unwind notices test the notification pointer rather than vtuneActive, so they do
// nothing until a load has succeeded.
int vtuneActive = 0;

extern "C" void VTuneEnterHook();
extern "C" void VTuneLeaveHook();

namespace {

constexpr const char* kLibraryName = "iJITProf.dll";
constexpr const char* kRegistryKey = "Software\\VB and VBA Program Settings\\VTune\\StartUp";

VTuneNotifyEventFn iJitNotifyEvent = nullptr;
VTuneRegisterCallbackFn iJitRegisterCallback = nullptr;
int vtuneUnavailable = 1;
// Set just for the span of the registration call, so that VTuneModeCallback accepts a mode
// reported from inside it while vtuneActive is still 0.
int vtuneRegistering = 0;

// The analyser's directory from the registry value VTUNEDIR or VTUNEDIR25,
// without surrounding spaces or a final backslash.
bool RegistryDirectory(char* out, size_t room) {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CURRENT_USER, kRegistryKey, &key) != ERROR_SUCCESS) return false;
  bool found = false;
  for (DWORD index = 0; !found; ++index) {
    char name[261], data[261];
    // The enumeration overwrites both lengths, so they are set afresh for every value. One data
    // byte is held back for the terminator.
    DWORD nameLength = sizeof name, dataLength = sizeof data - 1, type = 0;
    if (RegEnumValueA(key, index, name, &nameLength, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataLength) !=
        ERROR_SUCCESS)
      break;
    if (strcmp(name, "VTUNEDIR") != 0 && strcmp(name, "VTUNEDIR25") != 0) continue;
    // Registry data need not end in a zero, so one is written at the returned length before the
    // string functions run.
    data[dataLength < sizeof data ? dataLength : sizeof data - 1] = 0;
    char* start = data;
    while (*start == ' ') ++start;
    size_t length = strlen(start);
    while (length && start[length - 1] == ' ') --length;
    if (length && start[length - 1] == '\\') --length;
    // The terminator needs room too. A value that is too long ends the search with false, without
    // trying the other name.
    if (length + 1 > room) break;
    memcpy(out, start, length);
    out[length] = 0;
    found = true;
  }
  RegCloseKey(key);
  return found;
}

HMODULE LoadFromRegistryDirectory() {
  char dir[262], path[262 + 16], saved[MAX_PATH + 1];
  if (!RegistryDirectory(dir, sizeof dir)) return nullptr;
  // snprintf returns the length it wanted to write, so a result of at least the buffer size means
  // a truncated path.
  if (snprintf(path, sizeof path, "%s\\%s", dir, kLibraryName) >= static_cast<int>(sizeof path)) return nullptr;
  DWORD savedLength = GetCurrentDirectoryA(sizeof saved, saved);
  // Zero is a failure and a large value means the buffer was too small. Either way there would be
  // no directory to go back to, so nothing is changed.
  if (savedLength == 0 || savedLength >= sizeof saved) return nullptr;
  HMODULE library = nullptr;
  if (SetCurrentDirectoryA(dir)) {
    library = LoadLibraryA(path);
    // The current directory belongs to the whole process, so it is put back whether or not the
    // load succeeded.
    SetCurrentDirectoryA(saved);
  }
  return library;
}

// The method whose prologue or exit called the hook. Compiled frames do
// not keep their method in a stack word, so it is found, as the VM
// profiler's hooks find it, from the code the hook returns to (the word
// below the caller's stack pointer).
VmMethod* SlotMethod(uint32_t* slot) {
  uint8_t* returnAddress = reinterpret_cast<uint8_t*>(slot[-1]);
  CodeBlockDescriptor* block = IsCompiledCode(returnAddress) ? FindCodeBlock(returnAddress) : nullptr;
  return block ? block->owner : nullptr;
}

// Drops the event when the return address does not lead to a compiled method. The record lives on
// this stack frame, so it is valid just for the duration of the call.
void NotifyMethodEvent(int event, uint32_t* slot) {
  if (!iJitNotifyEvent) return;
  VmMethod* method = SlotMethod(slot);
  if (!method) return;
  VTuneMethodEvent record{reinterpret_cast<uint32_t>(method), slot, method ? method->name : nullptr};
  iJitNotifyEvent(event, &record);
}

}  // namespace

// Succeeds with both entry points set or fails with both null, which keeps the notices silent. On
// success the library stays loaded, because the pointers lead into it.
int VTuneLoadLibrary() {
  vtuneUnavailable = 1;
  iJitNotifyEvent = nullptr;
  iJitRegisterCallback = nullptr;
  HMODULE library = LoadLibraryA(kLibraryName);
  if (!library) library = LoadFromRegistryDirectory();
  if (!library) return 0;
  iJitNotifyEvent = reinterpret_cast<VTuneNotifyEventFn>(GetProcAddress(library, "iJIT_NotifyEvent"));
  if (!iJitNotifyEvent) {
    FreeLibrary(library);
    return 0;
  }
  iJitRegisterCallback = reinterpret_cast<VTuneRegisterCallbackFn>(GetProcAddress(library, "iJIT_RegisterCallback"));
  if (!iJitRegisterCallback) {
    iJitNotifyEvent = nullptr;
    FreeLibrary(library);
    return 0;
  }
  vtuneUnavailable = 0;
  return 1;
}

void VTuneInit() {
  vtuneActive = 0;
  if (!VTuneLoadLibrary()) {
    static bool told = false;
    if (!told) JitPrintf("VTUNE: the profiling library %s was not found; profiling stays off.\n", kLibraryName);
    told = true;
    return;
  }
  vtuneRegistering = 1;
  iJitRegisterCallback(VTuneModeCallback);
  vtuneRegistering = 0;
  // Registered after the callback has had its chance to set the mode; if profiling stayed off,
  // there is no shutdown to announce.
  if (vtuneActive) atexit(VTuneShutdown);
}

void VTuneModeCallback(int mode) {
  // Once a mode leaves vtuneActive at 0, later callbacks are ignored until VTuneInit registers
  // again.
  if (!vtuneRegistering && !vtuneActive) return;
  // Bits 0 and 1 give 1, and bits 2 and 3 add 2 below: mode 4 yields 2, mode 5 yields 3.
  vtuneActive = (mode & 3) ? 1 : 0;
  if (mode & 12) {
    methodEntryHook = reinterpret_cast<void*>(VTuneEnterHook);
    methodExitHook = reinterpret_cast<void*>(VTuneLeaveHook);
    vtuneActive |= 2;
    methodEventHooks = 1;
  }
}

void VTuneShutdown() {
  if (!vtuneActive) return;
  if (iJitNotifyEvent) iJitNotifyEvent(kVTuneShutdown, nullptr);
  // Clearing the flag makes a second call return without another notice.
  vtuneActive = 0;
}

void VTuneNotifyLoad(VmMethod* method, void* code, uint32_t size, int linkage, int safe) {
  if (!iJitNotifyEvent || !method) return;
  char name[1024];
  snprintf(name, sizeof name, "%s%s%s", method->name, safe ? "_safe" : "", linkage ? "_linkage" : "");
  VTuneLineEntry first{0, 0};
  uint32_t lineCount = 0;
  VmClass* clazz = method->clazz;
  if (clazz->sourceFile && method->lineNumberTable) {
    for (uint32_t i = 0; i < method->lineNumberTableLength; ++i) {
      if (method->lineNumberTable[2 * i] != 0) continue;
      first.line = method->lineNumberTable[2 * i + 1];
      lineCount = 1;
      break;
    }
  }
  // The low two bits of the method's address tell the variants apart, which relies on its being
  // 4-byte aligned: 0x1000 with both flags becomes 0x1003.
  VTuneMethodLoad record{reinterpret_cast<uint32_t>(method) + (safe ? 1 : 0) + (linkage ? 2 : 0),
                         name,
                         code,
                         size,
                         lineCount,
                         lineCount ? &first : nullptr,
                         reinterpret_cast<uint32_t>(clazz),
                         clazz->name,
                         clazz->sourceFile};
  iJitNotifyEvent(kVTuneMethodLoad, &record);
}

void VTuneNotifyUnload(VmMethod* method) {
  if (iJitNotifyEvent) iJitNotifyEvent(kVTuneMethodUnload, method);
}

// The argument must be the caller's stack pointer, with the hook's return address still in the
// word below it, since SlotMethod reads that word.
void VTuneNotifyEnter(uint32_t* callerStack) { NotifyMethodEvent(kVTuneMethodEntry, callerStack); }
void VTuneNotifyLeave(uint32_t* callerStack) { NotifyMethodEvent(kVTuneMethodExit, callerStack); }
void VTuneNotifyUnwind(uint32_t* callerStack) { NotifyMethodEvent(kVTuneMethodUnwind, callerStack); }
