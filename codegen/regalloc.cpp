// Register lists and register choice.
#include "codegen/regalloc.h"

#include <cstring>
#include <initializer_list>

#include <initializer_list>

#include "codegen/codegen_driver.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/spill.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"

// Registers are handed out from doubly linked lists threaded through the descriptors, separately
// for the integer and the FP class. InitRegisterTables numbers the descriptors, ResetRegisterLists
// puts the fifteen usable ones on the staging and untouched lists, and FillMethodRegisterLists
// moves staging to the most-recently-used lists. Requests come in through GetIntRegister,
// GetFpRegister or GetResultRegister and end in GetRegisterA, which searches from the tail, the
// least recently used end, and moves its choice to the head. A register must be on exactly one
// list between operations, which CheckMRUListIntegrity verifies by counting.
RegList IntMruList(CompileContext* c) { return {&c->intMruHead, &c->intMruTail}; }
RegList FpMruList(CompileContext* c) { return {&c->fpMruHead, &c->fpMruTail}; }
RegList IntUntouchedList(CompileContext* c) { return {&c->intUntouchedHead, &c->intUntouchedTail}; }
RegList FpUntouchedList(CompileContext* c) { return {&c->fpUntouchedHead, &c->fpUntouchedTail}; }
RegList IntStagingList(CompileContext* c) { return {&c->intStagingHead, &c->intStagingTail}; }
RegList FpStagingList(CompileContext* c) { return {&c->fpStagingHead, &c->fpStagingTail}; }
RegList MruListOf(CompileContext* c, const RegDescriptor* reg) {
  return IsFpRegister(reg) ? FpMruList(c) : IntMruList(c);
}

// Choice order: the scratch registers, the FP registers, then the preserved
// ones, EBX last because the call-preserving choices take it first.
static constexpr int kPreferenceOrder[16] = {0, 2, 1, 8, 9, 10, 11, 12, 13, 14, 15, 5, 7, 6, 3, -1};
static constexpr int kArgumentRegisters[3] = {0, 2, 1};  // EAX, EDX, ECX

// Clearing everything first leaves the descriptors with no flags, locks, values or links, so the
// lists have to be set up again afterwards. Masks follow the number: ESI, number 6, gets 0x40.
void InitRegisterTables(CompileContext* c) {
  memset(c->registers, 0, sizeof c->registers);
  for (int n = 0; n < 16; n++) {
    c->registers[n].mask = 1u << n;
    c->registers[n].number = static_cast<uint32_t>(n);
    c->registerByNumber[n] = &c->registers[n];
  }
  int k = 0;
  // The -1 is skipped, which leaves fifteen entries without ESP; slots 15 and 16 become null, so a
  // walk can stop there.
  for (int n : kPreferenceOrder) {
    if (n >= 0) c->preferenceOrder[k++] = &c->registers[n];
  }
  while (k < 17) c->preferenceOrder[k++] = nullptr;
  for (int i = 0; i < 3; i++) c->argumentRegisters[i] = &c->registers[kArgumentRegisters[i]];
}

// The register must be off its former list, since both links are overwritten. On an empty list it
// becomes the tail as well.
void ListInsertHead(RegList list, RegDescriptor* reg) {
  reg->prev = nullptr;
  reg->next = *list.head;
  if (*list.head) (*list.head)->prev = reg;
  else *list.tail = reg;
  *list.head = reg;
}

// Mirror image of ListInsertHead, with the same demand that the register is on no list.
void ListAppendTail(RegList list, RegDescriptor* reg) {
  reg->next = nullptr;
  reg->prev = *list.tail;
  if (*list.tail) (*list.tail)->next = reg;
  else *list.head = reg;
  *list.tail = reg;
}

// The list passed must be the one the register is on: at either end of it, that list's head or
// tail is rewritten. The links are cleared so that no stale neighbour remains, and returning the
// register lets a move be written as an insert around a remove.
RegDescriptor* ListRemove(RegList list, RegDescriptor* reg) {
  if (reg->prev) reg->prev->next = reg->next;
  else *list.head = reg->next;
  if (reg->next) reg->next->prev = reg->prev;
  else *list.tail = reg->prev;
  reg->next = reg->prev = nullptr;
  return reg;
}

// A null prev is taken to mean the register is already the head. A register on no list has null
// links too, so this does not link it in.
void MruMoveToHead(CompileContext* c, RegDescriptor* reg) {
  if (!reg->prev || (reg->flags & RegisterVariable)) return;
  RegList list = MruListOf(c, reg);
  ListInsertHead(list, ListRemove(list, reg));
}

// The tail is where GetRegisterA starts looking, so this makes the register the first candidate
// for reuse. Register variables keep their place.
void MruMoveToTail(CompileContext* c, RegDescriptor* reg) {
  if (!reg->next || (reg->flags & kRegAnyRegvar)) return;
  RegList list = MruListOf(c, reg);
  ListAppendTail(list, ListRemove(list, reg));
}

