// Pass1: bytecode to records. The code is not trusted: every branch,
// switch and exception-table target must be an instruction start inside
// the code, every local index below max_locals and every constant-pool
// index in range and of the kind the instruction needs; anything else
// throws, and the method stays interpreted.
#include "frontend/pass1.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "frontend/bytecode.h"
#include "frontend/inline.h"
#include "frontend/install.h"
#include "frontend/node_model.h"
#include "frontend/opcodes.h"
#include "frontend/pass2.h"
#include "frontend/oper_tables.h"
#include "frontend/vm_services.h"
#include "runtime/class_prep.h"
#include "runtime/compile_context.h"
#include "runtime/compile_pipeline.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/options.h"
#include "runtime/signatures.h"
#include "runtime/startup.h"
#include "runtime/storage.h"
#include "runtime/vtune.h"

// ---- Tables --------------------------------------------------------------------

namespace {

constexpr std::array<BytecodeOp, 256> MakeBytecodeOpTable() {
  std::array<BytecodeOp, 256> t{};
  // pop .. swap
  const uint8_t shuffleTypes[] = {0, 0, 1, 1, 1, 2, 2, 2, 1};
  const uint8_t shuffleOps[] = {Pop, Pop2, Dup, DupX1, DupX2, Dup2, Dup2X1, Dup2X2, Swap};
  for (int i = 0; i < 9; ++i) t[0x57 + i] = {shuffleTypes[i], shuffleOps[i]};
  const uint8_t byKind[] = {kTypeInt, kTypeLong, kTypeFloat, kTypeDouble};
  // iadd .. dneg: four kinds in turn
  for (int op = 0x60; op <= 0x77; ++op) t[op] = {byKind[(op - 0x60) % 4], uint8_t(op - kJavaArithmeticOffset)};
  // shifts and logic alternate int and long
  for (int op = 0x78; op <= 0x83; ++op)
    t[op] = {byKind[(op - 0x78) % 2], uint8_t(op - kJavaArithmeticOffset)};
  // conversions i2l .. i2s, then the compares
  const uint8_t conversionTypes[] = {kTypeLong,  kTypeFloat, kTypeDouble, kTypeInt, kTypeFloat,
                                     kTypeDouble, kTypeInt,  kTypeLong,   kTypeDouble, kTypeInt,
                                     kTypeLong,  kTypeFloat, kTypeInt,    kTypeInt, kTypeInt};
  for (int i = 0; i < 15; ++i) t[0x85 + i] = {conversionTypes[i], uint8_t(0x85 + i - kJavaArithmeticOffset)};
  for (int op = 0x94; op <= 0x98; ++op) t[op] = {kTypeInt, uint8_t(op - kJavaArithmeticOffset)};
  // conditional branches on one operand, and the two-operand ones' branch half
  for (int op = 0x99; op <= 0x9e; ++op) t[op] = {0, uint8_t(op - kJavaArithmeticOffset)};
  for (int op = 0x9f; op <= 0xa4; ++op) t[op] = {0, uint8_t(op - 6 - kJavaArithmeticOffset)};
  t[0xa5] = {0, IfEq};
  t[0xa6] = {0, IfNe};
  t[0xa7] = {0, Goto};
  t[0xc6] = {0, IfEq};
  t[0xc7] = {0, IfNe};
  t[0xc8] = {0, Goto};
  t[0xbb] = {1, New};
  t[0xbd] = {1, ANewArray};
  t[0xc0] = {1, CheckCast};
  t[0xc1] = {1, InstanceOf};
  t[0xdd] = t[0xbb];
  t[0xde] = t[0xbd];
  t[0xe0] = t[0xc0];
  t[0xe1] = t[0xc1];
  t[0xbe] = {1, ArrayLength};
  t[0xc2] = {0, MonitorEnter};
  t[0xc3] = {0, MonitorExit};
  return t;
}

}  // namespace

const std::array<BytecodeOp, 256> BytecodeOpTable = MakeBytecodeOpTable();

const uint64_t ConstOpcodeValues[16] = {
    0, 0, static_cast<uint32_t>(-1), 0, 1, 2, 3, 4, 5, 0, 1, 0, 0x3F800000, 0x40000000, 0,
    0x3FF0000000000000ull};
const uint8_t ConstOpcodeTypes[16] = {0, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 0x25, 0x25, 0x25, 0x26, 0x26};

namespace {

constexpr uint16_t kNoLocalSlot = 0xFFFF;
constexpr int kMaxInvokeRereads = 4;

[[noreturn]] void Fail(const char* message, uint32_t code = 0) {
  throw eInternalException(message, code);
}

DagNode* NewRecord(CompileContext* context, uint32_t position) {
  return NewNodeAtPc(&context->storage, position, 0);
}

void SetRecord(DagNode* r, uint16_t op, uint8_t type) {
  r->op = op;
  r->type = type;
}

uint32_t LineOf(CompileContext* context, uint32_t pc) {
  return MakePosition(0, LookupLineNumber(context->method, pc));
}

DagNode* LastOfChain(DagNode* r) {
  while (DagNode* next = RecordNext(r)) r = next;
  return r;
}

// Puts record in front of before, which is the record at pcMap[pc] or a
// later one in its chain.
void LinkBefore(CompileContext* context, DagNode* record, DagNode* before, uint32_t pc) {
  DagNode* prev = RecordPrev(before);
  SetRecordPrev(record, prev);
  SetRecordNext(record, before);
  SetRecordPrev(before, record);
  if (prev) SetRecordNext(prev, record);
  if (context->pcMap[pc] == before) context->pcMap[pc] = record;
}

void CheckPcMapIndex(CompileContext* context, uint32_t pc) {
  if (pc >= context->pcMapLength) Fail("Pass1: Bad branch target", pc);
}

bool IsKind(const DagNode* r, uint16_t op) { return r->op == op; }

// Walks the records at pc, stepping over those `skip` accepts; the new
// record goes in front of the first other one, or after the last stepped
// over, or becomes pcMap[pc].
template <typename Skip>
void PlaceAtPc(CompileContext* context, uint32_t pc, DagNode* record, Skip skip) {
  CheckPcMapIndex(context, pc);
  DagNode* last = nullptr;
  for (DagNode* r = context->pcMap[pc]; r; r = RecordNext(r)) {
    if (!skip(r)) {
      LinkBefore(context, record, r, pc);
      return;
    }
    last = r;
  }
  if (last) LinkRecordAfter(record, last);
  else context->pcMap[pc] = record;
}

// Everything Pass1's walk keeps between instructions.
struct Walk {
  CompileContext* context;
  VmMethod* method;
  VmClass* clazz;
  const uint8_t* code;
  uint32_t length;
  DagNode* prev;  // the last record of the list so far
  // Inline number + 1 of the body being translated; 0 for the method itself.
  uint32_t positionHigh = 0;
  uint32_t pc = 0;  // of the instruction being translated
};

// The position of pc in the body the walk translates.
uint32_t PositionOf(const Walk& w, uint32_t pc) {
  return MakePosition(w.positionHigh, LookupLineNumber(w.method, pc));
}

// A new record linked after the last one.
DagNode* AppendRecord(Walk& w, uint32_t position) {
  DagNode* r = NewRecord(w.context, position);
  LinkRecordAfter(r, w.prev);
  w.prev = r;
  return r;
}

// The Label at a branch target, which must be an instruction start.
DagNode* TargetLabel(Walk& w, int64_t target) {
  if (target < 0 || target >= w.length || !(w.context->pcKinds[target] & kPcInstructionStart))
    Fail("Pass1: Bad branch target", static_cast<uint32_t>(target));
  uint32_t pc = static_cast<uint32_t>(target);
  return NewLabelRecord(w.context, w.context->pcMap, pc, PositionOf(w, pc), 0);
}

// ---- Locals ----------------------------------------------------------------------

enum LocalType { kLocalInt, kLocalLong, kLocalFloat, kLocalDouble, kLocalRef };
constexpr uint8_t kLocalRecordType[] = {kTypeInt, kTypeLong, kTypeFloat, kTypeDouble, kTypeRef};
constexpr uint8_t kLocalSlotKind[] = {0, 1, 2, 3, 0};

uint32_t CheckedLocal(Walk& w, uint32_t local, int localType, bool store) {
  uint32_t words = (localType == kLocalLong || localType == kLocalDouble) ? 2 : 1;
  if (local + words > w.method->localsCount) Fail("Pass1: Local index out of range", local);
  // Later passes take local 0 of an instance method to be `this` for the
  // whole method (null checks, the monitor of a synchronized method).
  if (store && local == 0 && !(w.method->accessFlags & kAccStatic))
    throw eSilentException("Pass1: Store into local 0 of an instance method");
  return LocalSlot(w.context, local, kLocalSlotKind[localType]);
}

void TranslateLocal(Walk& w, DagNode* r, uint8_t op, uint32_t local, bool store) {
  int base = store ? kOpIstore : kOpIload;
  int localType = op < base + 5 ? op - base : (op - base - 5) / 4;
  uint32_t slot = CheckedLocal(w, local, localType, store);
  bool wide = localType == kLocalLong || localType == kLocalDouble;
  SetRecord(r, store ? (wide ? Lstore64 : Lstore32) : (wide ? Lload64 : Lload32),
            kLocalRecordType[localType]);
  r->ref = slot;
  w.context->locals[slot].flags |= kLocalRecordType[localType];
}

uint32_t ImplicitLocal(uint8_t op, bool store) {
  int base = store ? kOpIstore : kOpIload;
  return static_cast<uint32_t>(op - base - 5) % 4;
}

// ---- Constant pool -------------------------------------------------------------

uint8_t EntryTag(Walk& w, uint32_t index, uint8_t wanted1, uint8_t wanted2 = 0, uint8_t wanted3 = 0) {
  uint8_t tag = PoolTagByte(w.clazz, index);
  uint8_t kind = tag & 0x7f;
  if (tag == 0 || (kind != wanted1 && (!wanted2 || kind != wanted2) && (!wanted3 || kind != wanted3)))
    Fail("Pass1: Bad constant-pool reference", index);
  return tag;
}

bool Resolved(uint8_t tag) { return (tag & kCpResolved) != 0; }

template <typename T>
T* EntryPointer(Walk& w, uint32_t index) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(PoolWord(w.clazz, index)));
}

