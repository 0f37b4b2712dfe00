// Register descriptors and register choice: the sixteen descriptors, the
// six register lists (per class most-recently-used, untouched, staging) and
// GetRegisterA, the one routine every generator, reload and copy obtains a
// register through.
#pragma once

#include <cstdint>

#include "codegen/reg_descriptor.h"

struct CompileContext;
struct CodegenItem;

// A list is its {head, tail} pair in the compile context.
struct RegList {
  RegDescriptor** head;
  RegDescriptor** tail;
};
RegList IntMruList(CompileContext* ctx);
RegList FpMruList(CompileContext* ctx);
RegList IntUntouchedList(CompileContext* ctx);
RegList FpUntouchedList(CompileContext* ctx);
RegList IntStagingList(CompileContext* ctx);
RegList FpStagingList(CompileContext* ctx);
// The most-recently-used list of the register's class.
RegList MruListOf(CompileContext* ctx, const RegDescriptor* reg);

inline bool IsFpRegister(const RegDescriptor* reg) { return reg->mask & kFpRegisters; }
inline bool IsRegvar(const RegDescriptor* reg) { return reg->flags & kRegAnyRegvar; }

// Zeroes the descriptors, numbers them and fills preferenceOrder,
// registerByNumber and argumentRegisters.
void InitRegisterTables(CompileContext* ctx);

void ListInsertHead(RegList list, RegDescriptor* reg);
void ListAppendTail(RegList list, RegDescriptor* reg);
RegDescriptor* ListRemove(RegList list, RegDescriptor* reg);
// Integer or FP list by class; nothing when the register is the head or a
// register variable.
void MruMoveToHead(CompileContext* ctx, RegDescriptor* reg);
void MruMoveToTail(CompileContext* ctx, RegDescriptor* reg);
void MruAppendInt(CompileContext* ctx, RegDescriptor* reg);
void MruAppendFp(CompileContext* ctx, RegDescriptor* reg);
void StagingAppendInt(CompileContext* ctx, RegDescriptor* reg);
void UntouchedAppendInt(CompileContext* ctx, RegDescriptor* reg);
void StagingAppendFp(CompileContext* ctx, RegDescriptor* reg);
RegDescriptor* TakeFromStagingInt(CompileContext* ctx, RegDescriptor* reg);
RegDescriptor* TakeFromStagingFp(CompileContext* ctx, RegDescriptor* reg);
RegDescriptor* TakeFromUntouchedInt(CompileContext* ctx, RegDescriptor* reg);
RegDescriptor* TakeFromUntouchedFp(CompileContext* ctx, RegDescriptor* reg);
void ResetRegisterLists(CompileContext* ctx);
// The method-level lists as register-variable allocation leaves them when it
// binds nothing: intMru ECX, EDX, EAX; fpMru FP7 .. FP0.
void FillMethodRegisterLists(CompileContext* ctx);
// Throws "CheckMRUListIntegrity" unless the six lists hold the fifteen
// registers (counted both ways).
void CheckMRUListIntegrity(CompileContext* ctx);

RegDescriptor* GetRegisterA(CompileContext* ctx, uint32_t mask, uint32_t gateMask, RegDescriptor* mruTail,
                            RegDescriptor* untouchedTail, uint32_t preferred);
// The registers of mask that no one holds locked.
uint32_t UnlockedIn(CompileContext* c, uint32_t mask);
RegDescriptor* GetIntRegister(CompileContext* ctx, uint32_t mask, uint32_t typeByte);
// The destination of an instruction that still reads the given operand
// registers: one of them when its value has died (the operation is done in
// place), else a register chosen while they stay locked, so that no value
// is moved into a register the instruction reads. Null operands are
// skipped.
RegDescriptor* GetResultRegister(CompileContext* ctx, uint32_t mask, uint32_t typeByte,
                                 RegDescriptor* operand0, RegDescriptor* operand1 = nullptr);
RegDescriptor* GetFpRegister(CompileContext* ctx, uint32_t mask, uint32_t typeByte);
// After every call: one call-like node less in the block.
uint32_t NoteCallEmitted(CompileContext* ctx);

// The register emitters the allocator itself uses: a copy that makes `to` a
// holder of everything `from` holds (by class), a 32-bit load and the x87
// loads from a frame slot or an address.
CodegenItem* MoveByClass(CompileContext* ctx, RegDescriptor* to, RegDescriptor* from);
CodegenItem* LoadFromFrame(CompileContext* ctx, RegDescriptor* reg, RegDescriptor* base, int32_t disp);
CodegenItem* FldDword(CompileContext* ctx, RegDescriptor* reg, RegDescriptor* base, int32_t disp);
CodegenItem* FldQword(CompileContext* ctx, RegDescriptor* reg, RegDescriptor* base, int32_t disp);
