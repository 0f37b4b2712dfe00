// Operand set-up for array element access and for calls. Array operands
// arrive with their null and bounds checks: the set-up evaluates the checks
// for effect, brings array, index and value into registers (a constant index
// is folded into the displacement) and decides whether the access itself
// may serve as the array's null check. Calls place their arguments in the
// argument registers and the outgoing words and empty the call-clobbered
// registers.
#pragma once

#include <cstdint>

#include "codegen/resolve.h"

struct CompileContext;
struct CodegenItem;

// The operands of an element load or store, from either the operand slots
// (a reloaded load: data base, index, bounds check) or the operand-cell list
// (load: data base, index, bounds check, scaled index, array; store: value,
// data base, index, bounds check, scaled index, array, store check).
struct ArrayOperandNodes {
  DagNode* array;       // the reference the address is formed from
  DagNode* base;        // the data-base node over it, never evaluated itself
  DagNode* index;
  DagNode* bounds;      // BoundsCheck, a marker constant, or null
  DagNode* scaled;      // the scaled index the address makes unnecessary
  DagNode* value;       // stores
  DagNode* storeCheck;  // reference stores
  DagNode* nullCheck;   // the array's NullCheck node, or null
};
void ReadArrayOperands(CompileContext* ctx, DagNode* node, bool store, ArrayOperandNodes* out);

// The address of one element: [base + index << scale + disp], base null
// when the array is a constant (its address is in disp).
struct ArrayAddress {
  RegDescriptor* base;
  RegDescriptor* index;
  int scale;
  int32_t disp;
  uint32_t faultPos;     // order position of the check the access performs
  DagNode* implicitCheck;  // the null check the first access item performs
  ArrayOperandNodes nodes;
  DagNode* rounding;       // a store's rounding of its value still to serve (BypassRounding)
};

// Element loads: checks evaluated, address formed, the destination returned
// (an FP register when fp). The address registers stay locked until
// FinishArrayAccess.
RegDescriptor* ArrayLoadOperands(CompileContext* ctx, DagNode* node, uint32_t mask, int scale, bool fp,
                                 ArrayAddress* address);
// The 64-bit form: *high receives the high word's register (null for fp).
RegDescriptor* ArrayLoad64Operands(CompileContext* ctx, DagNode* node, uint32_t mask, uint32_t maskHigh,
                                   bool fp, ArrayAddress* address, RegDescriptor** high);
// Element stores: array, index and value, heaviest first, each in its mask
// (valueMask may accept an immediate); a constant with five uses or more is
// stored from a register.
void ArrayStoreOperands(CompileContext* ctx, DagNode* node, uint32_t valueMask, int scale,
                        ArrayAddress* address, Operand* value);
void ArrayStore64Operands(CompileContext* ctx, DagNode* node, uint32_t valueMask, ArrayAddress* address,
                          Operand* value);
// A one-word value through Resolve, a two-word one through ResolveItem64.
void ResolveStoreValue64(CompileContext* ctx, DagNode* value, uint32_t mask, Operand* out);
// Marks the access item (the list's last item) with the element kind, the
// check position and, when the access stands in for it, the null check;
// then unlocks and drops the operands' uses.
void AnnotateArrayItem(CompileContext* ctx, CodegenItem* item, uint32_t kind, const ArrayAddress* address,
                       bool store);
void FinishArrayAccess(CompileContext* ctx, ArrayAddress* address, const Operand* value);

// The reference's pending null check (a NullCheck node not yet generated)
// is folded into an access at displacement disp only when a null base
// faults there; otherwise the check is generated now, before the access.
// Returns the check the access must mark, or null.
DagNode* PrepareNullCheck(CompileContext* ctx, DagNode* check, bool constantOffset, uint32_t disp);
// After the marked access: the check is done and its operand's use dropped.
void CompleteNullCheck(CompileContext* ctx, DagNode* check);

// Calls.
void FreeCallClobbered(CompileContext* ctx);
void FreeFpRegisters(CompileContext* ctx);
CodegenItem* StoreOutgoingImmediate(CompileContext* ctx, uint32_t value, int32_t offset);
void StoreOutgoingArgument(CompileContext* ctx, DagNode* value, int32_t offset);
// The x87 state markers before a call: nothing in flight, one FP
// argument, or two (only when x87 code has been generated).
void FpMarkBeforeCall(CompileContext* ctx);
void FpMarkArgument(CompileContext* ctx, RegDescriptor* reg);
void FpMarkArgumentPair(CompileContext* ctx, RegDescriptor* a, RegDescriptor* b);
// Places the arguments of an invoke: register arguments in the registers
// their TypeRecord names (the receiver of an instance call in EAX), the
// others in the outgoing words, then empties the call-clobbered registers.
// *receiver gets the receiver's register (null for a static call). Returns
// the argument words passed on the stack.
int SetUpCallArguments(CompileContext* ctx, DagNode* node, RegDescriptor** receiver);
// After the CALL item: the result in EAX, EDX:EAX or an FP register, the
// call's clobbers and resources marked.
void BindCallResult(CompileContext* ctx, DagNode* node, CodegenItem* call);
