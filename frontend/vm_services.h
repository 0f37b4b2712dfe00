// Services of other parts of the compiler that the front end calls and
// that no header of theirs declares yet: line numbers, the intrinsic table
// and the growth of the table of locals. vm_services.cpp gives each a weak
// stand-in that the provider's own definition replaces.
#pragma once

#include <cstdint>

#include "runtime/class_prep.h"
#include "runtime/vm_interface.h"

struct CompileContext;

// The source line of a bytecode pc from the method's line-number table; 0
// when the table has none.
uint32_t LookupLineNumber(const VmMethod* method, uint32_t pc);

// The intrinsic operator the intrinsic table gives for the method, 0 when
// the method is not in it.
uint32_t LookupIntrinsicOperator(const VmMethod* method);

// Grows the table of locals (and what hangs off it) by 32 entries.
void GrowLocalTable(CompileContext* context);

// Words of a VmField the front end reads beyond its three fixed ones.
inline const char* FieldSignature(const VmField* field) {
  return *reinterpret_cast<const char* const*>(reinterpret_cast<const uint8_t*>(field) + 0x04);
}
inline uint16_t FieldAccess(const VmField* field) {
  return *reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(field) + 0x0c);
}
// A static's value (for long and double: the address of the value).
inline uint32_t FieldStaticWord(const VmField* field) {
  return *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(field) + 0x10);
}
static_assert(sizeof(VmField) == 20, "VmField words read above lie inside the block");

// Field access bits.
enum : uint16_t { kFieldStatic = 0x8, kFieldFinal = 0x10, kFieldVolatile = 0x40 };