void MakeUnresolved(Walk& w, DagNode* r, uint32_t index, uint32_t mask, uint8_t type = 0) {
  SetRecord(r, Unresolved, type);
  r->value = index;
  r->valueHigh = mask;
  w.context->labelNeeded = 1;
}

void MakeLinkError(Walk& w, DagNode* r, uint32_t kind) {
  SetRecord(r, LinkError, 0);
  r->value = kind;
  w.context->labelNeeded = 1;
}

void TranslateLdc(Walk& w, DagNode* r, uint32_t index) {
  // Class files of a later generation also load class constants (tag 7):
  // the resolved entry holds the class block, which is the class object.
  uint8_t tag = PoolTagByte(w.clazz, index);
  if ((tag & 0x7f) != kCpClass) tag = EntryTag(w, index, 3, 4, 8);
  if (!Resolved(tag)) {
    MakeUnresolved(w, r, index, (tag & 0x7f) == kCpClass ? 0x80 : 0x118, kTypeInt);
    return;
  }
  uint32_t word = PoolWord(w.clazz, index);
  switch (tag & 0x7f) {
    case 4: SetRecord(r, Fconst32, kTypeFloatConst); r->value = word; break;
    case kCpClass:
    case 8:
      SetRecord(r, CpConst, kTypeInt);
      r->value = (w.context->ownClassRef & 0xFFFF) | (index << 16);
      break;
    default: SetRecord(r, Lconst32, kTypeIntConst); r->value = word; break;
  }
}

void TranslateLdc2(Walk& w, DagNode* r, uint32_t index) {
  uint8_t tag = EntryTag(w, index, 5, 6);
  if (index + 1 >= w.clazz->constantPoolCount) Fail("Pass1: Bad constant-pool reference", index);
  if (!Resolved(tag)) {
    MakeUnresolved(w, r, index, 0x60);
    return;
  }
  // Long and Double entries hold their low word first.
  if ((tag & 0x7f) == 6) SetRecord(r, Fconst64, kTypeDoubleConst);
  else SetRecord(r, Lconst64, kTypeLongConst);
  r->value = w.clazz->constantPool[index];
  r->valueHigh = w.clazz->constantPool[index + 1];
}

// ---- Fields -------------------------------------------------------------------------

uint8_t FieldType(const VmField* f) {
  const char* sig = FieldSignature(f);
  switch (sig ? sig[0] : 'I') {
    case 'J': return kTypeLong;
    case 'D': return kTypeDouble;
    case 'F': return kTypeFloat;
  }
  return kTypeInt;
}

bool TreatedAsConstant(const VmField* f) {
  if (FieldAccess(f) & kFieldFinal) return true;
  return JavaLangIndexOf(f->clazz) == 13 && f->name &&
         (std::strcmp(f->name, "negativeZeroFloatBits") == 0 ||
          std::strcmp(f->name, "negativeZeroDoubleBits") == 0);
}

// The current value of a constant static as a constant record; false when
// the value may not be relied on yet.
bool FoldStatic(Walk& w, DagNode* r, const VmField* f) {
  if (!(f->clazz->status & kClassInitialized)) return false;
  if (f == systemIn || f == systemOut || f == systemErr) return false;
  if (!IsClassInitSelfContained(w.clazz, w.context->ee)) return false;
  const char* sig = FieldSignature(f);
  char c = sig ? sig[0] : 'I';
  uint32_t word = FieldStaticWord(f);
  if (c == 'J' || c == 'D') {
    const uint32_t* wide = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(word));
    if (!wide) return false;
    SetRecord(r, c == 'J' ? Lconst64 : Fconst64, c == 'J' ? kTypeLongConst : kTypeDoubleConst);
    r->value = wide[0];
    r->valueHigh = wide[1];
    return true;
  }
  if (c == 'L' || c == '[') {
    if (word != 0) return false;
    SetRecord(r, Lconst32, kTypeIntConst);
    r->value = 0;
    return true;
  }
  SetRecord(r, c == 'F' ? Fconst32 : Lconst32, c == 'F' ? kTypeFloatConst : kTypeIntConst);
  r->value = word;
  return true;
}

void TranslateStatic(Walk& w, DagNode* r, uint32_t index, bool put) {
  uint8_t tag = EntryTag(w, index, kCpFieldref);
  if (!Resolved(tag)) return MakeUnresolved(w, r, index, 0x200);
  VmField* f = EntryPointer<VmField>(w, index);
  if (!(FieldAccess(f) & kFieldStatic)) return MakeLinkError(w, r, 0);
  if (TreatedAsConstant(f)) {
    // Only the declaring class may store its constants (its static
    // initialiser does exactly that).
    if (put && f->clazz != w.clazz) return MakeLinkError(w, r, 2);
    if (!put && FoldStatic(w, r, f)) return;
  }
  uint8_t type = FieldType(f);
  bool wide = type == kTypeLong || type == kTypeDouble;
  SetRecord(r, put ? (wide ? PutStatic64 : PutStatic32) : (wide ? GetStatic64 : GetStatic32), type);
  r->ref = InstallStaticVar(w.context, w.context->ownClassRef, index, f);
}

void TranslateField(Walk& w, DagNode* r, uint32_t index, bool put) {
  uint8_t tag = EntryTag(w, index, kCpFieldref);
  if (!Resolved(tag)) return MakeUnresolved(w, r, index, 0x200);
  VmField* f = EntryPointer<VmField>(w, index);
  if (FieldAccess(f) & kFieldStatic) return MakeLinkError(w, r, 0);
  if (put && (FieldAccess(f) & kFieldFinal) && f->clazz != w.clazz) return MakeLinkError(w, r, 2);
  uint8_t type = FieldType(f);
  bool wide = type == kTypeLong || type == kTypeDouble;
  SetRecord(r, put ? (wide ? PutField64 : PutField32) : (wide ? GetField64 : GetField32), type);
  r->ref = InstallFieldVar(w.context, w.context->ownClassRef, index, f);
}

// ---- Invocations ------------------------------------------------------------------

InstalledInvokee* InvokeeAt(CompileContext* context, uint32_t index) {
  return static_cast<InstalledInvokee*>(context->invokees[index]);
}

enum CallForm { kCallVirtual, kCallNonVirtual, kCallStatic };

bool InlineMethod(Walk& w, DagNode* r, VmMethod* m, uint32_t invokee, bool virtualCall);