// The register must already be off its previous list; RegUsed records that it has entered a
// most-recently-used list.
void MruAppendInt(CompileContext* c, RegDescriptor* reg) {
  reg->flags |= RegUsed;
  ListAppendTail(IntMruList(c), reg);
}
void MruAppendFp(CompileContext* c, RegDescriptor* reg) {
  reg->flags |= RegUsed;
  ListAppendTail(FpMruList(c), reg);
}
void StagingAppendInt(CompileContext* c, RegDescriptor* reg) { ListAppendTail(IntStagingList(c), reg); }
void UntouchedAppendInt(CompileContext* c, RegDescriptor* reg) { ListAppendTail(IntUntouchedList(c), reg); }
void StagingAppendFp(CompileContext* c, RegDescriptor* reg) { ListAppendTail(FpStagingList(c), reg); }

// Takes the register off its list and records it in usedRegs, but puts it nowhere: until the
// caller links it into another list, the integrity count falls short.
static RegDescriptor* TakeFrom(CompileContext* c, RegList list, RegDescriptor* reg) {
  ListRemove(list, reg);
  c->usedRegs |= reg->mask;
  return reg;
}
RegDescriptor* TakeFromStagingInt(CompileContext* c, RegDescriptor* r) { return TakeFrom(c, IntStagingList(c), r); }
RegDescriptor* TakeFromStagingFp(CompileContext* c, RegDescriptor* r) { return TakeFrom(c, FpStagingList(c), r); }
RegDescriptor* TakeFromUntouchedInt(CompileContext* c, RegDescriptor* r) {
  return TakeFrom(c, IntUntouchedList(c), r);
}
RegDescriptor* TakeFromUntouchedFp(CompileContext* c, RegDescriptor* r) { return TakeFrom(c, FpUntouchedList(c), r); }

// Heads and tails are dropped without walking the lists, since each append rewrites the links. Of
// the flags only RegUsed is cleared; bindings, held values and locks stay as they were. The
// most-recently-used lists and the FP untouched list end up empty.
void ResetRegisterLists(CompileContext* c) {
  for (RegList l : {IntMruList(c), FpMruList(c), IntUntouchedList(c), FpUntouchedList(c), IntStagingList(c),
                    FpStagingList(c)}) {
    *l.head = *l.tail = nullptr;
  }
  auto put = [c](RegList l, int n) {
    RegDescriptor* r = &c->registers[n];
    r->flags &= ~RegUsed;
    ListAppendTail(l, r);
  };
  for (int n : {0, 2, 1}) put(IntStagingList(c), n);
  // EBX goes in last and so becomes the tail, where GetRegisterA starts its search of the
  // untouched list.
  for (int n : {5, 7, 6, 3}) put(IntUntouchedList(c), n);
  for (int n = 8; n < 16; n++) put(FpStagingList(c), n);
  c->usedRegs = 0;
}

// Taking from the head and inserting at the head reverses the order: staging EAX, EDX, ECX becomes
// ECX, EDX, EAX, which leaves EAX at the tail as the first choice. After a reset this sets
// usedRegs to 0xFF07, and the untouched registers stay where they are.
void FillMethodRegisterLists(CompileContext* c) {
  while (c->intStagingHead) {
    RegDescriptor* r = TakeFromStagingInt(c, c->intStagingHead);
    r->flags |= RegUsed;
    ListInsertHead(IntMruList(c), r);
  }
  while (c->fpStagingHead) {
    RegDescriptor* r = TakeFromStagingFp(c, c->fpStagingHead);
    r->flags |= RegUsed;
    ListInsertHead(FpMruList(c), r);
  }
}

// Each register counts once forwards and once backwards, so fifteen registers give 30. One missing
// from all lists gives 28, and one reachable in a single direction gives 29.
void CheckMRUListIntegrity(CompileContext* c) {
  int count = 0;
  for (RegList l : {IntMruList(c), FpMruList(c), IntUntouchedList(c), FpUntouchedList(c), IntStagingList(c),
                    FpStagingList(c)}) {
    // A broken link could make a walk endless; no list is longer than 15.
    int n = 0;
    for (RegDescriptor* r = *l.head; r && n <= 16; r = r->next) n++;
    for (RegDescriptor* r = *l.tail; r && n <= 33; r = r->prev) n++;
    count += n;
  }
  if (count != 30) throw eInternalException("CheckMRUListIntegrity");
}

// A register that may be handed out without saving anything: no value still
// needed, not bound to a local and not held by a caller.
static bool FreeForChoice(const RegDescriptor* r, uint32_t mask) {
  return (r->mask & mask) && r->pendingUses == 0 && !IsRegvar(r) && r->locks == 0;
}

