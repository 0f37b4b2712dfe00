// The host VM's garbage-collected heap: a non-moving mark-sweep collector,
// precise over the VM's own roots and object fields, conservative over
// native stacks and registers. Objects never move, so addresses that
// compiled code embeds stay valid for as long as the object is reachable.
#pragma once

#include <cstddef>
#include <cstdint>

struct VmThreadEnv;

// Sets the heap limit in bytes (0: the default, 64 MB); call once before
// the first allocation. The limit bounds the memory the heap takes from the
// system, small-object chunks and large objects together. False when the
// heap was already set up or its address range cannot be reserved.
bool HeapInit(size_t limitBytes);

// A zeroed object of `bytes` bytes (header included) whose word 0 is
// `header` (never 0: a zero word 0 marks a free block) and word 1 (the lock
// word) is 0. Objects are 8-byte aligned. Collects when the heap is full;
// returns 0 only when it is really full after a collection (the caller
// raises OutOfMemoryError). With an ee, objects of the compiled fast
// allocators' sizes come from the thread's allocation blocks.
void* HeapAlloc(VmThreadEnv* ee, uint32_t header, size_t bytes);

// A full collection on the calling thread, as an explicit request: one
// that follows another at once first lets the world run for as long as the
// last collection stopped it.
void HeapCollect(VmThreadEnv* ee);

// ---- Thread-local allocation blocks ---------------------------------------
// Each thread allocates objects of the compiled fast allocators' five sizes
// (16, 24, 32, 48 and 64 bytes) from blocks of its own: a whole chunk of
// zeroed blocks of one size, whose next free block and end are two words of
// the thread's ee. Compiled code allocates inline: while the pointer is
// below the limit it stores the header at the pointer, then advances the
// pointer by the size. A collection retires every block (both words 0,
// the unused rest goes back to the free lists); the next allocation of
// that size gets a new one. Offsets in the ee, by size 16, 24, 32, 48, 64:
constexpr unsigned kHeapBlockCount = 5;
constexpr uint32_t kHeapBlockPointer[kHeapBlockCount] = {0x1c, 0x64, 0x24, 0x6c, 0x2c};
constexpr uint32_t kHeapBlockLimit[kHeapBlockCount] = {0x20, 0x68, 0x28, 0x70, 0x30};

// Gives up the thread's blocks (a thread leaving the VM): the rest of each
// goes back to the free lists at the next collection.
void HeapRetireBlocks(VmThreadEnv* ee);

// The start of the allocated object that contains `p` (interior pointers
// included), or 0 when p points at no allocated object.
void* HeapFindObject(const void* p);

// The byte size the object was allocated with (header included), rounded up
// to its size class for small objects; 0 when obj is no allocated object.
size_t HeapObjectSize(const void* obj);

// Statistics for Runtime.totalMemory/freeMemory/maxMemory.
size_t HeapBytesInUse();
size_t HeapBytesCommitted();
size_t HeapLimit();

// The collector's table for the compiler's fast allocators, as the
// "GCgetHooksForJit" export returns it: word 0 is its size (0x3c), word 1
// the array of small-object free-list heads indexed by size-class code (a
// head of 1 is claimed, 0 empty; a free block's next link is at +8), and the
// word at +0x38 the slow allocation function. Compiled code calls the slow
// allocator when a list is empty, passing the instance size (the object's
// size without its 8-byte header) and the list's code; it returns a zeroed
// object with the header stored, or 0 when the heap is really full.
struct GcHookTable {
  uint32_t size;
  void* volatile* freeListHeads;
  uint32_t reserved[12];
  void* (*slowAlloc)(VmThreadEnv* ee, uint32_t header, uint32_t bytes, uint32_t sizeClass);
};
static_assert(sizeof(GcHookTable) == 0x3c, "GcHookTable size");
static_assert(offsetof(GcHookTable, slowAlloc) == 0x38, "GcHookTable slow allocator");
GcHookTable* HeapHooksForJit();

// Stopping the world around a collection. The collector calls `stopWorld`
// (holding the heap lock) before marking and `resumeWorld` after sweeping;
// it also resumes and stops again when a stopped thread holds a free-list
// claim, to let that thread finish its allocation. `stopWorld` must suspend
// every other thread wherever it is (a thread blocked on the heap lock
// included). Until the VM sets them both are no-ops; a null pointer restores
// the no-op.
typedef void (*HeapWorldFn)(VmThreadEnv* ee);
void HeapSetWorldHooks(HeapWorldFn stopWorld, HeapWorldFn resumeWorld);

// ---- Supplied by the VM -------------------------------------------------
// The collector calls these during marking. `markRange` scans a range of
// words conservatively; `markObject` marks a known object reference (0 is
// ignored).
typedef void (*HeapMarkRangeFn)(const void* begin, const void* end);
typedef void (*HeapMarkObjectFn)(void* obj);

// Calls fn for the ee of every thread that may hold allocation blocks; the
// collector calls it with the world stopped.
typedef void (*HeapThreadFn)(VmThreadEnv* ee);
void VmForEachThread(HeapThreadFn fn);

// Every root the VM holds: statics, interned strings, class mirrors' data,
// pending exceptions, thread objects, the Java frames' locals and operand
// stacks, and each thread's native stack and saved registers.
void VmMarkRoots(HeapMarkRangeFn markRange, HeapMarkObjectFn markObject);

// The references held in one object: instance fields by the class's
// reference map, or the elements of a reference array (and its element
// class word, which is not a heap object).
void VmMarkObjectFields(void* obj, HeapMarkObjectFn markObject);