// Steps 5 and 6 of a resolved call: the operator, then the call's words.
void FinishCall(Walk& w, DagNode* r, VmMethod* m, uint32_t invokee, CallForm form) {
  uint32_t flags = GetCCIFlags(m);
  uint32_t op = 0;
  // A small callee runs in the caller's body: one that cannot be
  // overridden as it is, one that has not been overridden yet behind a
  // guard that a later override turns into the call. Calls inside an
  // inlined body stay calls.
  if (!w.positionHigh && !(flags & (kCciIntrinsic80 | kCciIntrinsic1000)) && (flags & kCciInlineCandidate) &&
      InlineMethod(w, r, m, invokee, form == kCallVirtual))
    return;
  // Wrapper intrinsics and inlining are not expanded here: such calls are
  // compiled as ordinary calls. An intrinsic the table no longer knows
  // (its class was unloaded meanwhile) is an ordinary call too.
  if (!(flags & kCciIntrinsic1000) && (flags & kCciIntrinsic80)) op = LookupIntrinsicOperator(m);
  if (op) {
    r->op = static_cast<uint16_t>(op);
    // The copy routine raises the library method's exceptions; they come
    // with the method's frame, as if it had been called.
    if (op == SystemArraycopy) {
      int32_t n = NewInlineEntry(w.context, InvokeeAt(w.context, invokee), w.positionHigh, r->position & 0xFFFF);
      if (n >= 0) r->position = MakePosition(static_cast<uint32_t>(n) + 1, 0);
    }
  } else if (form == kCallVirtual) {
    r->op = InvokeVirtual;
    DevirtualizeInvoke(r, m);
    InvokeeAt(w.context, invokee)->flags |= kInvokeeVirtual;
  } else {
    r->op = form == kCallStatic ? InvokeStatic : InvokeNonVirtual;
  }
  r->ref = invokee & 0xFFFF;
  r->valueHigh = InvokeeAt(w.context, invokee)->argCount;
  r->value = m->argsSize;
  r->type = GetReturnTypeFlags(m);
  r->needInt = 0x40;
}

void TranslateInvoke(Walk& w, DagNode* r, uint8_t op, uint32_t index) {
  uint8_t tag = EntryTag(w, index, kCpMethodref);
  if (!Resolved(tag)) return MakeUnresolved(w, r, index, 0x400);
  VmMethod* m = EntryPointer<VmMethod>(w, index);
  bool isStatic = (m->accessFlags & kAccStatic) != 0;
  bool staticCall = op == kOpInvokestatic || op == 0xd9;
  if (isStatic != staticCall) return MakeLinkError(w, r, 0);
  CallForm form = staticCall ? kCallStatic
                  : (op == kOpInvokevirtual || op == 0xe2) ? kCallVirtual
                                                           : kCallNonVirtual;
  if (form == kCallVirtual && ((m->accessFlags & 0x12) || (m->clazz->accessFlags & 0x12)))
    form = kCallNonVirtual;
  uint32_t invokee = InstallInvokee(w.context, w.context->ownClassRef, index, m);
  if (form != kCallVirtual) InstallClass(w.context, w.context->ownClassRef, 0, m->clazz, 0);
  FinishCall(w, r, m, invokee, form);
}

void TranslateInvokeSuperQuick(Walk& w, DagNode* r, uint32_t slot) {
  VmClass* super = w.clazz->superclass;
  if (!super || !super->methodTable || slot >= super->methodTableSize)
    Fail("Pass1: Bad method-table slot", slot);
  auto* m = reinterpret_cast<VmMethod*>(static_cast<uintptr_t>(super->methodTable[slot + 1]));
  if (!m) Fail("Pass1: Bad method-table slot", slot);
  uint32_t superRef = InstallClass(w.context, w.context->ownClassRef, 0, super, 1);
  uint32_t invokee = InstallInvokee(w.context, superRef, 0, m);
  InstallClass(w.context, w.context->ownClassRef, 0, m->clazz, 0);
  FinishCall(w, r, m, invokee, kCallNonVirtual);
}

void TranslateInvokeInterface(Walk& w, DagNode* r, uint32_t index, uint8_t argWords) {
  uint8_t tag = EntryTag(w, index, kCpInterfaceMethodref);
  if (!Resolved(tag)) return MakeUnresolved(w, r, index, 0x800);
  VmMethod* m = EntryPointer<VmMethod>(w, index);
  // The count byte sizes the call's stack effect; it must be the method's.
  if (argWords != m->argsSize) Fail("Pass1: Bad invokeinterface argument count", argWords);
  SetRecord(r, InvokeNonVirtual, GetReturnTypeFlags(m));
  r->opFlags = kInvokeInterface;
  uint32_t invokee = InstallInvokee(w.context, w.context->ownClassRef, index, m);
  r->ref = invokee;
  r->valueHigh = InvokeeAt(w.context, invokee)->argCount;
  r->value = argWords;
  r->needInt = 0x40;
}

// ---- Classes ---------------------------------------------------------------------------

void TranslateClassOp(Walk& w, DagNode* r, uint8_t op, uint32_t index) {
  uint8_t tag = EntryTag(w, index, kCpClass);
  if (!Resolved(tag)) {
    // A type test resolves its class only for an object: null passes a
    // checkcast and is no instance whether the class can be loaded or not.
    // An unresolved test is left to the interpreter.
    if (op == kOpCheckcast || op == kOpInstanceof)
      throw eSilentException("Pass1: type test of an unresolved class");
    return MakeUnresolved(w, r, index, 0x80);
  }
  VmClass* c = EntryPointer<VmClass>(w, index);
  r->ref = InstallClass(w.context, w.context->ownClassRef, index, c, 0);
  SetRecord(r, BytecodeOpTable[op].op, BytecodeOpTable[op].type);
  if (op == kOpNew) {
    if (c->accessFlags & 0x600) return MakeLinkError(w, r, 1);
    if (!vmInterface->verifyClassAccess(w.clazz, c, 0)) return MakeLinkError(w, r, 2);
  }
}

void TranslateMultiANewArray(Walk& w, DagNode* r, uint32_t index, uint8_t dims) {
  uint8_t tag = EntryTag(w, index, kCpClass);
  if (dims == 0) Fail("Pass1: Bad multianewarray dimensions");
  if (!Resolved(tag)) return MakeUnresolved(w, r, index, 0x80);
  VmClass* c = EntryPointer<VmClass>(w, index);
  SetRecord(r, MultiANewArray, kTypeInt);
  r->ref = InstallClass(w.context, w.context->ownClassRef, index, c, 0);
  r->valueHigh = dims;
}

// ---- Control flow --------------------------------------------------------------------

void TranslateBranch(Walk& w, DagNode* r, uint8_t op, uint32_t pc, int32_t offset) {
  DagNode* label = TargetLabel(w, static_cast<int64_t>(pc) + offset);
  if (op >= kOpIfIcmpeq && op <= kOpIfAcmpne) {
    SetRecord(r, Icmp, 0);
    r = AppendRecord(w, r->position);
  }
  SetRecord(r, BytecodeOpTable[op].op, 0);
  r->target = label;
  w.context->labelNeeded = 1;
}

void TranslateJsr(Walk& w, DagNode* r, uint32_t pc, int32_t offset, uint32_t length) {
  DagNode* subroutine = TargetLabel(w, static_cast<int64_t>(pc) + offset);
  DagNode* back = TargetLabel(w, pc + length);
  SetRecord(r, Jsr, kTypeInt);
  r->target = subroutine;
  ListCell* cell = AllocCell8(&w.context->freeCells8, &w.context->storage);
  cell->item = back;
  cell->next = reinterpret_cast<ListCell*>(static_cast<uintptr_t>(subroutine->value));
  subroutine->value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cell));
}

void TranslateRet(Walk& w, DagNode* r, uint32_t local) {
  uint32_t slot = CheckedLocal(w, local, kLocalInt, false);
  SetRecord(r, Ret, kTypeInt);
  r->ref = slot;
  w.context->locals[slot].flags |= kTypeInt;
  w.context->labelNeeded = 1;
}

uint32_t LabelWord(DagNode* label) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(label));
}