// A mask of one register demands exactly that one. A wider mask is tried in rising order of cost:
// a free preferred register, any free one, an untouched one if gateMask permits, one whose value
// can be stored or reloaded, and last an eviction. An empty mask matches nothing and ends in the
// exception.
RegDescriptor* GetRegisterA(CompileContext* c, uint32_t mask, uint32_t gateMask, RegDescriptor* mruTail,
                            RegDescriptor* untouchedTail, uint32_t preferred) {
  // One FP bit is enough to select the FP lists, so a mask must stay within one class;
  // GetIntRegister and GetFpRegister cut it down before calling.
  bool fp = mask & kFpRegisters;
  RegList mru = fp ? FpMruList(c) : IntMruList(c);
  RegList untouched = fp ? FpUntouchedList(c) : IntUntouchedList(c);
  if (SingleRegister(mask)) {
    for (RegDescriptor* r = mruTail; r; r = r->prev) {
      if (r->mask != mask) continue;
      // A held register is never handed out: its holder still reads it.
      if (r->locks) throw eInternalException("GetRegisterA");
      // The register-variable pass keeps fixed-register uses out of the
      // registers it binds, and its locals' homes may be stale; a clash
      // means the bindings were wrong, and the method is made again
      // without them.
      if (IsRegvar(r) && c->regvarsBound) throw eInternalException("GetRegisterA: register variable wanted");
      Evict(c, r);
      // A register variable's register wanted for another value stops
      // being the variable; else it would still answer for the local after
      // the new value overwrote it.
      if (IsRegvar(r)) UnbindRegvar(c, r);
      ListInsertHead(mru, ListRemove(mru, r));
      return r;
    }
    // An exact request takes an untouched register without consulting gateMask. The staging lists
    // are not searched, so a register still there leads to the exception below.
    for (RegDescriptor* r = *untouched.head; r; r = r->next) {
      if (r->mask != mask) continue;
      TakeFrom(c, untouched, r);
      if (fp) MruAppendFp(c, r);
      else MruAppendInt(c, r);
      // The append above sets RegUsed but links at the tail; this moves the register to the head
      // as the latest one used.
      ListInsertHead(mru, ListRemove(mru, r));
      return r;
    }
    throw eInternalException("GetRegisterA");
  }
  RegDescriptor* found = nullptr;
  if (preferred) {
    for (RegDescriptor* r = mruTail; r && !found; r = r->prev)
      if (FreeForChoice(r, mask & preferred)) found = r;
  }
  for (RegDescriptor* r = mruTail; r && !found; r = r->prev)
    if (FreeForChoice(r, mask)) found = r;
  // gateMask only opens or closes the untouched list: with mask 0xEF and gateMask 0xE8 they
  // overlap, and the walk takes the first match from the tail, whether or not that register is
  // itself in gateMask.
  if (!found && (gateMask & mask)) {
    for (RegDescriptor* r = untouchedTail; r && !found; r = r->prev) {
      if (!(r->mask & mask)) continue;
      found = TakeFrom(c, untouched, r);
      if (fp) MruAppendFp(c, found);
      else MruAppendInt(c, found);
    }
  }
  // Every candidate left still has uses to come. FlushStores is asked first, and IsReloadable only
  // when it answers no.
  for (RegDescriptor* r = mruTail; r && !found; r = r->prev) {
    if (!(r->mask & mask) || IsRegvar(r) || r->locks) continue;
    if (FlushStores(c, r) || IsReloadable(c, r)) found = r;
  }
  // Last resort: the least recently used register that is neither bound nor locked is evicted. If
  // there is none, the request cannot be met.
  if (!found) {
    for (RegDescriptor* r = mruTail; r; r = r->prev) {
      if (!(r->mask & mask) || IsRegvar(r) || r->locks) continue;
      Evict(c, r);
      ListInsertHead(mru, ListRemove(mru, r));
      return r;
    }
    throw eInternalException("GetRegisterA");
  }
  Release(c, found);
  // At the head it is the last one the next search from the tail comes to, which keeps recent
  // values in registers longer.
  ListInsertHead(mru, ListRemove(mru, found));
  return found;
}

// Only locks are looked at: registers bound to locals or with pending uses stay in the mask. The
// result can be 0.
uint32_t UnlockedIn(CompileContext* c, uint32_t mask) {
  for (int i = 0; i < 16; i++)
    if (c->registers[i].locks) mask &= ~c->registers[i].mask;
  return mask;
}

