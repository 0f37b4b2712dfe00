// Compile-time storage ("Temporary Allocation"): the arena of one compile.
// Zeroed blocks in power-of-two size classes carved from 64 KB chunks of
// system memory, a per-compile limit, and release as a whole at the end of
// the compile. One Storage belongs to one compiling thread; no locks.
//
// Also the "Basic Allocations" pool: a lock-free bump allocator in 4 KB
// pages for small records that are never freed singly.
#pragma once

#include <cstddef>
#include <cstdint>

struct VmThreadEnv;
struct VmMethod;
struct CompileContext;

constexpr int kStorageClassCount = 13;           // classes 0..12: 8 << c bytes, header included
constexpr uint32_t kStorageLargestSmall = 32768;  // 8 << 12
constexpr uint32_t kStorageChunkSize = 65536;
constexpr uint32_t kStorageChunkHeader = 12;
constexpr uint32_t kStorageLimit = 0xC00000;      // 12 MB of chunks per compile
constexpr uint32_t kStorageFreeChunkSlack = 0x20000;
constexpr uint32_t kStorageChunkPoolSize = 16;     // released 64 KB chunks kept across compiles
constexpr uint32_t kStorageArenaPage = kStorageChunkSize - kStorageChunkHeader - 8;  // 65,516
constexpr uint32_t kStorageArenaHeader = 12;

// The 8 bytes in front of every block handed out. Word 0 is the size class
// (0..12) of a small block, or the address of its chunk for a large one (13
// or more tells the two apart); word 1 links free blocks. DagNode and
// CseExpr records overlay it: their first 8 bytes are this header.
struct StorageBlockHeader {
  uint32_t classOrChunk;
  StorageBlockHeader* next;
};
static_assert(sizeof(StorageBlockHeader) == 8, "StorageBlockHeader size");
static_assert(offsetof(StorageBlockHeader, classOrChunk) == 0, "StorageBlockHeader.classOrChunk");
static_assert(offsetof(StorageBlockHeader, next) == 4, "StorageBlockHeader.next");

// The unit taken from the system: a 12-byte header, then data.
struct StorageChunk {
  StorageChunk* next;
  StorageChunk* previous;
  uint32_t size;  // bytes, header included
};
static_assert(sizeof(StorageChunk) == kStorageChunkHeader, "StorageChunk header size");

struct Storage {
  VmThreadEnv* ee;                // the compiling thread (statistics lock)
  StorageChunk* chunksInUse;      // doubly linked
  StorageChunk* freeChunks;       // released large chunks, ascending size
  uint32_t reservedBytes;         // all chunks on both lists; never above kStorageLimit
  CompileContext* context;        // the owner
  StorageBlockHeader* freeLists[kStorageClassCount];
  uint8_t* arenaPages;            // StorageArenaAlloc pages, newest first
  // Filled by the compile context once set up: what a failed compile must
  // give back besides its chunks, and the method the statistics name.
  VmMethod* method;
  volatile uint32_t* codeAddress;  // assembly's word holding the code address being assembled
  void** sideData;                // Global Data block of the code body's side data
};

void StorageInit(Storage* storage, VmThreadEnv* ee, CompileContext* context);
// Tells the Storage where the context keeps the words StorageAbandon clears.
void StorageSetOwnerWords(Storage* storage, VmMethod* method, volatile uint32_t* codeAddress,
                          void** sideData);

// A zeroed block of at least size bytes; null for size 0. Blocks are
// 4-aligned (at 4 mod 8: the chunk header is 12 bytes).
// chunkFlag is 0 for every caller but the allocator itself.
void* StorageAlloc(Storage* storage, uint32_t size, int chunkFlag = 0);
void StorageFree(Storage* storage, void* block);
// Usable bytes of a block; 0 for null.
uint32_t StorageSize(const void* block);
void* StorageRealloc(Storage* storage, void* block, uint32_t size);
// size bytes from an arena page, never freed singly.
void* StorageArenaAlloc(Storage* storage, uint32_t size);

// Returns every chunk to the system; "memory leak..." when the count of
// reserved bytes does not come back to 0.
void StorageReleaseAll(Storage* storage);
// On a failed compile: the chunks, then the code block assembly had taken
// and the side-data block.
void StorageAbandon(Storage* storage);
// StorageAbandon, then eMemoryException(message).
[[noreturn]] void StorageFail(Storage* storage, const char* message);

// The size class of a small block by its total size (header included),
// kStorageClassCount for a total above kStorageLargestSmall.
int StorageSizeClass(uint32_t total);

// ---- Basic Allocations ------------------------------------------------------------

constexpr uint32_t kBasicPageSystem = 4096;      // pages from VirtualAlloc
constexpr uint32_t kBasicPageGlobalData = 4088;  // pages from the Global Data allocator
constexpr uint32_t kBasicPageLimit = 4088;       // data runs up to this offset
constexpr uint32_t kBasicPageFirstOffset = 8;

struct BasicPool {
  uint32_t recordSize;             // what most callers ask for at a time
  volatile uint32_t currentPage;   // page: word 0 previous page, word 1 next free offset
  uint32_t pageSource;             // 0 VirtualAlloc, 1 Global Data
};

void BasicPoolInit(BasicPool* pool, uint32_t recordSize, uint32_t pageSource);
void* BasicPoolAlloc(BasicPool* pool, uint32_t size);
// Gives every page back; 4,096 per page released.
uint32_t BasicPoolRelease(BasicPool* pool);