void TranslateTableSwitch(Walk& w, DagNode* r, uint32_t pc) {
  uint32_t a = SwitchTableStart(pc);
  int32_t defaultOffset = static_cast<int32_t>(ReadBigEndian32(w.code + a));
  int32_t low = static_cast<int32_t>(ReadBigEndian32(w.code + a + 4));
  int32_t high = static_cast<int32_t>(ReadBigEndian32(w.code + a + 8));
  uint32_t count = static_cast<uint32_t>(static_cast<int64_t>(high) - low + 1);
  auto* table = static_cast<uint32_t*>(StorageAlloc(&w.context->storage, (3 + count) * 4));
  table[0] = static_cast<uint32_t>(low);
  table[1] = static_cast<uint32_t>(high);
  table[2] = LabelWord(TargetLabel(w, static_cast<int64_t>(pc) + defaultOffset));
  for (uint32_t i = 0; i < count; ++i) {
    int32_t offset = static_cast<int32_t>(ReadBigEndian32(w.code + a + 12 + 4 * i));
    table[3 + i] = LabelWord(TargetLabel(w, static_cast<int64_t>(pc) + offset));
  }
  SetRecord(r, TableSwitch, kTypeInt);
  r->valueHigh = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table));
  w.context->labelNeeded = 1;
}

void TranslateLookupSwitch(Walk& w, DagNode* r, uint32_t pc) {
  uint32_t a = SwitchTableStart(pc);
  int32_t defaultOffset = static_cast<int32_t>(ReadBigEndian32(w.code + a));
  uint32_t pairs = ReadBigEndian32(w.code + a + 4);
  auto* table = static_cast<uint32_t*>(StorageAlloc(&w.context->storage, (2 + 2 * pairs) * 4));
  table[0] = pairs;
  table[1] = LabelWord(TargetLabel(w, static_cast<int64_t>(pc) + defaultOffset));
  for (uint32_t i = 0; i < pairs; ++i) {
    table[2 + 2 * i] = ReadBigEndian32(w.code + a + 8 + 8 * i);
    int32_t offset = static_cast<int32_t>(ReadBigEndian32(w.code + a + 12 + 8 * i));
    table[3 + 2 * i] = LabelWord(TargetLabel(w, static_cast<int64_t>(pc) + offset));
  }
  SetRecord(r, LookupSwitch, kTypeInt);
  r->valueHigh = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table));
  w.context->labelNeeded = 1;
}

struct ReturnForm {
  uint16_t op;
  uint8_t type;
};
constexpr ReturnForm kReturns[] = {{Return32, kTypeInt},    {Return64, kTypeLong},
                                   {ReturnFloat, kTypeFloat}, {ReturnDouble, kTypeDouble},
                                   {Return32, kTypeInt},    {ReturnVoid, 0}};

// One instruction. Returns false when an invoke was rewritten by the VM
// while we read it: the same pc is then translated again into the same
// record.
bool Translate(Walk& w, DagNode* r, uint32_t pc) {
  const uint8_t* at = w.code + pc;
  uint8_t op = at[0];
  uint16_t u16 = bytecodeLengthTable[op] >= 3 ? ReadBigEndian16(at + 1) : 0;
  CompileContext* context = w.context;
  if (op == kOpNop || op == kOpBreakpoint) {
    SetRecord(r, Nop, 0);
  } else if (op >= 1 && op <= 15) {
    SetRecord(r, op <= 8 ? Lconst32 : op <= 10 ? Lconst64 : op <= 13 ? Fconst32 : Fconst64,
              ConstOpcodeTypes[op]);
    r->value = static_cast<uint32_t>(ConstOpcodeValues[op]);
    r->valueHigh = static_cast<uint32_t>(ConstOpcodeValues[op] >> 32);
  } else if (op == kOpBipush || op == kOpSipush) {
    SetRecord(r, Lconst32, kTypeIntConst);
    r->value = static_cast<uint32_t>(op == kOpBipush ? static_cast<int8_t>(at[1]) : static_cast<int16_t>(u16));
  } else if (op == kOpLdc || op == 0xcb) {
    TranslateLdc(w, r, at[1]);
  } else if (op == kOpLdcW || op == 0xcc) {
    TranslateLdc(w, r, u16);
  } else if (op == kOpLdc2W || op == 0xcd) {
    TranslateLdc2(w, r, u16);
  } else if (op >= kOpIload && op <= kOpAload3) {
    TranslateLocal(w, r, op, op < kOpIload + 5 ? at[1] : ImplicitLocal(op, false), false);
  } else if (op >= kOpIstore && op <= kOpAstore3) {
    TranslateLocal(w, r, op, op < kOpIstore + 5 ? at[1] : ImplicitLocal(op, true), true);
  } else if (op >= kOpIaload && op <= kOpSaload) {
    static constexpr uint8_t types[] = {1, 2, 0x21, 0x22, 1, 1, 1, 1};
    SetRecord(r, static_cast<uint16_t>(Iaload + (op - kOpIaload)), types[op - kOpIaload]);
    r->ref = op - kOpIaload;
  } else if (op >= kOpIastore && op <= kOpSastore) {
    static constexpr uint8_t types[] = {1, 2, 0x21, 0x22, 1, 1, 1, 1};
    SetRecord(r, static_cast<uint16_t>(Iastore + (op - kOpIastore)), types[op - kOpIastore]);
    r->ref = op - kOpIastore;
  } else if ((op >= kOpPop && op <= 0x83) || (op >= 0x85 && op <= 0x98) || op == kOpArraylength ||
             op == kOpMonitorenter || op == kOpMonitorexit) {
    SetRecord(r, BytecodeOpTable[op].op, BytecodeOpTable[op].type);
  } else if (op == kOpIinc) {
    uint32_t slot = CheckedLocal(w, at[1], kLocalInt, true);
    SetRecord(r, Iinc, kTypeInt);
    r->value = static_cast<uint32_t>(static_cast<int8_t>(at[2]));
    r->ref = slot;
    context->locals[slot].flags |= kTypeInt;
  } else if ((op >= kOpIfeq && op <= kOpGoto) || op == kOpIfnull || op == kOpIfnonnull) {
    TranslateBranch(w, r, op, pc, static_cast<int16_t>(u16));
  } else if (op == kOpGotoW) {
    TranslateBranch(w, r, op, pc, static_cast<int32_t>(ReadBigEndian32(at + 1)));
  } else if (op == kOpJsr) {
    TranslateJsr(w, r, pc, static_cast<int16_t>(u16), 3);
  } else if (op == kOpJsrW) {
    TranslateJsr(w, r, pc, static_cast<int32_t>(ReadBigEndian32(at + 1)), 5);
  } else if (op == kOpRet) {
    TranslateRet(w, r, at[1]);
  } else if (op == kOpTableswitch) {
    TranslateTableSwitch(w, r, pc);
  } else if (op == kOpLookupswitch) {
    TranslateLookupSwitch(w, r, pc);
  } else if (op >= kOpIreturn && op <= kOpReturn) {
    SetRecord(r, kReturns[op - kOpIreturn].op, kReturns[op - kOpIreturn].type);
    context->labelNeeded = 1;
  } else if (op == kOpAthrow) {
    SetRecord(r, AThrow, kTypeInt);
    context->labelNeeded = 1;
  } else if (op == kOpGetstatic || op == kOpPutstatic || (op >= 0xd2 && op <= 0xd5)) {
    TranslateStatic(w, r, u16, op == kOpPutstatic || op == 0xd3 || op == 0xd5);
  } else if (op == kOpGetfield || op == kOpPutfield || op == 0xe3 || op == 0xe4) {
    TranslateField(w, r, u16, op == kOpPutfield || op == 0xe4);
  } else if (op == kOpInvokevirtual || op == kOpInvokespecial || op == kOpInvokestatic) {
    uint16_t index;
    if (!CheckOpcodeAtPC(w.code, pc, op, context->ee, &index)) return false;
    TranslateInvoke(w, r, op, index);
  } else if (op == 0xd7 || op == 0xd9 || op == 0xe2) {
    TranslateInvoke(w, r, op, u16);
  } else if (op == 0xd8) {
    TranslateInvokeSuperQuick(w, r, u16);
  } else if (op == kOpInvokeinterface || op == 0xda) {
    TranslateInvokeInterface(w, r, u16, at[3]);
  } else if (op == kOpNew || op == kOpAnewarray || op == kOpCheckcast || op == kOpInstanceof ||
             op == 0xdd || op == 0xde || op == 0xe0 || op == 0xe1) {
    TranslateClassOp(w, r, op, u16);
  } else if (op == kOpNewarray) {
    if (at[1] < 4 || at[1] > 11) Fail("Pass1: Bad newarray type", at[1]);
    SetRecord(r, NewArray, kTypeInt);
    r->ref = at[1];
  } else if (op == kOpMultianewarray || op == 0xdf) {
    TranslateMultiANewArray(w, r, u16, at[3]);
  } else if (op == kOpWide) {
    uint8_t inner = at[1];
    uint32_t local = ReadBigEndian16(at + 2);
    if (inner == kOpIinc) {
      uint32_t slot = CheckedLocal(w, local, kLocalInt, true);
      SetRecord(r, Iinc, kTypeInt);
      r->value = static_cast<uint32_t>(static_cast<int16_t>(ReadBigEndian16(at + 4)));
      r->ref = slot;
      context->locals[slot].flags |= kTypeInt;
    } else if (inner == kOpRet) {
      TranslateRet(w, r, local);
    } else if (inner >= kOpIload && inner < kOpIload + 5) {
      TranslateLocal(w, r, inner, local, false);
    } else if (inner >= kOpIstore && inner < kOpIstore + 5) {
      TranslateLocal(w, r, inner, local, true);
    } else {
      Fail("Pass1: Bad Opcode", op);
    }
  } else if (op == 0xdc) {
    SetRecord(r, DiscardArgs, 0);
    r->value = at[1];
    r->ref = at[2];
  } else if (op == 0xe5) {
    SetRecord(r, DiscardArgs, 0);
    r->value = 1;
    r->ref = 1;
  } else {
    Fail("Pass1: Bad Opcode", op);
  }
  return true;
}