// Bit 0x80 of typeByte prefers the call-safe registers, otherwise the scratch ones; this is only a
// preference, as GetRegisterA falls back to the whole mask. The gate to the untouched list is
// intCallSafeMask in both cases.
RegDescriptor* GetIntRegister(CompileContext* c, uint32_t mask, uint32_t typeByte) {
  mask &= kIntAllocatable;
  uint32_t preferred = ((typeByte & 0x80) ? c->intCallSafeMask : c->intScratchMask) & mask;
  return GetRegisterA(c, mask, c->intCallSafeMask, c->intMruTail, c->intUntouchedTail, preferred);
}

// An operand counts as dead when its pendingUses is 0, so the caller must already have taken off
// the use by this instruction. A dead operand in ECX with ECX allowed by the mask is requested as
// the single mask 0x02 and becomes the destination.
RegDescriptor* GetResultRegister(CompileContext* c, uint32_t mask, uint32_t typeByte, RegDescriptor* operand0,
                                 RegDescriptor* operand1) {
  // A generator that wanted only registers bound to register variables
  // gets another one; whoever needs the value there moves it.
  if (!mask) mask = kIntAllocatable & c->availableMask;
  bool fp = mask & kFpRegisters;
  for (RegDescriptor* r : {operand0, operand1}) {
    if (!r || !(r->mask & mask) || r->pendingUses != 0 || IsRegvar(r) || r->locks != 0) continue;
    if (IsFpRegister(r) != fp) continue;
    return fp ? GetFpRegister(c, r->mask, typeByte) : GetIntRegister(c, r->mask, typeByte);
  }
  // Locks are counts, so the same register passed as both operands is raised twice here and
  // lowered twice below.
  for (RegDescriptor* r : {operand0, operand1})
    if (r) r->locks++;
  // The one register wanted is still read by the instruction: the result
  // goes elsewhere, and whoever wanted it there moves it.
  if (SingleRegister(mask)) {
    RegDescriptor* only = nullptr;
    for (int i = 0; i < kRegisterCount; i++)
      if (c->registers[i].mask == mask) only = &c->registers[i];
    // GetRegisterA throws for a locked single register, so the request is widened first. With EAX
    // wanted but still read as operand0, and all registers available, 0xEF becomes 0xEE. If
    // nothing else remains, the single mask stands.
    if (only && (only->locks || IsRegvar(only))) {
      uint32_t any = (fp ? kFpRegisters : kIntAllocatable) & c->availableMask;
      for (RegDescriptor* r : {operand0, operand1})
        if (r) any &= ~r->mask;
      if (any) mask = any;
    }
  }
  RegDescriptor* d = nullptr;
  // GetRegisterA can throw, and the locks must be lowered on that path too, or the operands would
  // stay barred from every later choice.
  try {
    d = fp ? GetFpRegister(c, mask, typeByte) : GetIntRegister(c, mask, typeByte);
  } catch (...) {
    for (RegDescriptor* r : {operand0, operand1})
      if (r) r->locks--;
    throw;
  }
  for (RegDescriptor* r : {operand0, operand1})
    if (r) r->locks--;
  return d;
}

// The FP counterpart of GetIntRegister, with the mask cut to 0xFF00 and the FP preference and gate
// masks.
RegDescriptor* GetFpRegister(CompileContext* c, uint32_t mask, uint32_t typeByte) {
  mask &= kFpRegisters;
  uint32_t preferred = ((typeByte & 0x80) ? c->fpCallSafeMask : c->fpScratchMask) & mask;
  return GetRegisterA(c, mask, c->fpCallSafeMask, c->fpMruTail, c->fpUntouchedTail, preferred);
}

// Once no call is left, the call-safe and scratch masks both widen to the whole class: the
// preference no longer separates registers, and the untouched lists open to any request. The count
// stops at 0, so a further call only sets the same masks again.
uint32_t NoteCallEmitted(CompileContext* c) {
  if (c->callsLeft) c->callsLeft--;
  if (c->callsLeft) return c->callsLeft;
  c->intCallSafeMask = c->intScratchMask = kIntAllocatable;
  c->fpCallSafeMask = c->fpScratchMask = kFpRegisters;
  return kFpRegisters;
}

CodegenItem* MoveByClass(CompileContext* c, RegDescriptor* to, RegDescriptor* from) { return MOVAny(c, to, from); }
// No index register is given, so the address is just base plus disp; the two x87 loads below do
// the same for 32-bit and 64-bit values.
CodegenItem* LoadFromFrame(CompileContext* c, RegDescriptor* reg, RegDescriptor* base, int32_t disp) {
  return MOVrm(c, reg, base, nullptr, 1, disp);
}
CodegenItem* FldDword(CompileContext* c, RegDescriptor* reg, RegDescriptor* base, int32_t disp) {
  return FLDm32(c, reg, base, nullptr, 1, disp);
}
CodegenItem* FldQword(CompileContext* c, RegDescriptor* reg, RegDescriptor* base, int32_t disp) {
  return FLDm64(c, reg, base, nullptr, 1, disp);
}
