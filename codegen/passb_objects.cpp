// Generators of static field access, object and array allocation, type
// tests, throws and monitors. Most of them end in a call of a run-time
// routine: the arguments go to the routine's fixed registers, nothing
// survives in EAX, ECX, EDX or the x87 registers, the context word (the
// caller's inline record) is stored at [ESP] when the routine may reach the
// VM or raise, and the result comes back in EAX.
#include "codegen/passb_objects.h"

#include <algorithm>

#include "codegen/codegen_globals.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "codegen/emit_x87.h"
#include "codegen/operand_helpers.h"
#include "codegen/operand_setup.h"
#include "codegen/operand_setup_calls.h"
#include "codegen/passb_calls.h"
#include "codegen/passb_handlers.h"
#include "codegen/passb_handlers2.h"
#include "codegen/passb_table.h"
#include "codegen/regalloc.h"
#include "codegen/spill.h"
#include "frontend/install.h"
#include "frontend/opcodes.h"
#include "runtime/compile_context.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"
#include "runtime/stubs/alloc_monitor.h"
#include "runtime/stubs/runtime_routines.h"
#include "runtime/vm_interface.h"

// Set at start-up: java/lang/Object's method table and the collector's hooks.
extern uint32_t* objectMethodTable;
extern GcHookTable* gcHooks;
constexpr uint32_t kCpuFeatureCmov = 0x8000;

extern "C" {
// multianewarray: EAX = array class, EDX = dimensions, ECX = the
// registration record, the sizes at [ESP] upward, the outermost first.
void AllocMultiArray();
// Weak: until the routine is linked in, class initialisation in compiled
// code leaves the method to the interpreter.
void ClassInitBarrier() __attribute__((weak));
}

namespace {

RegDescriptor* R(CompileContext* c, int n) { return &c->registers[n]; }

[[noreturn]] void Fail(const char* who, uint32_t op) { throw eInternalException(who, op); }

uint32_t Address(void (*routine)()) { return reinterpret_cast<uint32_t>(routine); }

// A routine or stub whose address is still 0 (not linked, or start-up has
// not published it): the method stays interpreted.
uint32_t Target(uint32_t address, const char* who, const DagNode* node) {
  if (!address) throw eSilentException(who, node->op);
  return address;
}

void Effects(CompileContext* c, DagNode* node) {
  if (node->effects) EvalEffects(c, node->effects, 0, 0);
}

void Evaluate(CompileContext* c, DagNode* n) {
  if (!n) return;
  Operand scratch{};
  Resolve(c, n, kEvaluate, &scratch);
}

void EvaluateAndDrop(CompileContext* c, DagNode* n) {
  if (!n) return;
  Evaluate(c, n);
  Unuse(c, n, 0);
}

// An operand the generated code does not read: its use goes, and a node
// never evaluated takes its own operands' uses with it.
void Drop(CompileContext* c, DagNode* n) {
  if (n) Unuse(c, n, IsDone(n) ? 0 : 1);
}

DagNode* Cell(const DagNode* node, int i) {
  auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value));
  for (; cell && i > 0; --i) cell = cell->next;
  return cell ? static_cast<DagNode*>(cell->item) : nullptr;
}

int CellCount(const DagNode* node) {
  int n = 0;
  for (auto* cell = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(node->value)); cell; cell = cell->next) n++;
  return n;
}

VmClass* ClassOf(CompileContext* c, const DagNode* node, const char* who) {
  if (!c->classRefs || node->ref >= c->classRefCount) Fail(who, node->op);
  auto* k = static_cast<InstalledClass*>(c->classRefs[node->ref]);
  if (!k || !k->vmRef) Fail(who, node->op);
  return k->vmRef;
}

InstalledStaticVar* StaticOf(CompileContext* c, const DagNode* node) {
  if (!c->staticVars || node->ref >= c->staticVarCount) Fail("Static - static index", node->op);
  auto* s = static_cast<InstalledStaticVar*>(c->staticVars[node->ref]);
  if (!s) Fail("Static - static record", node->op);
  return s;
}

bool IsVolatile(const InstalledStaticVar* s) { return s->flags & kInstalledVarVolatile; }

void AtLeastOutgoing(CompileContext* c, uint32_t words) {
  if (c->maxCallArgWords < words) c->maxCallArgWords = words;
}

bool InProtectedRange(CompileContext* c, uint32_t kinds) {
  return c->currentBlock && (c->currentBlock->handlerMask & kinds);
}

// Nothing survives a call in EAX, ECX, EDX or the x87 registers.
void EmptyForCall(CompileContext* c) {
  FreeCallClobbered(c);
  FreeFpRegisters(c);
  FpMarkBeforeCall(c);
}

void CallMasks(CodegenItem* call, uint32_t reads, uint32_t resRead, uint32_t resWritten) {
  call->uses |= reads;
  call->defs |= 0xFF07;
  call->resRead = resRead;
  call->resWritten = resWritten;
}

// Operands into fixed registers, the heaviest first, each kept while the
// next is placed; then their uses are dropped. The registers keep the values
// until the call, which reads them.
struct Placement {
  DagNode* node;
  int reg;
};
void Place(CompileContext* c, Placement* p, int n) {
  std::stable_sort(p, p + n, [](const Placement& a, const Placement& b) {
    return a.node->needInt + a.node->needSecond > b.node->needInt + b.node->needSecond;
  });
  Operand o{};
  for (int i = 0; i < n; i++) {
    Resolve(c, p[i].node, R(c, p[i].reg)->mask, &o);
    R(c, p[i].reg)->locks++;
  }
  // A later placement may have displaced an earlier one.
  for (int i = 0; i < n; i++) Resolve(c, p[i].node, R(c, p[i].reg)->mask, &o);
  for (int i = 0; i < n; i++) Unuse(c, p[i].node, 0);
  for (int i = 0; i < n; i++) R(c, p[i].reg)->locks--;
}