// ---- Inlining ---------------------------------------------------------------------------
// A small callee that cannot be overridden is translated into the caller's
// record list in place of its call. Its locals are the top words of the
// operand stack at the call (its arguments, which the caller pushed), read
// with StackPick; each return collapses the callee's words down to its
// result and leaves for the join label after the body. Its records carry
// their own inline number, so that its code has the callee's frame in
// stack traces and in handler lookup, as if it had been called.
//
// Taken only are bodies whose every word is known: no stores into locals,
// no backward branch, no float or double result (the call would round it,
// the body would not), nothing that cannot be resolved now.

constexpr int32_t kInlineByteBudget = 64;
constexpr uint32_t kInlineStackBudget = 64;
constexpr uint32_t kInlineStackSlackWords = 8;

struct InlineState {
  DagNode** pcMap;
  uint32_t pcMapLength;
  uint8_t* pcKinds;
  uint32_t ownClassRef;
  uint32_t labelNeeded;
  uint32_t currentPosition;
  uint32_t inlineCount;
  uint32_t stackCapacity;
};

InlineState SaveInlineState(CompileContext* c) {
  return {c->pcMap,       c->pcMapLength, c->pcKinds,     c->ownClassRef,
          c->labelNeeded, c->currentPosition, c->inlineCount, c->stackCapacity};
}

void RestoreInlineState(CompileContext* c, const InlineState& s) {
  c->pcMap = s.pcMap;
  c->pcMapLength = s.pcMapLength;
  c->pcKinds = s.pcKinds;
  c->ownClassRef = s.ownClassRef;
  c->labelNeeded = s.labelNeeded;
  c->currentPosition = s.currentPosition;
}

bool StrictOf(const VmMethod* m) { return strictGiven ? strictFP != 0 : (m->accessFlags & kAccStrict) != 0; }

bool InlineRefused(CompileContext* c, const VmMethod* caller, const VmMethod* m) {
  // The performance analyser's entry and exit hooks see only calls.
  if (inlineBlock || (vtuneActive & 2) || c->inlinesRefused || c->inlineCount >= kMaxInlines) return true;
  if (m == caller || (m->accessFlags & (kAccNative | kAccAbstract | kAccSynchronized))) return true;
  // Constructors stay calls: the stores into a new object must not be
  // merged with the allocation's own.
  if (m->name && m->name[0] == '<') return true;
  if (!StrictOf(caller) && StrictOf(m)) return true;
  const Classinfo* info = ClassinfoOf(m->clazz);
  const Classinfo* own = ClassinfoOf(c->clazz);
  if (info && (info->flags & kClassinfoGuardDescendant) && !(own && (own->flags & kClassinfoGuardDescendant))) return true;
  if (m->maxStack + m->localsCount > kInlineStackBudget || !m->bytecode || m->codeLength == 0) return true;
  const char* ret = m->signature ? std::strrchr(m->signature, ')') : nullptr;
  return !ret || ret[1] == 'F' || ret[1] == 'D';
}

// Opcodes an inlined body may not hold: control transfers the join cannot
// follow, locals it does not keep, monitors, and the VM's quick forms
// whose shapes are not translated here.
bool NotInlinable(uint8_t op) {
  if ((op >= kOpIstore && op <= kOpAstore3) || op == kOpIinc) return true;
  if (op >= kOpJsr && op <= kOpLookupswitch) return true;
  if (op == kOpMonitorenter || op == kOpMonitorexit || op == kOpGotoW || op == kOpJsrW || op == kOpBreakpoint)
    return true;
  return op == 186 || (op >= 206 && op <= 209) || op == 214 || op == 216 || op == 219 || op > 229;
}

// The stack words the records from first to last leave minus those they
// take; false when one of them has no known effect or cannot be inlined.
bool RecordsEffect(DagNode* first, DagNode* last, int32_t* d) {
  for (DagNode* r = first;; r = RecordNext(r)) {
    if (!r) return false;
    if (r->op == LinkError || r->op == Unresolved) return false;
    if (r->op != Label) {
      StackEffect e = Pass2StackEffect(r->op);
      if (!e.known) return false;
      int32_t pops = e.pops == kPopsFromValue       ? static_cast<int32_t>(r->value)
                     : e.pops == kPopsFromValueHigh ? static_cast<int32_t>(r->valueHigh)
                                                    : e.pops;
      int32_t pushes = e.pushes == kPushesByType ? ((r->type & kTypeBitTwoWords) ? 2 : (r->type & kTypeBitOneWord) ? 1 : 0)
                       : e.pushes == kPushesByTypeTwoWordBit ? ((r->type & kTypeBitTwoWords) ? 2 : 1)
                                                             : e.pushes;
      if (r->op >= IfEq && r->op <= IfLe) pops = 1, pushes = 0;
      *d += pushes - pops;
      if (*d < 0) return false;
    }
    if (r == last) return true;
  }
}

