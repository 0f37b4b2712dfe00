// The record every compile runs on: one CompileContext per compile, set up
// for one method by InitCompileContext and passed first to every compile
// function of the front end, the optimiser, the code generator and the
// persistent store. It lives on the compile driver's stack for one pass of
// the compile loop; nothing in it outlives the compile except what assembly
// copies into the code body. Its layout is the compiler's own: only the
// order of the regions matters (ResetCompileContext keeps the second).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codegen/codegen_services.h"
#include "frontend/dag_node.h"
#include "persist/persist_services.h"
#include "runtime/signatures.h"
#include "runtime/storage.h"
#include "runtime/vm_interface.h"

struct BasicBlock;
struct CodegenItem;
struct LocalVarEntry;
struct LoopDescriptor;
struct StackContent;

// The compiler's record of a class (Global Data, 32 bytes, reached through
// VmClass.classinfo). After preparation the digest words hold the store's
// record id, its serial, the count of prepared subclasses and the
// superclass's record.
struct Classinfo {
  uint32_t flags;      // bits 16-31 javaLangIndex
  VmMethod* clinit;    // the class's "<clinit>", 0 when none is known
  union {
    uint32_t digest[4];
    struct {
      uint32_t dbId;   // 16 bits, 0 = none
      uint32_t dbSerial;
      uint32_t refCount;
      Classinfo* superInfo;
    };
  };
  uint32_t useCount;   // compiles and queued methods holding the class pinned
  uint32_t unused1c;
};
static_assert(sizeof(Classinfo) == 32, "Classinfo size");
static_assert(offsetof(Classinfo, clinit) == 4, "Classinfo.clinit");
static_assert(offsetof(Classinfo, dbId) == 8, "Classinfo.dbId");
static_assert(offsetof(Classinfo, superInfo) == 0x14, "Classinfo.superInfo");
static_assert(offsetof(Classinfo, useCount) == 0x18, "Classinfo.useCount");

enum : uint32_t {
  kClassinfoPrepared = 0x4,
  kClassinfoUnloaded = 0x8,
  kClassinfoGuardDescendant = 0x10,
  kClassinfoLookupDone = 0x20,
  kClassinfoPinnedByCompiler = 0x40,
  kClassinfoJavaLangShift = 16,
};

inline Classinfo* ClassinfoOf(const VmClass* clazz) {
  return static_cast<Classinfo*>(clazz->classinfo);
}

// The DAG builder's remembered state of one array element kind; set-up
// gives each its kind index, the rest belongs to the DAG builder.
struct ArrayKindState {
  uint32_t kindIndex;
  uint32_t state[7];
};
constexpr int kArrayKindCount = 8;
constexpr int kInstalledHashBuckets = 61;
constexpr int kConstantBuckets = 251;
constexpr int kRegisterCount = 16;
// Word of the assembly scratch that holds the code address being assembled.
constexpr int kAssemblyCodeAddressWord = 4;
// Operand-stack room beyond max_stack.
constexpr uint32_t kStackCapacitySlack = 68;

struct CompileContext {
  // ---- 1. Assembly scratch ------------------------------------------------------
  volatile uint32_t assemblyScratch[7];

  // ---- 2. Persisted-form area (kept across ResetCompileContext) -------------------
  ByteStream persistStream;
  uint32_t persistWords[32];