// The routine's result in EAX, the newest register.
RegDescriptor* ResultInEax(CompileContext* c, DagNode* node) {
  RegDescriptor* eax = R(c, kEAX);
  if (node->useCount) SetRegisterValue(eax, node, false);
  MruMoveToHead(c, eax);
  return eax;
}

bool FpDestination(const DagNode* node, uint32_t mask) {
  if (!IsFpNode(node) || !(mask & kFpRegisters)) return false;
  return !(mask & 0xFF) || IsIntelFamily6() || node->fpUses;
}

// [address + d]: a constant address is absolute.
RegDescriptor* Base(const Operand& o, int32_t* disp) {
  if (!o.reg) *disp += static_cast<int32_t>(o.value);
  return o.reg;
}

void MarkStaticItem(CodegenItem* item, const InstalledStaticVar* s, bool store) {
  if (store) {
    item->resWritten |= kResStatics;
    item->resRead |= kResStoreOrder;
  } else {
    item->resRead |= kResStatics;
  }
  if (IsVolatile(s)) item->resWritten |= kResVolatile;
  item->extra = reinterpret_cast<uint32_t>(s);
}

// The static's address (operand 0) after its class-initialisation barrier
// or ordering node (operand 1), which is evaluated first and dropped.
void StaticAddress(CompileContext* c, DagNode* node, uint32_t avoid, Operand* o) {
  DagNode* address = Op0(c, node);
  if (!address) Fail("Static - no address", node->op);
  EvaluateAndDrop(c, Op1(c, node));
  Resolve(c, address, ((kIntAllocatable & c->availableMask) & ~avoid) | kImmediateOk, o);
}

template <typename F>
void Set(unsigned op, F f) {
  if (PassBEntry* e = PassBEntryFor(op)) e->generator = reinterpret_cast<void*>(f);
}

// ---- Allocation -------------------------------------------------------------------------

// Byte-size shift of the primitive element types 4..11 (boolean, char,
// float, double, byte, short, int, long).
constexpr int kElementShift[12] = {-1, -1, -1, -1, 0, 1, 2, 3, 0, 1, 2, 3};
constexpr uint32_t kReferenceElement = 2;

// Offsets in the execution environment of the thread's allocation pointer
// and limit, per fast allocator class.
constexpr int32_t kAllocPointer[kFastAllocatorCount] = {28, 100, 36, 108, 44};
constexpr int32_t kAllocLimit[kFastAllocatorCount] = {32, 104, 40, 112, 48};

// The object with `header` and `size` data bytes: inline from the thread's
// allocation area, refilled through the fast allocator of its class, or,
// above the fast allocators' sizes, through the sized slow path. env is
// the execution environment, seh the registration record; the one not
// needed is dropped.
CodegenItem* EmitAllocation(CompileContext* c, DagNode* node, uint32_t header, uint32_t size, DagNode* env,
                            DagNode* seh) {
  RegDescriptor* eax = R(c, kEAX);
  RegDescriptor* ecx = R(c, kECX);
  RegDescriptor* edx = R(c, kEDX);
  int k = FastAllocatorClass(size);
  if (k < 0) {
    uint32_t stub = Target(reinterpret_cast<uint32_t>(newObjectSizedStub), "EmitAllocation - no sized stub", node);
    Drop(c, env);
    Placement p[] = {{seh, kECX}};
    Place(c, p, 1);
    EmptyForCall(c);
    MOVrc(c, eax, header);
    MOVrc(c, edx, size);
    CodegenItem* call = CALLabs(c, stub);
    CallMasks(call, kMaskEAX | kMaskECX | kMaskEDX, 0x7008, 0x107080);
    return call;
  }
  uint32_t refill = Target(reinterpret_cast<uint32_t>(fastAllocators[k]), "EmitAllocation - no fast allocator", node);
  if (!gcHooks || !gcHooks->freeListHeads) throw eSilentException("EmitAllocation - no free lists", node->op);
  uint32_t head = reinterpret_cast<uint32_t>(&gcHooks->freeListHeads[kFastAllocatorCode[k]]);
  Drop(c, seh);
  Placement p[] = {{env, kECX}};
  Place(c, p, 1);
  EmptyForCall(c);
  MOVrc(c, edx, header);
  MOVrm(c, eax, ecx, nullptr, 0, kAllocPointer[k]);
  ALUrm(c, eax, ecx, nullptr, 0, kAllocLimit[k], kAluCmp);
  JccCount(c, kCondAE, 4);
  MOVmr(c, eax, nullptr, 0, 0, edx)->resWritten |= kResControl;
  LEArm(c, edx, eax, nullptr, 0, static_cast<int32_t>(kFastAllocatorObjectSize[k]));
  MOVmr(c, ecx, nullptr, 0, kAllocPointer[k], edx);
  JccCount(c, kCondAlways, 2);
  MOVrm(c, eax, nullptr, nullptr, 0, static_cast<int32_t>(head));
  CodegenItem* call = CALLabs(c, refill);
  CallMasks(call, kMaskEAX | kMaskEDX, 0x7008, 0x107080);
  return call;
}

void FinishAllocationCall(CompileContext* c, CodegenItem* call, uint32_t extraWritten) {
  call->resWritten |= extraWritten;
  if (InProtectedRange(c, 0x8000)) call->resWritten |= kResReachesHandler;
  NoteCallEmitted(c);
  c->frameFlags |= 3;
}

