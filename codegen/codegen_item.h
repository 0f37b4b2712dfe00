// The code item: one x86 instruction, x87 pseudo-operation, label or
// deferred out-of-line sequence of the method being generated. Instruction
// selection never writes bytes; it appends items to one doubly linked list
// per method, and scheduling, the x87 stack pass, Specials and assembly work
// on that list and encode each item from its fields.
#pragma once

#include <cstddef>
#include <cstdint>

struct CompileContext;
struct DagNode;
struct VmMethod;

struct CodegenItem {
  CodegenItem* next;
  CodegenItem* prev;
  uint32_t defs;        // register mask written
  uint32_t uses;        // register mask read; bits 16-23 = address-only uses
  uint32_t resWritten;  // resource mask written (assembly calls it the resource mask)
  uint32_t resRead;
  uint32_t flags;
  CodegenItem* chain;   // link on specialsChain or jumpChain
  uint8_t opcode;       // opcode byte, Special kind, or FOP
  uint8_t modrm;
  uint8_t sib;
  uint8_t cLength;      // encoded bytes, prefixes included
  uint8_t operand0Size;  // 0, 1, 2, 3 (byte and word) or 4
  uint8_t operand1Size;
  int16_t stackAdjust;
  uint32_t operand0;
  uint32_t operand1;
  uint32_t extra;
  union {
    uint32_t faultPos;       // orderPos of the node whose implicit check this is
    VmMethod* guardMethod;   // a patchable guard jump's method
  };
  uint8_t p6Class;
  uint8_t p5Class;
  uint32_t position;
  // Call-site bookkeeping of byte emission: where the displacement lies and
  // the next item on the context's call-site chain.
  uint32_t siteAddress;
  CodegenItem* siteLink;
};
static_assert(offsetof(CodegenItem, defs) == 8, "CodegenItem.defs");
static_assert(offsetof(CodegenItem, flags) == 24, "CodegenItem.flags");
static_assert(offsetof(CodegenItem, chain) == 28, "CodegenItem.chain");
static_assert(offsetof(CodegenItem, opcode) == 32, "CodegenItem.opcode");
static_assert(offsetof(CodegenItem, cLength) == 35, "CodegenItem.cLength");
static_assert(offsetof(CodegenItem, stackAdjust) == 38, "CodegenItem.stackAdjust");
static_assert(offsetof(CodegenItem, operand0) == 40, "CodegenItem.operand0");
static_assert(offsetof(CodegenItem, faultPos) == 52, "CodegenItem.faultPos");
static_assert(offsetof(CodegenItem, p6Class) == 56 && offsetof(CodegenItem, p5Class) == 57,
              "CodegenItem classes");
static_assert(offsetof(CodegenItem, position) == 60, "CodegenItem.position");
static_assert(sizeof(CodegenItem) == 72, "CodegenItem size");

// Register masks.
enum : uint32_t {
  kMaskEAX = 0x1,
  kMaskECX = 0x2,
  kMaskEDX = 0x4,
  kMaskEBX = 0x8,
  kMaskESP = 0x10,
  kMaskEBP = 0x20,
  kMaskESI = 0x40,
  kMaskEDI = 0x80,
  kMaskIntRegs = 0xFF,
  kMaskFpRegs = 0xFF00,
  kMaskPreserved = 0xE8,   // EBX, EBP, ESI, EDI
  kMaskBarrier = 0xFFFFFFFF,
};
constexpr uint32_t AddressUse(uint32_t mask) { return mask | (mask & 0xFF) << 16; }

// Register numbers in encoding order.
enum : int { kEAX = 0, kECX, kEDX, kEBX, kESP, kEBP, kESI, kEDI };

// Resource mask bits.
enum : uint32_t {
  kResFrameSaveToken = 0x1,
  kResVolatile = 0x2,
  kResReachesHandler = 0x4,
  kResOutArgs = 0x8,
  kResCheckPoint = 0x10,
  kResStackPointer = 0x20,
  kResFrame = 0x40,
  kResFlags = 0x80,
  kResX87 = 0x100,
  kResControl = 0x200,
  kResFixedOrder = 0x400,
  kResLocalSlot = 0x800,
  kResStatics = 0x1000,
  kResFields = 0x2000,
  kResElements = 0x4000,
  kResMayRaise = 0x20000,
  kResCarry = 0x100000,
  kResAluFlags = 0x100080,     // flags and carry
  kResStoreOrder = 0xD8000,    // exception-order tokens read by stores
};

// CodegenItem.flags
enum : uint32_t {
  kItemModrm = 0x1,
  kItemSib = 0x2,
  kItemAddrSize = 0x4,
  kItemOpSize = 0x8,
  kItemDsPrefix = 0x10,
  kItemFsPrefix = 0x20,
  kItemEscape0F = 0x40,
  kItemAbsTarget = 0x80,
  kItemLabelTarget = 0x100,
  kItemSingleImpl = 0x200,
  kItemLabel = 0x400,
  kItemPlaced = 0x800,
  kItemCountedJump = 0x1000,
  kItemEspRelative = 0x2000,
  kItemFrameSlot = 0x4000,
  kItemSafeEntryCall = 0x8000,
  kItemLock = 0x10000,
  kItemSingleImplementor = 0x20000,
  kItemX87Push = 0x40000,
  kItemLoad = 0x80000,
  kItemSpecial = 0x100000,
  kItemX87 = 0x200000,
  kItemPatchable = 0x400000,
  kItemEdxEax = 0x800000,
  kItemStubJump = 0x1000000,
  kItemStubCall = 0x2000000,
  kItemFlagsConsumed = 0x4000000,
  kItemStatusConsumed = 0x8000000,
  kItemDataArea = 0x10000000,
  kItemEntryCall = 0x20000000,
  kItemStubCallResume = 0x40000000,
  kItemInlineEntry = 0x80000000,
};

// A zeroed item appended at the list's tail, its position set; the list
// must have been started. Registers are not noted yet: see FinishItem.
CodegenItem* AppendItem(CompileContext* context);
// The last step of every emitter: each register the item writes gets it as
// lastDef and lastUse, each it reads as lastUse. Returns the item.
CodegenItem* FinishItem(CompileContext* context, CodegenItem* item);
// The item's target when the code at the address is a 32-bit relative JMP.
uint32_t FollowJmpThunk(uint32_t address);
// Starts the method's list with a label item, bound to the label node when
// one is given (its ref names the item).
CodegenItem* StartItemList(CompileContext* context, DagNode* label);
CodegenItem* AppendLabel(CompileContext* context, DagNode* label);
// A label item that also goes on jumpChain with the current block in
// operand0; the frame pass replaces it by the epilogue.
CodegenItem* AppendExitPlaceholder(CompileContext* context, DagNode* label);
// Pushes the item on a chain (newest first).
void PushJumpChain(CompileContext* context, CodegenItem* item);
void PushSpecialsChain(CompileContext* context, CodegenItem* item);
