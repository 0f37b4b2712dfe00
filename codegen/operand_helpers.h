// Operand and target helpers: the common pattern of a generator (effects
// around operand 0, resolve it, release it so its register can take the
// result, take the result register), the mask normalisers, the early store
// helpers and the flush that runs when a label is generated.
#pragma once

#include <cstdint>
#include <functional>

#include "codegen/resolve.h"

RegDescriptor* TargetForUnary(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t preferred,
                              Operand* operand, int mode);
RegDescriptor* TargetForFpUnary(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t preferred,
                                Operand* operand, int mode, int round);
void ResolveOperandPreferring(CompileContext* ctx, DagNode* operandNode, uint32_t mask, uint32_t preferred,
                              Operand* operand, int mode);
void ResolveOperandAndRelease(CompileContext* ctx, DagNode* node, uint32_t mask, Operand* operand);
void ResolveOperandAndRelease(CompileContext* ctx, DagNode* node, uint32_t mask, Operand* operand, uint32_t);
void ResolveAndRelease(CompileContext* ctx, DagNode* node, uint32_t mask);
inline uint32_t IntMask(uint32_t m) { return (m & 0xEF) ? (m & 0xEF) : 0xEF; }
inline uint32_t IntMaskWithPref(uint32_t m, uint32_t* pref) {
  *pref &= 0xEF;
  if (m & 0xEF) return m & 0xEF;
  *pref = 0xEF;
  return 0xEF;
}
inline uint32_t FpMask(uint32_t m) { return (m & 0xFF00) ? (m & 0xFF00) : 0xFF00; }
RegDescriptor* LoadThroughOperand1(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t preferred,
                                   int32_t offset);
DagNode* EmitRoundingStore(CompileContext* ctx, DagNode* value);
// Free rounding: a store to memory rounds its value to the width it writes,
// so a store whose value is an Fround (one word) or Dround (two words) not
// yet done takes the unrounded operand instead. Returns the node to store;
// *pending is the rounding node when it still has other users, which
// ServeRounding then gives the stored value, reloaded by `reload` into the
// register it is handed (FLD m32 / m64 from the memory just written).
DagNode* BypassRounding(CompileContext* ctx, DagNode* value, bool twoWords, DagNode** pending);
void ServeRounding(CompileContext* ctx, DagNode* pending, DagNode* stored,
                   const std::function<CodegenItem*(RegDescriptor*)>& reload);
void DropStoreUsers(CompileContext* ctx, DagNode* value);
void FlushBeforeLabel(CompileContext* ctx);