  // ---- 3. Method, tables and DAG state -----------------------------------------
  uint32_t persistLoaded;
  uint32_t persistable;
  uint32_t cseAlternate;
  uint32_t virtualGuardCount;
  uint32_t selectorCount;
  long startTicks;
  VmMethod* method;
  VmClass* clazz;
  uint32_t jniNative;
  uint32_t codegenWord0;
  uint32_t blocksAdded;
  uint32_t blocksDeleted;
  uint32_t* constantPool;
  uint32_t constantPoolCount;
  Classinfo* classinfo;
  uint32_t pass1Word0;
  VmThreadEnv* ee;
  Storage storage;
  int argCount;
  TypeRecord* argTypes;
  uint32_t stackCapacity;
  void* operandStack;
  void* tryRanges;
  uint32_t firstTempLocal;
  uint32_t argsSize;
  uint32_t localBits;
  LocalVarEntry* locals;
  void* classHash[kInstalledHashBuckets];
  void* staticHash[kInstalledHashBuckets];
  void* fieldHash[kInstalledHashBuckets];
  void* invokeeHash[kInstalledHashBuckets];
  void** classRefs;
  void** staticVars;
  void** fieldVars;
  void** invokees;
  uint16_t* localSlotMap;
  uint32_t localSlotMapSize;
  uint32_t localCount;
  uint32_t pass1Word1;
  uint32_t cseWord0;
  uint32_t regAllocWords[3];
  uint32_t staticVarCount;
  uint32_t fieldVarCount;
  uint32_t classRefCount;
  uint32_t invokeeCount;
  void* touchedStatics;
  void* touchedFields;
  ArrayKindState arrayKinds[kArrayKindCount];
  BasicBlock* firstBlock;
  BasicBlock* lastBlock;
  uint32_t blockCount;
  uint32_t loopCount;
  LoopDescriptor* firstRootLoop;
  LoopDescriptor** dfoLoopArray;
  uint32_t maxStackDepth;
  BasicBlock** blocksByNumber;
  int16_t* dfoPosition;
  int16_t* dfoNumber;
  uint32_t blockCapacity;
  BasicBlock** blocksInDfo;
  uint32_t loopDetectionWord;
  uint32_t dfoCounter;
  uint32_t stackDepth;
  StackContent* stackContent;
  BasicBlock* currentBlock;
  BasicBlock* openBlock;
  DagNode* pendingEndNode;
  DagNode* lastOrderedNode;
  DagNode* incomingArgNodes;
  DagNode* handlerRecordNodes;
  uint32_t storingParameters;
  uint32_t inHandlerRange;
  uint32_t dfoValid;
  uint32_t cseChanged;
  uint32_t cseWord1;
  uint32_t useDefValid;
  uint32_t useDefValid2;
  uint32_t propagationWords[2];
  uint32_t boundsChecks;
  uint32_t safeVariant;
  ListCell* pendingEdgeRemovals;
  ListCell* pendingLocalStores;
  ListCell* pendingStaticStores;
  ListCell* pendingFieldStores;
  ListCell* pendingElementStores;
  uint32_t cseExprCount;
  uint32_t cseWords2[2];
  void** cseExprs;
  ListCell* touchedArrayKinds;
  void* pooledConstants;
  uint32_t cseWords5[5];
  uint32_t anchorSequence;
  uint32_t codegenWord1;
  uint32_t costOrderWords[2];
  DagNode* lastAnchored;
  DagNode* lastBarrier;
  uint32_t ordererWords[6];
  uint32_t dagBuilderWord;
  uint32_t blockKillMask;
  uint32_t dataAreaWords[4];
  void* dataBlobs;
  void* sideData;          // Global Data block of the code body's side data
  uint8_t costMark;
  uint8_t otherCostMark;
  uint8_t orderMark;
  uint8_t otherOrderMark;
  uint32_t regVarWords[5];
  uint32_t passBWord;
  uint32_t roundChanged;
  uint32_t dagBuilt;
  uint32_t varBitsetsAllocated;

