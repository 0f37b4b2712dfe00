// The hook-up of the performance analyser's JIT profiling library: with the
// option VTUNE the compiler loads it ("iJITProf.dll", through the platform
// layer's library search, which never looks in the current directory),
// registers for its mode changes, and tells it of every compiled method's
// code, of unloads and, when it asks, of method entries and exits.
#pragma once

#include <cstdint>

struct VmMethod;

// The event numbers and records the library's notification entry takes.
enum VTuneEvent : int {
  kVTuneShutdown = 2,
  kVTuneMethodLoad = 13,
  kVTuneMethodUnload = 14,
  kVTuneMethodEntry = 19,
  kVTuneMethodExit = 20,
  kVTuneMethodUnwind = 1,
};

struct VTuneLineEntry {
  uint32_t offset;  // code offset the line starts at
  uint32_t line;
};

struct VTuneMethodLoad {
  uint32_t methodId;         // the method, + 1 for the safe variant, + 2 for the linkage entry
  const char* methodName;    // the name, then "_safe" and "_linkage" as they apply
  void* code;
  uint32_t codeSize;
  uint32_t lineCount;
  VTuneLineEntry* lines;
  uint32_t classId;
  const char* classFileName;
  const char* sourceFileName;
};

struct VTuneMethodEvent {
  uint32_t methodId;         // the method whose frame it is
  uint32_t* stackSlot;       // the word the method was read from
  const char* methodName;
};

typedef int (*VTuneNotifyEventFn)(int event, void* record);
typedef void (*VTuneModeCallbackFn)(int mode);
typedef void (*VTuneRegisterCallbackFn)(VTuneModeCallbackFn callback);

// Bit 0: load and unload notices on; bit 1: entry and exit hooks on.
extern int vtuneActive;

void VTuneInit();
int VTuneLoadLibrary();
void VTuneModeCallback(int mode);
void VTuneShutdown();
void VTuneNotifyLoad(VmMethod* method, void* code, uint32_t size, int linkage, int safe);
void VTuneNotifyUnload(VmMethod* method);
void VTuneNotifyEnter(uint32_t* callerStack);
void VTuneNotifyLeave(uint32_t* callerStack);
void VTuneNotifyUnwind(uint32_t* callerStack);