// A constant array length whose byte size the inline path can take.
bool InlineLength(const DagNode* length, int shift, uint32_t* n) {
  if (!length || !IsConstant(length)) return false;
  uint32_t v = ConstantValue(length);
  if (v >= 0x8000000u) return false;
  uint64_t bytes = static_cast<uint64_t>(v) << shift;
  if (bytes >= (1u << 30)) return false;
  *n = v;
  return true;
}

// ---- Monitors -----------------------------------------------------------------------------

struct MonitorOperands {
  DagNode* object;
  DagNode* base;   // the object's data base, never evaluated itself
  DagNode* env;
  DagNode* seh;
  DagNode* check;
};

// Cells: object, data base, execution environment, registration record,
// null check.
MonitorOperands ReadMonitor(CompileContext* c, DagNode* node) {
  MonitorOperands m{Cell(node, 0), Cell(node, 1), Cell(node, 2), Cell(node, 3), Cell(node, 4)};
  if (!m.object) Fail("Monitor - no object", node->op);
  (void)c;
  return m;
}

// Gives up r after the call registers were emptied: a value r still holds
// moves to a preserved register or to memory, never into EAX, ECX or EDX,
// which the monitor sequence overwrites.
void EvictKeepingCallRegisters(CompileContext* c, RegDescriptor* r) {
  RegDescriptor* held[3] = {R(c, kEAX), R(c, kECX), R(c, kEDX)};
  for (RegDescriptor* h : held) h->locks++;
  Evict(c, r);
  for (RegDescriptor* h : held) h->locks--;
}

bool InNativeMethod(CompileContext* c) { return c->method && (c->method->accessFlags & kAccNative); }

void LockOnMultiprocessor(CodegenItem* item) {
  if (processorCount > 1) {
    item->flags |= kItemLock;
    item->cLength += 1;
  }
}

RegDescriptor* MonitorThroughStub(CompileContext* c, DagNode* node, const MonitorOperands& m, bool enter) {
  uint32_t index = enter ? (InNativeMethod(c) ? kMonitorEnterNoSpStub : kMonitorEnterStub)
                         : InNativeMethod(c) ? kMonitorExitNoSpStub
                         : node->ref         ? kMonitorExitReraiseStub
                                             : kMonitorExitStub;
  uint32_t stub = Target(reinterpret_cast<uint32_t>(monitorStubs[index]), "Monitor - no monitor stub", node);
  Effects(c, node);
  EvaluateAndDrop(c, m.check);
  Drop(c, m.base);
  Drop(c, m.env);
  Placement p[] = {{m.object, kEAX}, {m.seh, kEDX}};
  Place(c, p, m.seh ? 2 : 1);
  EmptyForCall(c);
  CodegenItem* call = CALLabs(c, stub);
  CallMasks(call, kMaskEAX | kMaskEDX, 0xD8009,
            (InProtectedRange(c, 0x20000) ? 0x11F084u : 0x11F080u) | kResControl);
  NoteCallEmitted(c);
  c->frameFlags |= 3;
  return nullptr;
}

}  // namespace

// ---- Statics -----------------------------------------------------------------------------------

RegDescriptor* OperGetStatic32(CompileContext* c, DagNode* node, uint32_t mask) {
  InstalledStaticVar* s = StaticOf(c, node);
  Effects(c, node);
  bool fp = FpDestination(node, mask);
  Operand o{};
  StaticAddress(c, node, 0, &o);
  if (o.reg) o.reg->locks++;
  Unuse(c, Op0(c, node), 0);
  if (o.reg) o.reg->locks--;
  RegDescriptor* d = fp ? GetFpRegister(c, FpMask(mask) & c->availableMask, node->type)
                        : GetIntRegister(c, IntMask(mask) & c->availableMask, node->type);
  int32_t disp = 0;
  RegDescriptor* b = Base(o, &disp);
  MarkStaticItem(fp ? FLDm32(c, d, b, nullptr, 0, disp) : MOVrm(c, d, b, nullptr, 0, disp), s, false);
  if (fp) d->flags = (d->flags & ~kRegPrecisionMask) | FloatPrecision;
  SetRegisterValue(d, node, false);
  return d;
}

RegDescriptor* OperGetStatic64(CompileContext* c, DagNode* node, uint32_t mask, uint32_t maskHigh) {
  InstalledStaticVar* s = StaticOf(c, node);
  Effects(c, node);
  bool fp = FpDestination(node, mask);
  Operand o{};
  StaticAddress(c, node, 0, &o);
  int32_t disp = 0;
  RegDescriptor* b = Base(o, &disp);
  // Both words are read through the address: it stays locked until the
  // second load.
  if (b) b->locks++;
  Unuse(c, Op0(c, node), 0);
  if (fp) {
    if (b) b->locks--;
    RegDescriptor* d = GetFpRegister(c, FpMask(mask) & c->availableMask, node->type);
    MarkStaticItem(FLDm64(c, d, b, nullptr, 0, disp), s, false);
    d->flags = (d->flags & ~kRegPrecisionMask) | DoublePrecision;
    SetRegisterValue(d, node, false);
    return d;
  }
  RegDescriptor* lo = GetIntRegister(c, IntMask(mask) & c->availableMask, node->type);
  lo->locks++;
  uint32_t hm = IntMask(maskHigh) & c->availableMask & ~lo->mask;
  if (!hm) hm = kIntAllocatable & c->availableMask & ~lo->mask;
  RegDescriptor* hi = GetIntRegister(c, hm, node->type);
  // The low word first would overwrite an address held in lo; then the
  // high word goes first.
  if (b == lo) {
    MarkStaticItem(MOVrm(c, hi, b, nullptr, 0, disp + 4), s, false);
    MarkStaticItem(MOVrm(c, lo, b, nullptr, 0, disp), s, false);
  } else {
    MarkStaticItem(MOVrm(c, lo, b, nullptr, 0, disp), s, false);
    MarkStaticItem(MOVrm(c, hi, b, nullptr, 0, disp + 4), s, false);
  }
  lo->locks--;
  if (b) b->locks--;
  SetRegisterValue(lo, node, false);
  SetRegisterValue(hi, node, true);
  return lo;
}

