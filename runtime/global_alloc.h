// The process-wide allocators. Global Data holds records that outlive a
// compile; Global Code holds executable code and answers which block, method
// and JitInfo an address belongs to. Both take their memory straight from the
// system and take no lock: each free-list head is claimed by compare-and-swap
// (0 empty, 1 claimed, else the first free item); a thread that finds a list
// claimed sleeps 1 ms and tries again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/atomic.h"
#include "runtime/storage.h"

struct VmMethod;
struct VmThreadEnv;

constexpr uint32_t kListClaimed = 1;
constexpr uint32_t kRegionSize = 65536;

// Claims a list head and returns what it held (0 or the first item); the
// list stays claimed until ReleaseListHead stores a value other than 1.
uint32_t ClaimListHead(volatile uint32_t* head);
void ReleaseListHead(volatile uint32_t* head, uint32_t value);

// ---- Global Data --------------------------------------------------------------------

struct GlobalRegionRecord {
  GlobalRegionRecord* next;
  uint8_t* base;  // 0 once given back
  uint32_t size;
};

extern volatile uint32_t globalDataFreeLists[kStorageClassCount];  // block headers
extern GlobalRegionRecord* volatile largeDataRegions;
extern BasicPool dataRegionRecordPool;

// A zeroed block; null for size 0; eMemoryException("Storage Allocation
// Failure", 1) when the system refuses memory.
void* GlobalDataAlloc(uint32_t size);
// The same, null instead of the exception.
void* GlobalDataAllocSafe(uint32_t size);
// Bytes freed; null is ignored.
uint32_t GlobalDataFree(void* block);
// Gives every region back to the system (start-up failure, exit).
void GlobalDataReleaseAll();
[[noreturn]] void GlobalDataFail(const char* message);

// ---- Global Code --------------------------------------------------------------------

constexpr uint32_t kCodeGranule = 64;
constexpr uint32_t kCodeGranuleTable = 4096;  // first 4 KB of a granule region
constexpr uint32_t kCodeGranuleCount = (kRegionSize - kCodeGranuleTable) / kCodeGranule;  // 960
constexpr uint32_t kLargeCodeOffset = 32;     // code of a large block starts here in its region

// The record of one compiled code body (filled by assembly). Global Code
// reads only its inline tables and pc map.
struct JitInfo {
  JitInfo* next;               // the method's older bodies
  uint16_t frameSize;
  uint16_t dataSize;
  void* exitCode;
  void* dataArea;
  uint8_t* codeStart;
  void* handlers;
  uint8_t* inlineEntries;      // 8-byte inline records, method block first
  uint32_t* inlinedMethodTable;  // {count, count x (inline index << 24 | code offset)}
  void* callRefs;
  uint8_t* stackDepthMap;
  uint8_t* lineMap;
  uint8_t* pcMap;              // {u32 byte length, CompactInt values}
};
static_assert(offsetof(JitInfo, inlineEntries) == 0x18, "JitInfo.inlineEntries");
static_assert(offsetof(JitInfo, inlinedMethodTable) == 0x1c, "JitInfo.inlinedMethodTable");

struct CodeRegionRecord;

struct CodeBlockDescriptor {
  uint32_t classOrLink;  // class 3..12 in use; next free descriptor while free; a large block's region record
  uint8_t* code;
  VmMethod* owner;
  JitInfo* jitInfo;
};
static_assert(sizeof(CodeBlockDescriptor) == 16, "CodeBlockDescriptor size");

// A Global Code region; it may be on both the list of all regions and the
// list of large-block regions, so it has a link for each.
struct CodeRegionRecord {
  CodeRegionRecord* nextAll;
  CodeRegionRecord* nextBig;
  uint8_t* base;       // 64 KB-aligned; 0 once given back
  uint32_t size;
  uint8_t* allocationBase;  // what the system handed out; 0 when it may not be given back alone
};

extern volatile uint32_t globalCodeFreeLists[kStorageClassCount];  // free descriptors
extern uint8_t codeRegionBitmap[8192];  // one bit per 64 KB, set for granule regions
extern CodeRegionRecord* volatile allCodeRegions;
extern CodeRegionRecord* volatile bigCodeRegions;
extern volatile int largeCodeRegionsUsed;
extern BasicPool codeRecordPool;

// The descriptor of a block of at least size bytes (rounded up to 64) owned
// by owner; with carveOnly only the region work is done and null returned.
CodeBlockDescriptor* GlobalCodeAlloc(uint32_t size, VmMethod* owner, int carveOnly = 0);
uint32_t GlobalCodeFree(CodeBlockDescriptor* descriptor);
// The descriptor of the block holding address (which must lie in Global Code).
CodeBlockDescriptor* FindCodeBlock(const void* address);
int IsCompiledCode(const void* address);
// Method, JitInfo and bytecode position (0xffff for none; out pointers may
// be null) of a pc in compiled code; the result is the inline index, 0 for
// the method proper.
int PcToMethod(const void* pc, VmMethod** method, JitInfo** jitInfo, uint16_t* bytecodePosition);
// The pc map's value at codeOffset, reading from start; -1 without a map.
int32_t PcMapLookup(const JitInfo* jitInfo, uint32_t codeOffset, uint32_t start);
void GlobalCodeReleaseAll();

// ---- Stubs -------------------------------------------------------------------------

struct StubRecord {
  uint8_t* code;
  StubRecord* next;  // while free
};

extern volatile uint32_t freeStubs16;
extern volatile uint32_t freeStubs48;
extern volatile uint32_t stubPageCurrent;
extern BasicPool stubRecordPool;

void InitStubPages();
StubRecord* AllocStub16();
StubRecord* AllocStub48();
void FreeStub(StubRecord* record, volatile uint32_t* freeList);

// Sets up Global Code and creates jitLock and fixupsLock.
void InitJitMemory(VmThreadEnv* ee);
