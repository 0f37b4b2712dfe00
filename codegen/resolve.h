// Value resolution: code is generated on demand. A node's generator runs the
// first time a consumer asks for its value through Resolve or ResolveItem64
// (or when the driver reaches a root); an already computed value is brought
// into a register of the wanted mask by VCR / VCR64, copied, or reloaded
// from a memory home that the TryTemp routines find or make.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"
#include "frontend/basic_block.h"
#include "frontend/dag_node.h"
#include "frontend/node_model.h"

struct CompileContext;

// How every generator receives an operand: a register, or an immediate when
// reg is 0.
struct Operand {
  RegDescriptor* reg;
  RegDescriptor* regHigh;
  uint32_t value;
  uint32_t valueHigh;
};
static_assert(sizeof(Operand) == 16, "Operand is four words");

// Value-request masks.
constexpr uint32_t kEvaluate = 0xFDFFFFFF;   // for effect only
constexpr uint32_t kImmediateOk = 0x1000000;

// DagNode.flags during code generation.
constexpr uint8_t kNodeInProgress = 0x01;
constexpr uint8_t kNodeDone = 0x02;
// DagNode.listFlags during code generation.
constexpr uint8_t kListIntReg = 0x01;
constexpr uint8_t kListMemHome = 0x02;
constexpr uint8_t kListHighIntReg = 0x04;
constexpr uint8_t kListHighMemHome = 0x08;
constexpr uint8_t kListFpReg = 0x10;
// LocalVarEntry.flags during code generation.
constexpr uint32_t kLocalTemp32 = 0x1;
constexpr uint32_t kLocalTemp64 = 0x2;
constexpr uint32_t kLocalHomeAssigned = 0x400;
constexpr uint32_t kLocalRegVarHigh = 0x4000;
constexpr uint32_t kLocalLivedInRegister = 0x10000;
constexpr uint32_t kLocalUnboundTwice = 0x80000;

// ---- Node access ----
BasicBlock* BlockOfNode(CompileContext* ctx, const DagNode* node);
DagNode* Op0(CompileContext* ctx, const DagNode* node);
DagNode* Op1(CompileContext* ctx, const DagNode* node);
DagNode* Op2(CompileContext* ctx, const DagNode* node);
inline bool IsTwoWords(const DagNode* n) { return n->type & 0x02; }
inline bool IsConstant(const DagNode* n) { return n->type & 0x04; }
inline bool IsFpNode(const DagNode* n) { return n->type & 0x20; }
inline bool IsDone(const DagNode* n) { return n->flags & kNodeDone; }
inline bool IsDeadStore(const DagNode* n) { return n->flags & kNodeDeadStore; }
inline RegDescriptor* ValueChain(const DagNode* n) { return reinterpret_cast<RegDescriptor*>(n->value); }
inline RegDescriptor* HighChain(const DagNode* n) { return reinterpret_cast<RegDescriptor*>(n->valueHigh); }
inline uint32_t Word(const RegDescriptor* r) { return reinterpret_cast<uint32_t>(r); }
// A constant node whose value currently sits in registers (its value word
// then names the first holder).
bool ConstantInRegister(const DagNode* n);
// The node's users: the operand-0 and operand-1 chains, then userList.
// Visits until the callback returns true; returns that user or null.
template <typename F>
DagNode* FindUser(CompileContext* ctx, DagNode* node, F f);
// The register-variable registers of a local (0 when none).
RegDescriptor* LocalRegVar(CompileContext* ctx, uint32_t slot);
RegDescriptor* LocalRegVarHighReg(CompileContext* ctx, uint32_t slot);
// Bit i of a block bit vector.
inline bool TestBit(const uint32_t* v, uint32_t i) { return v && (v[i >> 5] >> (i & 31) & 1); }
// The block stores the local at most once (or not at all).
bool StoredAtMostOnce(CompileContext* ctx, BasicBlock* block, uint32_t slot);

// ---- Resolution ----
void Resolve(CompileContext* ctx, DagNode* node, uint32_t mask, Operand* operand);
void ResolveItem64(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh, Operand* operand);
int EvalEffects(CompileContext* ctx, ListCell* effects, int budgetA, int budgetB);
void EmitEagerStores(CompileContext* ctx, DagNode* node);
RegDescriptor* VCR(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* VCR64(CompileContext* ctx, DagNode* node, RegDescriptor* chain, uint32_t mask,
                     RegDescriptor* avoid);
RegDescriptor* ConstToRegister(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* ReloadInt32(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* ReloadFPU32(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* ReloadLO(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* ReloadHI(CompileContext* ctx, DagNode* node, uint32_t mask);
RegDescriptor* ReloadFPU64(CompileContext* ctx, DagNode* node, uint32_t mask);
int TryTempLoad32(CompileContext* ctx, DagNode* node);
int TryTempStore32(CompileContext* ctx, DagNode* node);
int TryTempNew32(CompileContext* ctx, DagNode* node);
int TryTempLoad64(CompileContext* ctx, DagNode* node);
int TryTempStore64(CompileContext* ctx, DagNode* node);
int TryTempNew64(CompileContext* ctx, DagNode* node);
// Records reg as a holder of node's value (or high word): the generator
// contract's last step.
void SetRegisterValue(RegDescriptor* reg, DagNode* node, bool high);
// A new Lstore32/Lstore64 of `slot` in the current block, storing `value`.
DagNode* MakeLocalStore(CompileContext* ctx, DagNode* value, uint16_t op, uint32_t slot, uint8_t type);

template <typename F>
DagNode* FindUser(CompileContext* ctx, DagNode* node, F f) {
  BasicBlock* b = BlockOfNode(ctx, node);
  for (DagNode* u = NodeInTable(b, node->users0); u; u = NodeInTable(b, u->nextUser0))
    if (f(u)) return u;
  for (DagNode* u = NodeInTable(b, node->users1); u; u = NodeInTable(b, u->nextUser1))
    if (f(u)) return u;
  for (ListCell* cell = node->userList; cell; cell = cell->next) {
    DagNode* u = static_cast<DagNode*>(cell->item);
    if (u && f(u)) return u;
  }
  return nullptr;
}