// A rounding served by a static store reads the static back.
static void ServeStaticRounding(CompileContext* c, InstalledStaticVar* s, DagNode* rounding, DagNode* value,
                                RegDescriptor* b, int32_t disp, bool wide) {
  if (b) b->locks++;
  ServeRounding(c, rounding, value, [&](RegDescriptor* d) {
    CodegenItem* load = wide ? FLDm64(c, d, b, nullptr, 0, disp) : FLDm32(c, d, b, nullptr, 0, disp);
    MarkStaticItem(load, s, false);
    return load;
  });
  if (b) b->locks--;
}

RegDescriptor* OperPutStatic32(CompileContext* c, DagNode* node) {
  InstalledStaticVar* s = StaticOf(c, node);
  DagNode* value = Op2(c, node);
  if (!value) Fail("OperPutStatic32", node->op);
  DagNode* rounding = nullptr;
  if (!(s->flags & kInstalledVarVolatile)) value = BypassRounding(c, value, false, &rounding);
  Effects(c, node);
  uint32_t vm = (IsFpNode(value) ? 0xFFEF : 0xEF) & c->availableMask;
  if (IsConstant(value) && value->useCount < 5) vm |= kImmediateOk;
  Operand v{}, o{};
  Resolve(c, value, vm, &v);
  if (v.reg) v.reg->locks++;
  StaticAddress(c, node, v.reg ? v.reg->mask : 0, &o);
  // The address may have displaced the value.
  if (o.reg) o.reg->locks++;
  if (v.reg) v.reg->locks--;
  Resolve(c, value, vm, &v);
  if (o.reg) o.reg->locks--;
  int32_t disp = 0;
  RegDescriptor* b = Base(o, &disp);
  CodegenItem* item;
  if (v.reg && IsFpRegister(v.reg)) item = FSTm32(c, b, nullptr, 0, disp, v.reg);
  else if (v.reg) item = MOVmr(c, b, nullptr, 0, disp, v.reg);
  else item = MOVmc(c, b, nullptr, 0, disp, v.value);
  MarkStaticItem(item, s, true);
  ServeStaticRounding(c, s, rounding, value, b, disp, false);
  Unuse(c, Op0(c, node), 0);
  Unuse(c, value, 0);
  return nullptr;
}

RegDescriptor* OperPutStatic64(CompileContext* c, DagNode* node) {
  InstalledStaticVar* s = StaticOf(c, node);
  DagNode* value = Op2(c, node);
  if (!value) Fail("OperPutStatic64", node->op);
  DagNode* rounding = nullptr;
  if (!(s->flags & kInstalledVarVolatile)) value = BypassRounding(c, value, true, &rounding);
  Effects(c, node);
  uint32_t vm = IsFpNode(value) ? 0xFFEF : 0xEF;
  if (IsConstant(value) && value->useCount < 5) vm |= kImmediateOk;
  Operand v{}, o{};
  ResolveStoreValue64(c, value, vm, &v);
  uint32_t held = (v.reg ? v.reg->mask : 0) | (v.regHigh ? v.regHigh->mask : 0);
  if (v.reg) v.reg->locks++;
  if (v.regHigh) v.regHigh->locks++;
  StaticAddress(c, node, held, &o);
  if (v.reg) v.reg->locks--;
  if (v.regHigh) v.regHigh->locks--;
  int32_t disp = 0;
  RegDescriptor* b = Base(o, &disp);
  if (v.reg && IsFpRegister(v.reg)) {
    MarkStaticItem(FSTm64(c, b, nullptr, 0, disp, v.reg), s, true);
  } else {
    MarkStaticItem(v.reg ? MOVmr(c, b, nullptr, 0, disp, v.reg) : MOVmc(c, b, nullptr, 0, disp, v.value), s, true);
    MarkStaticItem(v.regHigh ? MOVmr(c, b, nullptr, 0, disp + 4, v.regHigh)
                             : MOVmc(c, b, nullptr, 0, disp + 4, v.valueHigh),
                   s, true);
  }
  ServeStaticRounding(c, s, rounding, value, b, disp, true);
  Unuse(c, Op0(c, node), 0);
  if (IsTwoWords(value)) Unuse64(c, value, 0);
  else Unuse(c, value, 0);
  return nullptr;
}