  // ---- 4. Code-generator lists and scratch -----------------------------------------
  CodegenItem* itemsHead;
  CodegenItem* itemsTail;
  CodegenItem* specialsChain;
  CodegenItem* jumpChain;
  CodegenItem* lastFlagsItem;
  CodegenItem* lastFpItem;
  CodegenItem* fpItemsHead;
  uint32_t zeroByXor;
  uint32_t regVarMask;
  uint32_t availableMask;
  uint32_t fpFlushing;
  uint32_t callsLeft;
  uint32_t killedRegs;
  uint32_t byteOpCount;
  uint32_t totalCallCount;
  uint32_t totalMaxNeedInt;
  uint32_t totalMaxNeedSecond;
  uint32_t killedIntRegCount;
  uint32_t killedFpRegCount;
  uint32_t callSequence;
  uint32_t orderCount;
  uint32_t intLiveAcrossCalls;
  uint32_t fpLiveAcrossCalls;
  RegDescriptor* intMruHead;
  RegDescriptor* intMruTail;
  RegDescriptor* fpMruHead;
  RegDescriptor* fpMruTail;
  void* schedulerLists[4];
  void* entryRegVars;
  void* methodRegVars;
  uint32_t usedRegs;
  uint32_t savedRegBytes;
  uint32_t slotAreaBytes;
  uint32_t outArgBytes;
  uint32_t frameArrayCount;
  uint32_t maxCallArgWords;
  uint32_t fpDepth;
  uint32_t fpSlots[8];
  uint32_t fpArg0;
  uint32_t fpArg1;
  uint32_t propagationSuspended;
  uint32_t lateLoopRound;
  uint32_t liveSetsAllocated;
  uint32_t livenessValid;
  int8_t optimiserSignedByte;  // -1 at set-up
  uint16_t* defBlock;
  uint32_t useDefWords[4];
  uint32_t passBEntryWords[4];
  uint32_t schedulerWords[8];

  // ---- 5. Register file ------------------------------------------------------------
  RegDescriptor registers[kRegisterCount];
  RegDescriptor* intRegs[8];
  RegDescriptor* fpRegs[8];   // FP0 to FP7 in register order
  uint32_t registerFileWords[4];

  // ---- 6. Free lists -----------------------------------------------------------------
  BasicBlock* freeBlocks;
  uint32_t freeBlocksWord;
  FreeCellList freeCells8;
  FreeCellList freeCells16;
  FreeCellList freeCells24;

  // ---- 7. Constant table ---------------------------------------------------------------
  void* constantBuckets[kConstantBuckets];

  // ---- 8. Tail ---------------------------------------------------------------------------
  void* constants;
  uint32_t constantCount;
  uint32_t pass1Word2;
  uint32_t strictFp;
  uint32_t detglobWord0;
  uint32_t redagNeeded;
  uint32_t currentPosition;
  uint32_t rangeCheckWord;
  uint32_t userLocalCount;
  uint32_t nativeClassLocal;
  uint32_t copyPropWords[2];
  uint32_t fpRegisterWord;
  uint32_t frameObjectWords[2];
  uint32_t detglobWords[2];
  uint32_t inlineCount;       // at most 254
  void* inlines;
  uint32_t assemblyWords[2];
  uint32_t globalCseWords[10];
  uint16_t globalCseHalves[2];
  void* exceptionRanges;
  void* linkMethodRecord;
  void* pcMapStream;
  void* depthMapStream;
  void* lineMapStream;
  VmClass** usedClasses;
  uint32_t usedClassCount;

  // The front end's own words, declared beside its passes.
#include "frontend/context_fields.inc"
  // The code generator's own words.
#include "codegen/context_fields.inc"
#include "codegen/order_context_fields.inc"
  // The optimiser's own words.
#include "optimizer/context_fields.inc"
  // The persisted-form reader's and writer's own words.
#include "persist/context_fields.inc"
};

// The code address assembly is working on (0 when none or once published).
inline volatile uint32_t* ContextCodeAddressWord(CompileContext* context) {
  return &context->assemblyScratch[kAssemblyCodeAddressWord];
}

// Sets the context up for one method; null when the method cannot be
// compiled now (a native the VM has not bound yet, or a failure while
// setting up, whose Storage is then already given back).
CompileContext* InitCompileContext(CompileContext* context, VmMethod* method, VmThreadEnv* ee,
                                   int safeVariant);

// Registers a class the compile relies on (see signatures.h).
void RegisterCompileClass(CompileContext* context, VmClass* clazz);