// One instruction of the inlined body at pc. False abandons the inline.
bool TranslateInlined(Walk& w, DagNode* r, uint32_t pc, int32_t* d, std::vector<int32_t>& depthAt,
                      DagNode** join, bool* transfers) {
  CompileContext* c = w.context;
  const uint8_t* at = w.code + pc;
  uint8_t op = at[0];
  *transfers = false;
  bool wide = op == kOpWide;
  uint8_t inner = wide ? at[1] : op;
  if (NotInlinable(inner)) return false;
  if (inner >= kOpIload && inner <= kOpAload3) {
    uint32_t local = wide ? ReadBigEndian16(at + 2) : inner < kOpIload + 5 ? at[1] : ImplicitLocal(inner, false);
    int localType = inner < kOpIload + 5 ? inner - kOpIload : (inner - kOpIload - 5) / 4;
    uint32_t words = (localType == kLocalLong || localType == kLocalDouble) ? 2 : 1;
    if (local + words > w.method->argsSize) return false;
    SetRecord(r, StackPick, static_cast<uint8_t>(kLocalRecordType[localType] | 0x08));
    r->value = static_cast<uint32_t>(*d) - local;
    *d += static_cast<int32_t>(words);
    return true;
  }
  if (wide) return false;
  if (op >= kOpIreturn && op <= kOpReturn) {
    bool last = NextBytecodePc(w.code, w.length, pc) >= w.length;
    if (op == kOpReturn && *d == 0) {
      SetRecord(r, Nop, 0);
    } else {
      static constexpr uint8_t kResultTypes[] = {kTypeInt, kTypeLong, kTypeFloat, kTypeDouble, kTypeRef, 0};
      SetRecord(r, StackCollapse, kResultTypes[op - kOpIreturn]);
      r->value = static_cast<uint32_t>(*d);
    }
    *d = 0;
    if (!last) {
      if (!*join) *join = NewLabelRecord(c, c->pcMap, w.length, PositionOf(w, pc), 0);
      else (*join)->useCount += 1;
      DagNode* g = AppendRecord(w, r->position);
      SetRecord(g, Goto, 0);
      g->target = *join;
      c->labelNeeded = 1;
      *transfers = true;
    }
    return true;
  }
  if (op == kOpAthrow) {
    // Down to the exception, then the throw.
    SetRecord(r, StackCollapse, kTypeRef);
    r->value = static_cast<uint32_t>(*d);
    DagNode* t = AppendRecord(w, r->position);
    SetRecord(t, AThrow, kTypeInt);
    c->labelNeeded = 1;
    *d = 0;
    *transfers = true;
    return true;
  }
  // A constant the method's own initialiser may store is a constant
  // everywhere else.
  if (op == kOpPutstatic || op == 0xd3 || op == 0xd5) {
    uint16_t index = ReadBigEndian16(at + 1);
    if ((PoolTagByte(w.clazz, index) & kCpResolved) &&
        TreatedAsConstant(EntryPointer<VmField>(w, index)))
      return false;
  }
  int rereads = 0;
  while (!Translate(w, r, pc))
    if (++rereads > kMaxInvokeRereads) return false;
  if (r->op == LinkError || r->op == Unresolved) return false;
  if (!RecordsEffect(r, w.prev, d)) return false;
  if ((op >= kOpIfeq && op <= kOpGoto) || op == kOpIfnull || op == kOpIfnonnull) {
    int64_t target = static_cast<int64_t>(pc) + static_cast<int16_t>(ReadBigEndian16(at + 1));
    if (target <= pc) return false;  // no loops
    int32_t& known = depthAt[static_cast<size_t>(target)];
    if (known >= 0 && known != *d) return false;
    known = *d;
    *transfers = op == kOpGoto;
  }
  return true;
}

// A virtual callee may be inlined while it has one target: not a method of
// java/lang/Object's table (an array receiver would dispatch there), not
// overridden so far.
bool VirtualInlineRefused(const VmMethod* m) {
  VmClass* object = vmInterface && vmInterface->objectClass ? *vmInterface->objectClass : nullptr;
  if (!object || m->slot < object->methodTableSize || (m->accessFlags & 0x8000)) return true;
  uint32_t word = __atomic_load_n(&m->compiledCodeInfo, __ATOMIC_ACQUIRE);
  return CciIsRecord(word) && reinterpret_cast<const CompiledCodeInfo*>(word)->overriders;
}

DagNode* NewPlainLabel(Walk& w, uint32_t position) {
  DagNode* label = AppendRecord(w, position);
  SetRecord(label, Label, kTypeBitNoValue);
  return label;
}

// The guard in front of a virtual call's inlined body: while the method
// has one target the guard's patchable jump enters the body; once it is
// overridden the jump is bypassed and the call below it dispatches.
void AppendVirtualGuard(Walk& w, DagNode* r, VmMethod* m, uint32_t invokee, DagNode* join, uint32_t position) {
  CompileContext* c = w.context;
  SetRecord(r, StackPick, kTypeIntConst);  // a copy of the receiver
  r->value = m->argsSize;
  DagNode* guard = AppendRecord(w, position);
  SetRecord(guard, VirtualGuard, 0);
  guard->ref = invokee & 0xFFFF;
  DagNode* branch = AppendRecord(w, position);
  SetRecord(branch, IfNe, 0);
  NewPlainLabel(w, position);
  DagNode* call = AppendRecord(w, position);
  SetRecord(call, InvokeNonVirtual, GetReturnTypeFlags(m));
  call->opFlags = kInvokeFixedSlot | kInvokeGuardedOutOfLine;
  call->ref = invokee & 0xFFFF;
  call->valueHigh = InvokeeAt(c, invokee)->argCount;
  call->value = m->argsSize;
  call->needInt = 0x40;
  InvokeeAt(c, invokee)->flags |= kInvokeeVirtual;
  DagNode* skip = AppendRecord(w, position);
  SetRecord(skip, Goto, 0);
  skip->target = join;
  branch->target = NewPlainLabel(w, position);
  SetRecord(AppendRecord(w, position), Nop, 0);
}

bool InlineMethod(Walk& w, DagNode* r, VmMethod* m, uint32_t invokee, bool virtualCall) {
  CompileContext* c = w.context;
  if (!(GetCCIFlags(m) & kCciInlineCandidate) || InlineRefused(c, w.method, m)) return false;
  if (virtualCall && VirtualInlineRefused(m)) return false;
  // A result the caller drops at once would leave the body's checks with
  // no value to hang on, and their faults without the callee's frame.
  uint32_t after = NextBytecodePc(w.code, w.length, w.pc);
  if (after && after < w.length && (w.code[after] == kOpPop || w.code[after] == kOpPop + 1)) return false;
  const InlineState saved = SaveInlineState(c);
  const uint32_t callPosition = r->position;
  int32_t n = NewInlineEntry(c, InvokeeAt(c, invokee), 0, callPosition & 0xFFFF);
  if (n < 0) return false;
  const uint32_t length = m->codeLength;
  Walk iw{c, m, m->clazz, m->bytecode, length, r};
  iw.positionHigh = static_cast<uint32_t>(n) + 1;
  bool done = false;
  try {
    uint32_t classRef = InstallClass(c, saved.ownClassRef, 0, m->clazz, 1);
    c->pcMapLength = length + 1;
    c->pcMap = static_cast<DagNode**>(StorageAlloc(&c->storage, c->pcMapLength * sizeof(DagNode*)));
    std::memset(c->pcMap, 0, c->pcMapLength * sizeof(DagNode*));
    c->pcKinds = static_cast<uint8_t*>(StorageAlloc(&c->storage, length + 1));
    std::memset(c->pcKinds, 0, length + 1);
    ScanInstructionStarts(m->bytecode, length, c->pcKinds);
    c->ownClassRef = classRef;
    c->labelNeeded = 0;

    // The call record opens the body; the class is initialised and the
    // receiver null-checked as the call would, at the call.
    int32_t d = m->argsSize;
    DagNode* join = nullptr;
    if (virtualCall) {
      join = NewLabelRecord(c, c->pcMap, length, callPosition, 0);
      AppendVirtualGuard(iw, r, m, invokee, join, callPosition);
    } else {
      SetRecord(r, Nop, 0);
    }
    if (m->accessFlags & kAccStatic) {
      DagNode* init = AppendRecord(iw, callPosition);
      SetRecord(init, ClassInit, kTypeInt);
      init->ref = classRef;
      SetRecord(AppendRecord(iw, init->position), Pop, 0);
    } else {
      DagNode* receiver = AppendRecord(iw, callPosition);
      SetRecord(receiver, StackPick, kTypeRef);
      receiver->value = static_cast<uint32_t>(d);
      DagNode* check = AppendRecord(iw, receiver->position);
      SetRecord(check, DiscardArgs, 0);
      check->value = 1;
      check->ref = 1;
    }

    std::vector<int32_t> depthAt(length + 1, -1);
    depthAt[0] = d;
    bool afterTransfer = false;
    int32_t budget = kInlineByteBudget;
    bool ok = true;
    for (uint32_t pc = 0; ok && pc < length;) {
      if (depthAt[pc] >= 0) d = depthAt[pc];
      else if (afterTransfer) ok = false;  // code only a backward branch could reach
      if (!ok) break;
      uint32_t position = PositionOf(iw, pc);
      c->currentPosition = position;
      if (c->labelNeeded) {
        NewLabelRecord(c, c->pcMap, pc, position, 0);
        c->labelNeeded = 0;
      }
      DagNode* rec = NewRecord(c, position);
      if (DagNode* chain = c->pcMap[pc]) {
        SetRecordNext(iw.prev, chain);
        SetRecordPrev(chain, iw.prev);
        iw.prev = LastOfChain(chain);
      } else {
        c->pcMap[pc] = rec;
      }
      LinkRecordAfter(rec, iw.prev);
      iw.prev = rec;
      uint8_t op = m->bytecode[pc];
      ok = TranslateInlined(iw, rec, pc, &d, depthAt, &join, &afterTransfer);
      uint32_t next = NextBytecodePc(m->bytecode, length, pc);
      bool free = (op >= kOpIload && op <= kOpAload3) || (op >= kOpIreturn && op <= kOpReturn) || op == 220;
      if (!free) budget -= static_cast<int32_t>(next - pc);
      if (budget < 0) ok = false;
      pc = next;
    }
    if (ok) {
      if (DagNode* chain = c->pcMap[length]) {
        SetRecordNext(iw.prev, chain);
        SetRecordPrev(chain, iw.prev);
        iw.prev = LastOfChain(chain);
      }
      done = true;
    }
  } catch (const eSilentException&) {
    done = false;
  } catch (const eInternalException&) {
    done = false;
  }
  RestoreInlineState(c, saved);
  if (!done) {
    // Everything after the call record goes; the caller makes the call.
    for (DagNode* x = RecordNext(r); x;) {
      DagNode* next = RecordNext(x);
      FreeNode(&c->storage, x);
      x = next;
    }
    SetRecordNext(r, nullptr);
    r->position = callPosition;
    c->inlineCount = saved.inlineCount;
    w.prev = r;
    return false;
  }
  InvokeeAt(c, invokee)->flags |= kInvokeeInlined;
  uint32_t bound = w.method->maxStack + m->maxStack + m->localsCount + kInlineStackSlackWords;
  if (c->stackCapacity < bound) c->stackCapacity = bound;
  __atomic_fetch_add(&statMethodsInlined, 1, __ATOMIC_RELAXED);
  w.prev = iw.prev;
  return true;
}

}  // namespace