RegDescriptor* OperClassInit(CompileContext* c, DagNode* node) {
  uint32_t barrier = Target(Address(ClassInitBarrier), "OperClassInit - no barrier routine", node);
  Effects(c, node);
  DagNode* k = Op0(c, node);
  if (!k) Fail("OperClassInit", node->op);
  Operand o{};
  Resolve(c, k, kImmediateOk, &o);
  if (o.reg) Fail("OperClassInit - class not a constant", node->op);
  Unuse(c, k, 0);
  RegDescriptor* eax = R(c, kEAX);
  EvictLocked(c, eax);
  // The barrier overwrites its own call with MOV EAX, imm32 once the class
  // is initialised: the two items stay a pair of 5-byte instructions.
  MOVrc(c, eax, o.value);
  // The call emitter marks every register as written; this routine keeps
  // all but EAX, so the others keep their last items.
  CodegenItem* saved[kRegisterCount][2];
  for (int i = 0; i < kRegisterCount; i++) {
    saved[i][0] = c->registers[i].lastDef;
    saved[i][1] = c->registers[i].lastUse;
  }
  CodegenItem* call = CALLabs(c, barrier);
  for (int i = 0; i < kRegisterCount; i++) {
    c->registers[i].lastDef = saved[i][0];
    c->registers[i].lastUse = saved[i][1];
  }
  call->uses = AddressUse(kMaskESP) | kMaskEAX;
  call->defs = kMaskEAX;
  call->resRead = 0xDF001;
  call->resWritten = 0x1DF080 | (InProtectedRange(c, 0x104A807) ? kResReachesHandler : 0);
  eax->lastDef = eax->lastUse = call;
  Release(c, eax);
  c->frameFlags |= 1;
  return nullptr;
}

RegDescriptor* OperMethodTableOrObject(CompileContext* c, DagNode* node) {
  DagNode* object = Op0(c, node);
  if (!object) Fail("OperMethodTableOrObject", node->op);
  if (!objectMethodTable) throw eSilentException("OperMethodTableOrObject - no Object method table", node->op);
  Effects(c, node);
  if (DagNode* other = Op1(c, node)) Unuse(c, other, 0);
  Operand o{};
  Resolve(c, object, 0xEA & c->availableMask, &o);
  o.reg->locks++;
  Unuse(c, object, 0);
  RegDescriptor* d = GetIntRegister(c, 0xEA & c->availableMask, node->type);
  o.reg->locks--;
  // Operand 0 is the header word itself (the object's MethodTable node).
  if (d != o.reg) MOVrr(c, d, o.reg);
  // Arrays (nonzero low five bits of the header) take java/lang/Object's.
  TESTrc(c, d, 31);
  uint32_t table = reinterpret_cast<uint32_t>(objectMethodTable);
  if (cpuFeatures & kCpuFeatureCmov) {
    d->locks++;
    RegDescriptor* t = GetIntRegister(c, kIntAllocatable & c->availableMask & ~d->mask, 0);
    d->locks--;
    MOVrc(c, t, table)->resWritten &= ~kResAluFlags;
    CMOVrr(c, kCondNE, d, t);
  } else {
    CMOVrc(c, kCondNE, d, table);
  }
  SetRegisterValue(d, node, false);
  return d;
}

// ---- Allocation ------------------------------------------------------------------------------

RegDescriptor* OperNew(CompileContext* c, DagNode* node) {
  VmClass* k = ClassOf(c, node, "OperNew");
  DagNode* env = Op1(c, node);
  DagNode* seh = Op2(c, node);
  if (!seh) Fail("OperNew", node->op);
  EvaluateAndDrop(c, Op0(c, node));
  Effects(c, node);
  CodegenItem* call;
  if (reinterpret_cast<const uint32_t*>(k)[0x24 / 4]) {
    // The VM allocates this class itself.
    uint32_t stub = Target(reinterpret_cast<uint32_t>(newObjectStub), "OperNew - no object stub", node);
    Drop(c, env);
    Placement p[] = {{seh, kEDX}};
    Place(c, p, 1);
    EmptyForCall(c);
    MOVrc(c, R(c, kEAX), reinterpret_cast<uint32_t>(k));
    call = CALLabs(c, stub);
    CallMasks(call, kMaskEAX | kMaskEDX, 0x7008, 0x107080);
  } else {
    call = EmitAllocation(c, node, reinterpret_cast<uint32_t>(k->methodTable), k->instanceSize, env, seh);
  }
  FinishAllocationCall(c, call, 0);
  return ResultInEax(c, node);
}

RegDescriptor* OperNewArray(CompileContext* c, DagNode* node) {
  uint32_t type = node->ref;
  if (type >= 12 || kElementShift[type] < 0) Fail("OperNewArray - element type", node->op);
  int shift = kElementShift[type];
  DagNode* length = Op0(c, node);
  DagNode* env = Op1(c, node);
  DagNode* seh = Op2(c, node);
  if (!length || !seh) Fail("OperNewArray", node->op);
  Effects(c, node);
  uint32_t n;
  CodegenItem* call;
  if (InlineLength(length, shift, &n)) {
    Unuse(c, length, 0);
    call = EmitAllocation(c, node, n << 5 | type, n << shift, env, seh);
  } else {
    uint32_t stub = Target(reinterpret_cast<uint32_t>(newArrayStub), "OperNewArray - no array stub", node);
    Drop(c, env);
    Placement p[] = {{length, kEDX}, {seh, kECX}};
    Place(c, p, 2);
    EmptyForCall(c);
    MOVrc(c, R(c, kEAX), type);
    call = CALLabs(c, stub);
    CallMasks(call, kMaskEAX | kMaskECX | kMaskEDX, 0x7008, 0x107080);
  }
  FinishAllocationCall(c, call, kResControl);
  return ResultInEax(c, node);
}

