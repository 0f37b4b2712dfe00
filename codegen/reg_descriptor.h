// The register descriptor: one per machine register of the method being
// compiled (EAX..EDI = 0..7, the eight virtual x87 registers FP0..FP7 =
// 8..15), embedded in the compile context by register number. Every register
// choice, value chain and register-variable binding is kept here.
#pragma once

#include <cstddef>
#include <cstdint>

struct CodegenItem;
struct DagNode;

// RegDescriptor.flags (RegUsed is the flag named Used)
enum : uint32_t {
  HoldsConstant = 0x4,
  HoldsLocal = 0x8,
  HoldsLocalHigh = 0x10,
  RegisterVariable = 0x100,
  RegUsed = 0x200,
  HoldsValue = 0x400,
  ConstantChain = 0x1000,
  HoldsValueHigh = 0x2000,
  RegisterVariableHigh = 0x4000,
  NoRegisterVariable = 0x10000,
  FloatPrecision = 0x40000,
  DoublePrecision = 0x80000,
  ExtendedPrecision = 0x100000,
};
// Both register-variable bits: a register bound to a local (either word).
constexpr uint32_t kRegAnyRegvar = RegisterVariable | RegisterVariableHigh;

// The emitters' names for the same bits.
enum : uint32_t {
  kRegConstant = HoldsConstant,
  kRegLocalLow = HoldsLocal,
  kRegLocalHigh = HoldsLocalHigh,
  kRegBoundVariable = RegisterVariable,
  kRegNodeValue = HoldsValue,
  kRegConstant1000 = ConstantChain,
  kRegNodeHigh = HoldsValueHigh,
  kRegVarHighHalf = RegisterVariableHigh,
  kRegKeptOnCopy = 0x4118,
  kRegKilledInLoop = NoRegisterVariable,
  kRegExactFloat = FloatPrecision,
  kRegExactDouble = DoublePrecision,
  kRegExtendedPrecision = ExtendedPrecision,
  kRegPrecisionMask = 0x1C0000,
  kRegUnextendedByte = 0x200000,
};

// Sixteen words. The emitters were written against older names for three of
// the links; each pair below is one word under two names.
struct RegDescriptor {
  union {
    RegDescriptor* next;     // toward the tail of the list the register is on
    RegDescriptor* mruNext;
  };
  union {
    RegDescriptor* prev;     // toward the head; 0 at the head
    RegDescriptor* mruPrev;
  };
  uint32_t mask;             // 1 << number
  uint32_t constValue;       // valid with HoldsConstant
  uint32_t flags;
  uint32_t number;           // 0..15
  int32_t pendingUses;       // uses of the held node value still to come
  DagNode* node;             // node whose value (or high word) is held
  union {
    RegDescriptor* nextSameValue;  // next holder of the same node value
    RegDescriptor* sameValue;
  };
  uint32_t local;            // local held, or bound as a register variable
  int32_t constUses;
  DagNode* constNode;
  union {
    RegDescriptor* nextSameConst;  // next holder of the same constant
    RegDescriptor* nextConstHolder;
  };
  int32_t locks;             // raised around nested register requests
  CodegenItem* lastDef;      // last item that wrote the register
  CodegenItem* lastUse;      // last item that wrote or read it
};
static_assert(sizeof(RegDescriptor) == 64, "RegDescriptor is sixteen words");
static_assert(offsetof(RegDescriptor, mask) == 8 && offsetof(RegDescriptor, flags) == 16,
              "RegDescriptor mask, flags");
static_assert(offsetof(RegDescriptor, pendingUses) == 24 && offsetof(RegDescriptor, local) == 36,
              "RegDescriptor pendingUses, local");
static_assert(offsetof(RegDescriptor, locks) == 52 && offsetof(RegDescriptor, lastUse) == 60,
              "RegDescriptor locks, lastUse");

// Register masks.
constexpr uint32_t kIntAllocatable = 0xEF;  // never ESP
constexpr uint32_t kIntPreserved = 0xE8;
constexpr uint32_t kIntScratch = 0x07;
constexpr uint32_t kFpRegisters = 0xFF00;

// One register in the mask.
inline bool SingleRegister(uint32_t mask) { return mask && !(mask & (mask - 1)) && mask <= 0xFFFF; }