// ---- Record placement -------------------------------------------------------------

void LinkRecordAfter(DagNode* record, DagNode* previous) {
  if (!previous) return;
  DagNode* next = RecordNext(previous);
  SetRecordNext(record, next);
  SetRecordPrev(record, previous);
  SetRecordNext(previous, record);
  if (next) SetRecordPrev(next, record);
}

DagNode* NewLabelRecord(CompileContext* context, DagNode** pcMap, uint32_t pc, uint32_t position,
                        uint32_t value) {
  CheckPcMapIndex(context, pc);
  (void)pcMap;
  for (DagNode* r = context->pcMap[pc]; r; r = RecordNext(r)) {
    if (IsKind(r, Label) || IsKind(r, CatchEntry)) {
      r->type |= kTypeBitNoValue;
      r->useCount += 1;
      return r;
    }
    if (!IsKind(r, Entry) && !IsKind(r, TryEnd)) break;
  }
  DagNode* label = NewRecord(context, position);
  SetRecord(label, Label, kTypeBitNoValue);
  label->value = value;
  PlaceAtPc(context, pc, label,
            [](const DagNode* r) { return IsKind(r, Entry) || IsKind(r, TryEnd); });
  return label;
}

DagNode* NewTryBeginRecord(CompileContext* context, uint32_t pc) {
  DagNode* r = NewRecord(context, pc);
  SetRecord(r, TryBegin, kTypeBitNoValue);
  PlaceAtPc(context, pc, r, [](const DagNode* x) {
    return IsKind(x, Label) || IsKind(x, TryEnd) || IsKind(x, Entry) || IsKind(x, CatchEntry);
  });
  return r;
}

DagNode* NewTryEndRecord(CompileContext* context, uint32_t pc) {
  DagNode* r = NewRecord(context, pc);
  SetRecord(r, TryEnd, kTypeBitNoValue);
  PlaceAtPc(context, pc, r, [](const DagNode* x) { return IsKind(x, TryEnd); });
  return r;
}

int DevirtualizeInvoke(DagNode* record, const VmMethod* method) {
  VmClass* object = vmInterface && vmInterface->objectClass ? *vmInterface->objectClass : nullptr;
  if (!object || method->slot < object->methodTableSize) return 0;
  record->op = InvokeNonVirtual;
  record->opFlags |= kInvokeFixedSlot;
  return 1;
}

// ---- Locals ----------------------------------------------------------------------------

uint32_t LocalSlot(CompileContext* context, uint32_t local, uint32_t kind) {
  if (local >= context->localSlotMapSize) {
    uint32_t size = local + 32;
    auto* map = static_cast<uint16_t*>(StorageAlloc(&context->storage, size * 4 * sizeof(uint16_t)));
    std::fill(map, map + size * 4, kNoLocalSlot);
    if (context->localSlotMap) {
      std::memcpy(map, context->localSlotMap, context->localSlotMapSize * 4 * sizeof(uint16_t));
      StorageFree(&context->storage, context->localSlotMap);
    }
    context->localSlotMap = map;
    context->localSlotMapSize = size;
  }
  uint16_t& entry = context->localSlotMap[local * 4 + kind];
  if (entry != kNoLocalSlot) return entry;
  if (context->localCount >= kNoLocalSlot) Fail("Pass1: Too many locals");
  if (context->localCount >= context->localBits) GrowLocalTable(context);
  entry = static_cast<uint16_t>(context->localCount++);
  return entry;
}

// ---- Exception table --------------------------------------------------------------------

namespace {

struct RawRange {
  uint32_t start, end, handler, catchIndex;
  uint32_t order;  // position in the class file's table
  bool alive;
};

bool Nested(const RawRange& inner, const RawRange& outer) {
  return outer.start <= inner.start && inner.end <= outer.end &&
         !(outer.start == inner.start && outer.end == inner.end);
}

bool Overlap(const RawRange& a, const RawRange& b) { return a.start < b.end && b.start < a.end; }

}  // namespace