RegDescriptor* OperANewArray(CompileContext* c, DagNode* node) {
  VmClass* element = ClassOf(c, node, "OperANewArray");
  // Cells: length, class initialisation, execution environment,
  // registration record.
  DagNode* length = Cell(node, 0);
  DagNode* init = Cell(node, 1);
  DagNode* env = Cell(node, 2);
  DagNode* seh = Cell(node, 3);
  if (!length || !seh) Fail("OperANewArray", node->op);
  Effects(c, node);
  EvaluateAndDrop(c, init);
  RegDescriptor* eax = R(c, kEAX);
  uint32_t classWord = reinterpret_cast<uint32_t>(element);
  uint32_t n;
  CodegenItem* call;
  if (InlineLength(length, 2, &n)) {
    Unuse(c, length, 0);
    // The element class lies in the word after the last element.
    call = EmitAllocation(c, node, n << 5 | kReferenceElement, n * 4 + 4, env, seh);
    FinishAllocationCall(c, call, kResControl);
    MOVmc(c, eax, nullptr, 0, static_cast<int32_t>(n * 4 + 8), classWord)->resWritten |= kResControl;
  } else {
    uint32_t stub = Target(reinterpret_cast<uint32_t>(newArrayStub), "OperANewArray - no array stub", node);
    Drop(c, env);
    // The length is read once more after the call, to find the class word.
    Use(length);
    Placement p[] = {{length, kEDX}, {seh, kECX}};
    Place(c, p, 2);
    EmptyForCall(c);
    MOVrc(c, eax, kReferenceElement);
    call = CALLabs(c, stub);
    CallMasks(call, kMaskEAX | kMaskECX | kMaskEDX, 0x7008, 0x107080);
    FinishAllocationCall(c, call, kResControl);
    eax->locks++;
    Operand o{};
    Resolve(c, length, kMaskEDX, &o);
    MOVmc(c, eax, o.reg, 2, 8, classWord)->resWritten |= kResControl;
    Unuse(c, length, 0);
    eax->locks--;
  }
  return ResultInEax(c, node);
}

RegDescriptor* OperMultiANewArray(CompileContext* c, DagNode* node) {
  VmClass* k = ClassOf(c, node, "OperMultiANewArray");
  uint32_t routine = Target(Address(AllocMultiArray), "OperMultiANewArray - no routine", node);
  // Cells: class initialisation, registration record, then the dimensions,
  // innermost first.
  int cells = CellCount(node);
  int dims = cells - 2;
  if (dims < 1 || dims > 255 || static_cast<uint32_t>(dims) != node->valueHigh) Fail("OperMultiANewArray", node->op);
  DagNode* init = Cell(node, 0);
  DagNode* seh = Cell(node, 1);
  if (!seh) Fail("OperMultiANewArray", node->op);
  int need = 0;
  for (int i = 0; i < cells; i++)
    if (DagNode* d = Cell(node, i)) need = std::max(need, d->needInt + d->needSecond);
  if (node->effects) EvalEffects(c, node->effects, need / 2, need - need / 2);
  // The outermost dimension at [ESP], the others above it.
  AtLeastOutgoing(c, static_cast<uint32_t>(dims));
  for (int i = 0; i < dims; i++) {
    DagNode* d = Cell(node, 2 + i);
    if (!d) Fail("OperMultiANewArray", node->op);
    StoreOutgoingArgument(c, d, 4 * (dims - 1 - i));
  }
  EvaluateAndDrop(c, init);
  Placement p[] = {{seh, kECX}};
  Place(c, p, 1);
  EmptyForCall(c);
  MOVrc(c, R(c, kEAX), reinterpret_cast<uint32_t>(k));
  MOVrc(c, R(c, kEDX), static_cast<uint32_t>(dims));
  CodegenItem* call = CALLabs(c, routine);
  CallMasks(call, kMaskEAX | kMaskECX | kMaskEDX, 0xD8021 | kResOutArgs,
            0x1100A0 | kResControl | (InProtectedRange(c, 0x104A807) ? kResReachesHandler : 0));
  NoteCallEmitted(c);
  c->frameFlags |= 3;
  return ResultInEax(c, node);
}

// ---- Throws ---------------------------------------------------------------------------------

namespace {

// A routine that raises and never comes back: the call ends the block.
void ThrowCall(CompileContext* c, uint32_t routine, uint32_t reads) {
  StoreInlineEntryWord(c);
  CodegenItem* call = CALLabs(c, routine);
  CallMasks(call, reads, 0x7008, 0x107080);
  call->resWritten |= kResReachesHandler;
  PushJumpChain(c, call);
  NoteCallEmitted(c);
  c->frameFlags |= 3;
}

}  // namespace

RegDescriptor* OperAThrow(CompileContext* c, DagNode* node) {
  DagNode* object = Op0(c, node);
  if (!object) Fail("OperAThrow", node->op);
  Effects(c, node);
  Placement p[] = {{object, kEAX}};
  Place(c, p, 1);
  EmptyForCall(c);
  ThrowCall(c, Address(ThrowObject), kMaskEAX);
  return nullptr;
}

RegDescriptor* OperLinkError(CompileContext* c, DagNode* node) {
  Effects(c, node);
  EmptyForCall(c);
  MOVrc(c, R(c, kEAX), node->value);
  ThrowCall(c, Address(ThrowByErrorCode), kMaskEAX);
  return nullptr;
}

RegDescriptor* OperUnresolved(CompileContext* c, DagNode* node) {
  Effects(c, node);
  EmptyForCall(c);
  AtLeastOutgoing(c, 2);
  MOVrc(c, R(c, kEAX), node->valueHigh);
  MOVrc(c, R(c, kEDX), node->value);
  ThrowCall(c, Address(ThrowUnresolvedReference), kMaskEAX | kMaskEDX);
  return nullptr;
}

// ---- Type tests -----------------------------------------------------------------------------

RegDescriptor* OperCheckCast(CompileContext* c, DagNode* node, uint32_t) {
  DagNode* test = Op0(c, node);
  if (!test) Fail("OperCheckCast", node->op);
  Effects(c, node);
  Operand o{};
  Resolve(c, test, 0xEF & c->availableMask, &o);
  if (!o.reg) Fail("OperCheckCast - test not in a register", node->op);
  o.reg->locks++;
  Unuse(c, test, 0);
  o.reg->locks--;
  CodegenItem* item = CheckCastFail(c, o.reg);
  if (InProtectedRange(c, 0x10F)) item->resWritten |= kResReachesHandler;
  c->frameFlags |= 1;
  return nullptr;
}

RegDescriptor* OperInstanceOfFinal(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* object = Op0(c, node);
  DagNode* clazz = Op1(c, node);
  if (!object || !clazz) Fail("OperInstanceOfFinal", node->op);
  if (!IsConstant(clazz)) Fail("How?", node->op);
  auto* k = reinterpret_cast<VmClass*>(static_cast<uintptr_t>(ConstantValue(clazz)));
  if (!k) Fail("How?", node->op);
  Effects(c, node);
  // SETcc needs a register with a low byte.
  constexpr uint32_t kByteRegs = 0x0F;
  uint32_t m = IntMask(mask) & kByteRegs & c->availableMask;
  if (!m) m = kByteRegs & c->availableMask;
  Operand o{};
  Resolve(c, object, m, &o);
  Unuse(c, clazz, 0);
  o.reg->locks++;
  Unuse(c, object, 0);
  o.reg->locks--;
  RegDescriptor* d = GetIntRegister(c, m, node->type);
  if (d != o.reg) MOVrr(c, d, o.reg);
  GenInstanceOf(c, d, d, reinterpret_cast<uint32_t>(k->methodTable), static_cast<int>(node->ref & 0xFF));
  SetRegisterValue(d, node, false);
  return d;
}

RegDescriptor* OperInstanceOf(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* object = Op0(c, node);
  DagNode* test = Op1(c, node);
  if (!object || !test) Fail("OperInstanceOf", node->op);
  Effects(c, node);
  // The test gives 1 for null, right for checkcast; instanceof of null is 0:
  // the result is the test AND (object != 0).
  constexpr uint32_t kByteRegs = 0x0F;
  uint32_t m = IntMask(mask) & kByteRegs & c->availableMask;
  if (!m) m = kByteRegs & c->availableMask;
  Operand t{}, o{};
  bool testFirst = test->needInt + test->needSecond >= object->needInt + object->needSecond;
  if (testFirst) {
    Resolve(c, test, m, &t);
    t.reg->locks++;
    Resolve(c, object, kIntAllocatable & c->availableMask & ~t.reg->mask, &o);
    t.reg->locks--;
  } else {
    Resolve(c, object, kIntAllocatable & c->availableMask, &o);
    o.reg->locks++;
    Resolve(c, test, m & ~o.reg->mask, &t);
    o.reg->locks--;
  }
  o.reg->locks++;
  t.reg->locks++;
  Resolve(c, test, t.reg->mask, &t);
  Resolve(c, object, o.reg->mask, &o);
  Unuse(c, object, 0);
  t.reg->locks--;
  Unuse(c, test, 0);
  RegDescriptor* d = GetIntRegister(c, m & ~o.reg->mask, node->type);
  if (d != t.reg) MOVrr(c, d, t.reg);
  CodegenItem* item = GenAInstanceOf(c, d, d, reinterpret_cast<uint32_t>(o.reg));
  // The Special reads the object's register too.
  item->uses |= o.reg->mask;
  o.reg->lastUse = item;
  o.reg->locks--;
  SetRegisterValue(d, node, false);
  return d;
}

RegDescriptor* OperInstanceOfCall(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* object = Op0(c, node);
  DagNode* clazz = Op1(c, node);
  if (!object || !clazz) Fail("OperInstanceOfCall", node->op);
  (void)mask;
  Effects(c, node);
  if (DagNode* seh = Op2(c, node)) Unuse(c, seh, 0);
  RegDescriptor* ecx = R(c, kECX);
  ecx->locks++;
  Placement p[] = {{object, kEAX}, {clazz, kEDX}};
  Place(c, p, 2);
  ecx->locks--;
  EmptyForCall(c);
  uint32_t kinds = node->ref & 0xFF;
  if (kinds & 1) MOVrm(c, ecx, R(c, kEAX), nullptr, 0, 0);
  CodegenItem* test = InstanceOfCallSpecial(c, static_cast<int>(kinds));
  test->defs |= 0xFF07;
  NoteCallEmitted(c);
  // The routine behind the test may reach the VM with [ESP] as its context
  // word: the frame keeps an outgoing word for it.
  c->frameFlags |= 2 | 1;
  return ResultInEax(c, node);
}

RegDescriptor* OperSubclassOf(CompileContext* c, DagNode* node, uint32_t mask) {
  DagNode* a = Op0(c, node);
  DagNode* b = Op1(c, node);
  if (!a || !b) Fail("OperSubclassOf", node->op);
  (void)mask;
  Effects(c, node);
  RegDescriptor* ecx = R(c, kECX);
  ecx->locks++;
  Placement p[] = {{a, kEAX}, {b, kEDX}};
  Place(c, p, 2);
  ecx->locks--;
  EmptyForCall(c);
  MOVrm(c, ecx, R(c, kEAX), nullptr, 0, 0x84);
  CodegenItem* test = SubclassOfCall(c, static_cast<int>(node->ref & 0xFF));
  test->defs |= 0xFF07;
  NoteCallEmitted(c);
  c->frameFlags |= 1;
  return ResultInEax(c, node);
}

// ---- Monitors ------------------------------------------------------------------------------