void BuildExceptionTable(CompileContext* context) {
  VmMethod* method = context->method;
  uint32_t n = method->exceptionTableLength;
  context->exceptionRanges = nullptr;
  context->exceptionRangeCount = 0;
  if (n == 0) return;
  uint32_t length = method->codeLength;
  const uint8_t* code = method->bytecode;
  auto isStart = [&](uint32_t pc) { return pc < length && (context->pcKinds[pc] & kPcInstructionStart); };
  std::vector<RawRange> raw;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = method->exceptionTable + 16 * i;
    RawRange r{};
    uint16_t v;
    std::memcpy(&v, e, 2), r.start = v;
    std::memcpy(&v, e + 2, 2), r.end = v;
    std::memcpy(&v, e + 4, 2), r.handler = v;
    std::memcpy(&v, e + 12, 2), r.catchIndex = v;
    r.order = i;
    r.alive = true;
    if (r.start > r.end) Fail("Pass1: Bad exception range", i);
    if (r.start == r.end) continue;  // protects nothing
    if (!isStart(r.start) || !(r.end == length || isStart(r.end)) || !isStart(r.handler))
      Fail("Pass1: Bad exception range", i);
    if (r.catchIndex && (PoolTagByte(context->clazz, r.catchIndex) & 0x7f) != kCpClass)
      Fail("Pass1: Bad constant-pool reference", r.catchIndex);
    raw.push_back(r);
  }
  // Merge ranges of one handler and catch type that overlap or touch; a
  // merge only ever widens what is protected, never across a gap.
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (!raw[i].alive) continue;
      for (size_t j = i + 1; j < raw.size(); ++j) {
        RawRange& q = raw[j];
        if (!q.alive || q.handler != raw[i].handler || q.catchIndex != raw[i].catchIndex) continue;
        if (q.start > raw[i].end || raw[i].start > q.end) continue;
        raw[i].start = std::min(raw[i].start, q.start);
        raw[i].end = std::max(raw[i].end, q.end);
        q.alive = false;
        changed = true;
      }
    }
  }
  // A range whose handler only rethrows (the last byte, an athrow) changes
  // nothing unless another range could see the exception instead.
  for (size_t i = 0; i < raw.size(); ++i) {
    RawRange& r = raw[i];
    if (!r.alive || r.handler != length - 1 || code[length - 1] != kOpAthrow) continue;
    bool overlapped = false;
    for (size_t j = 0; j < raw.size(); ++j)
      if (j != i && raw[j].alive && Overlap(r, raw[j])) overlapped = true;
    if (overlapped) continue;
    r.alive = false;
    NewLabelRecord(context, context->pcMap, r.handler, LineOf(context, r.handler), 0);
  }
  std::vector<RawRange> kept;
  for (const RawRange& r : raw)
    if (r.alive) kept.push_back(r);
  // The first entry of the class file's table that covers a pc wins; the
  // ranges below are nested innermost first, which gives the same answer
  // only when an enclosed range is listed before its encloser.
  for (size_t i = 0; i < kept.size(); ++i)
    for (size_t j = 0; j < kept.size(); ++j)
      if (kept[j].order > kept[i].order && Nested(kept[j], kept[i]) && kept[j].handler != kept[i].handler)
        throw eSilentException("BuildExceptionTable: enclosed range listed after its encloser");
  if (kept.empty()) return;
  auto* ranges = static_cast<ExceptionRange*>(
      StorageAlloc(&context->storage, static_cast<uint32_t>(kept.size() * sizeof(ExceptionRange))));
  for (size_t i = 0; i < kept.size(); ++i) {
    ExceptionRange& range = ranges[i];
    range.start = kept[i].start;
    range.end = kept[i].end;
    range.handler = kept[i].handler;
    if (kept[i].catchIndex == 0) {
      range.catchClass = -1;
      SetExceptionKind(&range.kindMask, nullptr);
    } else {
      uint8_t tag = PoolTagByte(context->clazz, kept[i].catchIndex);
      // Dropping the range would lose its handler: leave the method to the
      // interpreter instead.
      if (!(tag & kCpResolved)) throw eSilentException("BuildExceptionTable: catch class not resolved");
      auto* c = reinterpret_cast<VmClass*>(static_cast<uintptr_t>(PoolWord(context->clazz, kept[i].catchIndex)));
      range.catchClass = static_cast<int32_t>(InstallClass(context, context->ownClassRef, kept[i].catchIndex, c, 0));
      SetExceptionKind(&range.kindMask, c);
    }
  }
  uint32_t count = static_cast<uint32_t>(kept.size());
  std::stable_sort(ranges, ranges + count,
                   [](const ExceptionRange& a, const ExceptionRange& b) { return a.end < b.end; });
  for (uint32_t i = 0; i < count; ++i) {
    ExceptionRange& range = ranges[i];
    if (i) ranges[i - 1].next = &range;
    uint32_t start = range.start, end = range.end, handler = range.handler;
    DagNode* begin = NewTryBeginRecord(context, start);
    NewLabelRecord(context, context->pcMap, start, LineOf(context, start), 0);
    DagNode* catchLabel = NewLabelRecord(context, context->pcMap, handler, LineOf(context, handler), 0);
    catchLabel->op = CatchEntry;
    DagNode* tryEnd = NewTryEndRecord(context, end);
    NewLabelRecord(context, context->pcMap, end, LineOf(context, end), 0);
    begin->target = tryEnd->target = catchLabel->target = &range;
    range.start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(begin));
    range.end = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tryEnd));
    range.handler = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(catchLabel));
  }
  context->exceptionRanges = ranges;
  context->exceptionRangeCount = count;
  NestRanges(context, count);
  for (uint32_t i = 0; i < count; ++i) {
    auto* begin = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(ranges[i].start));
    auto* tryEnd = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(ranges[i].end));
    begin->position = LineOf(context, begin->position);
    tryEnd->position = LineOf(context, tryEnd->position);
  }
}

void NestRanges(CompileContext* context, uint32_t count) {
  auto* ranges = static_cast<ExceptionRange*>(context->exceptionRanges);
  auto pcs = [&](uint32_t i, uint32_t* low, uint32_t* high) {
    *low = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(ranges[i].start))->position;
    *high = reinterpret_cast<DagNode*>(static_cast<uintptr_t>(ranges[i].end))->position;
  };
  // Each range gets the innermost enclosing range among those after it in
  // sorted order. A depth-first walk from the outermost ranges gives that;
  // a range is expanded only once (a second expansion finds every range it
  // holds already parented), which keeps the walk quadratic, and the walk
  // keeps its own stack.
  std::vector<uint8_t> expanded(count, 0);
  struct Frame {
    int32_t parent;  // -1 for the top level
    int32_t next;    // next candidate index, walking down
    uint32_t low, high;
  };
  std::vector<Frame> stack;
  stack.push_back({-1, static_cast<int32_t>(count) - 1, 0, 0x7FFFFFFF});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < 0) {
      stack.pop_back();
      continue;
    }
    uint32_t i = static_cast<uint32_t>(f.next--);
    uint32_t low, high;
    pcs(i, &low, &high);
    if (low < f.low || high > f.high) continue;
    if (f.parent >= 0 && !ranges[i].parent) ranges[i].parent = &ranges[f.parent];
    if (expanded[i]) continue;
    expanded[i] = 1;
    stack.push_back({static_cast<int32_t>(i), static_cast<int32_t>(i) - 1, low, high});
  }
}

// ---- The pass ---------------------------------------------------------------------------

void Pass1(CompileContext* context) {
  VmMethod* method = context->method;
  bool native = (method->accessFlags & kAccNative) != 0;
  uint32_t length = native ? 0 : method->codeLength;
  Storage* storage = &context->storage;
  context->pcMapLength = length + 1;
  context->pcMap = static_cast<DagNode**>(StorageAlloc(storage, context->pcMapLength * sizeof(DagNode*)));
  context->pcKinds = static_cast<uint8_t*>(StorageAlloc(storage, length + 1));
  if (!native) ScanInstructionStarts(method->bytecode, length, context->pcKinds);

  DagNode* entry = NewRecord(context, LineOf(context, 0));
  SetRecord(entry, Entry, kTypeBitNoValue);
  context->pcMap[0] = entry;

  int32_t n = static_cast<int32_t>(((context->firstTempLocal + context->stackCapacity - 31) & ~31u)) - 2;
  if (n < 30) n = 30;
  context->localBits = static_cast<uint32_t>(n);
  context->locals = static_cast<LocalVarEntry*>(StorageAlloc(storage, n * sizeof(LocalVarEntry)));
  context->localSlotMap = static_cast<uint16_t*>(StorageAlloc(storage, n * 4 * sizeof(uint16_t)));
  std::fill(context->localSlotMap, context->localSlotMap + n * 4, kNoLocalSlot);
  context->localSlotMapSize = static_cast<uint32_t>(n);
  context->localCount = 0;

  InitInstallTables(context);
  context->ownClassRef = InstallClass(context, 0, 0, context->clazz, 1);

  uint32_t javaLocal = 0;
  for (int i = 1; i <= context->argCount; ++i) {
    const TypeRecord& t = context->argTypes[i];
    uint32_t slot = LocalSlot(context, javaLocal, t.localKind);
    bool wide = t.localKind == kLocalKindLong || t.localKind == kLocalKindDouble;
    javaLocal += wide ? 2 : 1;
    if (wide) context->localCount += 1;  // the argument's second word
    context->locals[slot].flags |= t.flags;
  }
  context->argSlotCount = context->localCount;

  BuildExceptionTable(context);

  Walk w{context, method, context->clazz, method->bytecode, length, nullptr};
  for (uint32_t pc = 0; pc < length;) {
    context->currentPosition = pc;
    if (context->labelNeeded) {
      NewLabelRecord(context, context->pcMap, pc, LineOf(context, pc), 0);
      context->labelNeeded = 0;
    }
    DagNode* r = NewRecord(context, LineOf(context, pc));
    if (DagNode* chain = context->pcMap[pc]) {
      if (w.prev) {
        SetRecordNext(w.prev, chain);
        SetRecordPrev(chain, w.prev);
      }
      w.prev = LastOfChain(chain);
    } else {
      context->pcMap[pc] = r;
    }
    if (w.prev != r) LinkRecordAfter(r, w.prev);
    w.prev = r;
    int rereads = 0;
    w.pc = pc;
    while (!Translate(w, r, pc)) {
      if (++rereads > kMaxInvokeRereads) Fail("Pass1: bytecode keeps changing", pc);
    }
    pc = NextBytecodePc(w.code, length, pc);
    if (pc == 0) Fail("Pass1: Instruction runs past the end");
  }
  DagNode* end = NewRecord(context, LineOf(context, length));
  SetRecord(end, End, kTypeBitNoValue);
  if (DagNode* chain = context->pcMap[length]) {
    if (w.prev) {
      SetRecordNext(w.prev, chain);
      SetRecordPrev(chain, w.prev);
    }
    w.prev = LastOfChain(chain);
  }
  if (w.prev) LinkRecordAfter(end, w.prev);
  else context->pcMap[length] = end;
  context->userLocalCount = context->localCount;
}