RegDescriptor* OperMonitorEnter(CompileContext* c, DagNode* node) {
  MonitorOperands m = ReadMonitor(c, node);
  if (!fastMonitors) return MonitorThroughStub(c, node, m, true);
  if (!m.env) Fail("OperMonitorEnter", node->op);
  Effects(c, node);
  // A null object faults at the lock word, inside the unmapped low region.
  DagNode* implicit = PrepareNullCheck(c, m.check, true, 4);
  if (!implicit) EvaluateAndDrop(c, m.check);
  // The object twice: in EBX for the VM (passed on by the stub) and in EDX
  // for the lock word; the owner's lock word (the thread's environment) in
  // ECX.
  Use(m.object);
  Placement p[] = {{m.object, kEBX}, {m.object, kEDX}, {m.env, kECX}};
  Place(c, p, 3);
  Drop(c, m.base);
  Drop(c, m.seh);
  RegDescriptor* eax = R(c, kEAX);
  RegDescriptor* ebx = R(c, kEBX);
  ebx->locks++;
  EmptyForCall(c);
  // The stub path may leave EBX changed by the VM only through the
  // object's own value: EBX is given up as well.
  ebx->locks--;
  EvictKeepingCallRegisters(c, ebx);
  bool savedXor = c->zeroByXor;
  c->zeroByXor = 1;
  MOVrc(c, eax, 0);
  c->zeroByXor = savedXor;
  CodegenItem* x = CMPXCHGmr(c, R(c, kECX), R(c, kEDX), nullptr, 0, 4);
  LockOnMultiprocessor(x);
  x->uses |= kMaskEBX;
  x->resWritten |= kResControl;
  if (implicit) CompleteNullCheck(c, implicit);
  CodegenItem* branch = JccStub(c, kCondNE, InNativeMethod(c) ? 9 : 6, 0, 1);
  branch->uses |= kMaskEAX | kMaskECX | kMaskEDX | kMaskEBX;
  branch->defs |= 0xFF07;
  AppendLabel(c, nullptr);
  NoteCallEmitted(c);
  c->frameFlags |= 1;
  return nullptr;
}

RegDescriptor* OperMonitorExit(CompileContext* c, DagNode* node) {
  MonitorOperands m = ReadMonitor(c, node);
  if (!fastMonitors) return MonitorThroughStub(c, node, m, false);
  if (!m.env) Fail("OperMonitorExit", node->op);
  Effects(c, node);
  DagNode* implicit = PrepareNullCheck(c, m.check, true, 4);
  if (!implicit) EvaluateAndDrop(c, m.check);
  RegDescriptor* eax = R(c, kEAX);
  RegDescriptor* ebx = R(c, kEBX);
  RegDescriptor* ecx = R(c, kECX);
  RegDescriptor* edx = R(c, kEDX);
  edx->locks++;
  ebx->locks++;
  // The object for the lock word in ECX; the expected lock word (owner,
  // count 0: the thread's environment) in EAX.
  Placement p[] = {{m.object, kECX}, {m.env, kEAX}};
  Place(c, p, 2);
  edx->locks--;
  ebx->locks--;
  Drop(c, m.base);
  Drop(c, m.seh);
  EmptyForCall(c);
  EvictKeepingCallRegisters(c, ebx);
  bool savedXor = c->zeroByXor;
  c->zeroByXor = 1;
  MOVrc(c, edx, 0);
  c->zeroByXor = savedXor;
  MOVrr(c, ebx, eax);
  CodegenItem* x = CMPXCHGmr(c, edx, ecx, nullptr, 0, 4);
  LockOnMultiprocessor(x);
  x->resWritten |= kResControl;
  if (implicit) CompleteNullCheck(c, implicit);
  bool native = InNativeMethod(c);
  if (InProtectedRange(c, 0x20000)) {
    // Inside protected code the routine is called in line, so that what it
    // raises is raised at a return address within the range.
    uint32_t routine = native ? Address(MonitorExitFastNoSP)
                       : node->ref ? Address(MonitorExitFastReraise)
                                   : Address(MonitorExitFast);
    JccCount(c, kCondE, 1);
    CodegenItem* call = CALLabs(c, routine);
    CallMasks(call, kMaskEAX | kMaskEBX | kMaskECX, 0xD8009, 0x11F084 | kResControl);
  } else {
    CodegenItem* branch = JccStub(c, kCondNE, native ? 10 : node->ref ? 7 : 8, 0, 1);
    branch->uses |= kMaskEAX | kMaskEBX | kMaskECX;
    branch->defs |= 0xFF07;
    AppendLabel(c, nullptr);
  }
  NoteCallEmitted(c);
  c->frameFlags |= 1;
  return nullptr;
}

void RegisterObjectHandlers() {
  Set(GetStatic32, OperGetStatic32);
  Set(GetStatic64, OperGetStatic64);
  Set(PutStatic32, OperPutStatic32);
  Set(PutStatic64, OperPutStatic64);
  Set(ClassInit, OperClassInit);
  Set(MethodTableOrObject, OperMethodTableOrObject);
  Set(New, OperNew);
  Set(NewArray, OperNewArray);
  Set(ANewArray, OperANewArray);
  Set(MultiANewArray, OperMultiANewArray);
  Set(AThrow, OperAThrow);
  Set(LinkError, OperLinkError);
  Set(Unresolved, OperUnresolved);
  Set(CheckCast, OperCheckCast);
  Set(InstanceOf, OperInstanceOf);
  Set(InstanceOfFinal, OperInstanceOfFinal);
  Set(InstanceOfCall, OperInstanceOfCall);
  Set(SubclassOf, OperSubclassOf);
  Set(MonitorEnter, OperMonitorEnter);
  Set(MonitorExit, OperMonitorExit);
}
