// Prologue, epilogues and the shared exception exit. On Intel family 6 the
// preserved registers are saved and restored with MOVs into the frame
// (after one PUSH), elsewhere with PUSH and POP, which pair better there.
#include "codegen/method_frame.h"

#include <initializer_list>

#include "codegen/codegen_globals.h"
#include "codegen/codegen_item.h"
#include "codegen/cond_codes.h"
#include "codegen/emit_int.h"
#include "frontend/basic_block.h"
#include "runtime/compile_context.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/vm_interface.h"

namespace {

// The preserved registers in save-slot order, with their saved flag.
struct PreservedReg {
  int number;
  // The prologue sets this bit in frameFlags once it has emitted the save. Its MOV form tests the
  // bit to skip the register it has already pushed.
  uint32_t savedFlag;
};
// This order fixes the frame layout: SaveSlot numbers its offsets by it, the prologue pushes by
// it, and PopPreserved pops in the exact reverse. Changing it here alone would hand registers back
// swapped.
constexpr PreservedReg kSaveOrder[4] = {
    {kEBP, kFrameSavedEBP}, {kEDI, kFrameSavedEDI}, {kESI, kFrameSavedESI}, {kEBX, kFrameSavedEBX}};

Reg R(CompileContext* c, int n) { return &c->registers[n]; }
bool Used(CompileContext* c, int n) { return (c->usedRegs >> n & 1) != 0; }
bool AnyPreserved(CompileContext* c) { return (c->usedRegs & kMaskPreserved) != 0; }
bool IsNative(CompileContext* c) { return c->method && (c->method->accessFlags & kAccNative); }
uint32_t FrameBytes(CompileContext* c) { return c->slotAreaBytes + c->outArgBytes; }

// Depth-relative save slot (-4, -8, ...) of a preserved register.
int32_t SaveSlot(CompileContext* c, int n) {
  // Unused registers take no slot, so the offsets depend on usedRegs. With EBP and ESI in use, EBP
  // is at -4 and ESI at -8. If usedRegs changed between the prologue and an exit, the exit would
  // read the wrong slots.
  int32_t slot = 0;
  for (const PreservedReg& p : kSaveOrder) {
    if (!Used(c, p.number)) continue;
    slot -= 4;
    if (p.number == n) return slot;
  }
  throw eInternalException("Frame save slot of an unused register");
}

// ESP displacements: depth-relative ones have layout add the whole push and
// frame depth; plain ones are taken as they are.
CodegenItem* DepthRelative(CodegenItem* item) {
  item->flags &= ~kItemFrameSlot;
  return item;
}
CodegenItem* Plain(CodegenItem* item) {
  item->flags &= ~(kItemEspRelative | kItemFrameSlot);
  return item;
}

CodegenItem* AllMasks(CodegenItem* item) {
  item->defs = item->uses = item->resWritten = item->resRead = kMaskBarrier;
  return item;
}

// The method's own argument records say which registers its arguments
// arrive in (the inline form of the method's record holds no map).
bool EcxCarriesArgument(CompileContext* c) {
  if (c->argTypes)
    for (int a = 1; a <= c->argCount; a++) {
      const TypeRecord& t = c->argTypes[a];
      if (t.argRegister == 2 || ((t.localKind & 1) && t.argRegister == 1)) return true;
    }
  if (!c->method) return false;
  uint32_t word = c->method->compiledCodeInfo;
  // A zero word, or one with bit 0 set, is not a CompiledCodeInfo pointer and must not be
  // dereferenced. The answer then rests on argTypes alone.
  if (!word || (word & 1)) return false;
  return (reinterpret_cast<CompiledCodeInfo*>(word)->regArgMap & 0xF00) != 0;
}

// One touch of the page at ESP + offset, in a form that leaves an
// incoming ECX argument alone.
void Probe(CompileContext* c, int32_t offset) {
  // The store changes no register, and what it writes does not matter. The load overwrites ECX, so
  // it is used only when no argument arrives there.
  if (EcxCarriesArgument(c)) Plain(MOVmr(c, R(c, kESP), nullptr, 0, offset, R(c, kEBP)));
  else Plain(MOVrm(c, R(c, kECX), R(c, kESP), nullptr, 0, offset));
}

// The probes before ESP moves down by frame bytes.
void ProbeFrame(CompileContext* c, uint32_t frame) {
  // Offsets start at -3072 - 4096 = -7168 and go down by 4096 until one reaches the frame size. A
  // frame of 3072 bytes gets no probe, 5000 bytes one at -7168, and 8000 bytes two, at -7168 and
  // -11264.
  if (frame <= kProbeDistance) return;
  for (int64_t k = 1;; k++) {
    int64_t offset = -static_cast<int64_t>(kProbeDistance) - 4096 * k;
    Probe(c, static_cast<int32_t>(offset));
    if (offset <= -static_cast<int64_t>(frame)) break;
  }
}

// ADD ESP, delta as a frame allocation or release.
CodegenItem* MoveEsp(CompileContext* c, int32_t delta) {
  CodegenItem* item = ALUrc(c, R(c, kESP), static_cast<uint32_t>(delta), 0, kAluAdd);
  item->stackAdjust = static_cast<int16_t>(delta);
  item->resWritten |= kResStackPointer | kResFrame | kResFrameSaveToken;
  return item;
}

// LEA moves ESP without changing the flags, which ADD would overwrite. The native epilogue needs
// this, because it emits a conditional jump on flags set before the frame was released.
CodegenItem* LeaEsp(CompileContext* c, int32_t delta) {
  CodegenItem* item = Plain(LEArm(c, R(c, kESP), R(c, kESP), nullptr, 0, delta));
  item->stackAdjust = static_cast<int16_t>(delta);
  item->resWritten |= kResStackPointer | kResFrame | kResFrameSaveToken;
  return item;
}

CodegenItem* PopFrameWord(CompileContext* c, int n) {
  CodegenItem* item = POPr(c, R(c, n));
  item->resWritten |= kResFrame | kResFrameSaveToken;
  return item;
}

// The call goes through the hook word, so the target is read when the code runs. The full masks
// make the call a barrier.
void CallHook(CompileContext* c, uint32_t* hookWord) {
  AllMasks(CALLm(c, nullptr, nullptr, 0, static_cast<int32_t>(reinterpret_cast<uint32_t>(hookWord))));
}

void FrameLabel(CompileContext* c) {
  CodegenItem* label = AppendItem(c);
  label->opcode = 0x90;
  label->flags = kItemLabel;
  label->defs = label->uses = kMaskESP;
  label->resWritten = kResStackPointer | kResFrame | kResFrameSaveToken;
  label->resRead = kResFrame;
  FinishItem(c, label);
}

void ZeroFrameArrays(CompileContext* c) {
  uint32_t count = c->frameArrayCount;
  if (count == 0) return;
  int32_t first = static_cast<int32_t>(c->frameArrayOffset);
  // The helper takes two stack words, the array offset at [ESP] and the word count at [ESP+4], so
  // the bottom of the frame must have room for them.
  if (count > 4) {
    AllMasks(Plain(MOVmc(c, R(c, kESP), nullptr, 0, 4, count)));
    AllMasks(Plain(MOVmc(c, R(c, kESP), nullptr, 0, 0, static_cast<uint32_t>(first))));
    AllMasks(CALLabs(c, FollowJmpThunk(reinterpret_cast<uint32_t>(&ZeroFrameRange))));
    return;
  }
  // Short runs are cleared inline, one word per store: a count of 3 at offset 16 writes offsets
  // 16, 20 and 24.
  for (uint32_t k = 0; k < count; k++) {
    AllMasks(Plain(MOVmc(c, R(c, kESP), nullptr, 0, first + 4 * static_cast<int32_t>(k), 0)));
  }
}

void ReleaseFrameArrays(CompileContext* c) {
  if (c->frameArrayCount == 0) return;
  // FreeFrameArrays gets the count at [ESP] and the address of the first word in ECX. Both are
  // relative to the full frame, so this has to run before an exit pops anything or moves ESP.
  CodegenItem* store = Plain(MOVmc(c, R(c, kESP), nullptr, 0, 0, c->frameArrayCount));
  store->resWritten |= kResOutArgs;
  CodegenItem* lea = Plain(LEArm(c, R(c, kECX), R(c, kESP), nullptr, 0,
                                 static_cast<int32_t>(c->frameArrayOffset)));
  lea->resRead |= kResFrame;
  lea->resWritten |= kResFrameSaveToken;
  AllMasks(CALLabs(c, FollowJmpThunk(reinterpret_cast<uint32_t>(&FreeFrameArrays))));
}

// Whether the exits restore with MOVs and one LEA or ADD.
bool MovFormExit(CompileContext* c) {
  // The form chosen here need not match the prologue's, since both prologue forms leave the same
  // layout. With an 8-byte frame outside family 6, the exit uses POPs if a preserved register is
  // in use, and MOVs otherwise.
  uint32_t f = FrameBytes(c);
  if (IsIntelFamily6()) return f > 0 || AnyPreserved(c);
  return f > 8 || (f == 8 && !AnyPreserved(c));
}

void RestoreByMov(CompileContext* c, uint32_t readMask) {
  for (const PreservedReg& p : kSaveOrder) {
    if (!Used(c, p.number)) continue;
    CodegenItem* load = DepthRelative(MOVrm(c, R(c, p.number), R(c, kESP), nullptr, 0, SaveSlot(c, p.number)));
    load->resRead |= readMask;
  }
}

void PopPreserved(CompileContext* c) {
  // This is the reverse of kSaveOrder. ESP must already stand at the lowest save slot, with the
  // slot and argument areas released.
  for (int n : {kEBX, kESI, kEDI, kEBP}) {
    if (Used(c, n)) PopFrameWord(c, n);
  }
}

// The register an 8-byte frame's first word is popped into: one restored
// right after, else the scratch register given, else EBP when it is free.
int DiscardRegister(CompileContext* c, int scratch) {
  for (int n : {kEBX, kESI, kEDI}) {
    if (Used(c, n)) return n;
  }
  // EBP is picked only when it is in use, because PopPreserved then reloads it. Otherwise the word
  // goes to the scratch register.
  return Used(c, kEBP) ? kEBP : scratch;
}

// Runs emit with the list cut after item, then links what it appended to
// item's old successor. Returns the last item appended (item when none).
template <typename Emit>
CodegenItem* EmitAfter(CompileContext* c, CodegenItem* item, Emit emit) {
  // Generators append at the tail, so the list is made to end at item while emit runs. If emit
  // appends nothing, last is item itself and the old links are restored.
  CodegenItem* successor = item->next;
  CodegenItem* oldTail = c->itemsTail;
  item->next = nullptr;
  c->itemsTail = item;
  emit();
  CodegenItem* last = c->itemsTail;
  last->next = successor;
  if (successor) {
    successor->prev = last;
    c->itemsTail = oldTail;
  }
  return last;
}

}  // namespace

void EmitPrologue(CompileContext* c) {
  BasicBlock* block = c->firstBlock;
  // The entry label heads the list; the first block's own items follow it.
  CodegenItem* entry = c->itemsHead && (c->itemsHead->flags & kItemLabel) ? c->itemsHead
                       : block && block->itemsFirst                         ? block->itemsFirst
                                                                            : c->itemsHead;
  if (!entry) throw eInternalException("EmitPrologue: no entry label");
  CodegenItem* last = EmitAfter(c, entry, [c] {
    bool movForm = false;
    if (IsIntelFamily6()) {
      int saved = __builtin_popcount(c->usedRegs & kMaskPreserved);
      // Two points select the MOV form. One saved register plus outgoing calls gives 2 and
      // qualifies; one saved register alone gives 1 and uses PUSHes.
      int weight = (saved == 0 ? 0 : saved == 1 ? 1 : 2) + (c->slotAreaBytes > 0) +
                   (c->slotAreaBytes > 4) + ((c->frameFlags & kFrameCallsOut) != 0);
      movForm = weight >= 2;
    }
    bool frameLabel = c->blockCount >= 2 || (!IsNative(c) && (c->frameFlags & kFrameCallsOut));
    bool entryHook = (c->frameFlags & kFrameCallsOut) && methodEventHooks;
    if (movForm) {
      for (const PreservedReg& p : kSaveOrder) {
        if (!Used(c, p.number)) continue;
        PUSHr(c, R(c, p.number));
        c->frameFlags |= p.savedFlag;
        break;
      }
      // The one PUSH has already covered 4 bytes of the save area. With 8 saved bytes, 8 argument
      // bytes and 12 slot bytes, n is 4 - 8 - 8 - 12 = -24, which with the PUSH makes the full 28.
      int32_t n = (AnyPreserved(c) ? 4 : 0) - static_cast<int32_t>(c->savedRegBytes) -
                  static_cast<int32_t>(c->outArgBytes) - static_cast<int32_t>(c->slotAreaBytes);
      if (n != 0) {
        ProbeFrame(c, static_cast<uint32_t>(-n));
        MoveEsp(c, n);
      }
      if (frameLabel) FrameLabel(c);
      for (const PreservedReg& p : kSaveOrder) {
        if (!Used(c, p.number) || (c->frameFlags & p.savedFlag)) continue;
        CodegenItem* save = DepthRelative(
            MOVmr(c, R(c, kESP), nullptr, 0, SaveSlot(c, p.number), R(c, p.number)));
        save->resRead |= kResFrame;
        save->resWritten |= kResFrameSaveToken;
        c->frameFlags |= p.savedFlag;
      }
      if (c->frameFlags & kFrameProbe) Probe(c, -static_cast<int32_t>(kProbeDistance));
      if (entryHook) CallHook(c, &methodEntryHook);
    } else {
      for (const PreservedReg& p : kSaveOrder) {
        if (!Used(c, p.number)) continue;
        PUSHr(c, R(c, p.number));
        c->frameFlags |= p.savedFlag;
      }
      uint32_t n = FrameBytes(c);
      // PUSH EAX is used here only to move ESP down by one word; the value stored has no meaning.
      if (n == 4) {
        PUSHr(c, R(c, kEAX));
      } else if (n == 8 && (c->frameFlags & (kFrameCallsOut | kFramePushPair))) {
        PUSHr(c, R(c, kEAX));
        PUSHr(c, R(c, kEAX));
      } else if (n != 0) {
        ProbeFrame(c, n);
        MoveEsp(c, -static_cast<int32_t>(n));
      }
      if (c->frameFlags & kFrameProbe) Probe(c, -static_cast<int32_t>(kProbeDistance));
      if (entryHook) CallHook(c, &methodEntryHook);
      if (frameLabel) FrameLabel(c);
    }
    // This comes last because its stores are addressed from the final ESP.
    ZeroFrameArrays(c);
  });
  // If the entry label was the block's last item, the block must now end at the prologue's last
  // item, or later walks would stop short of it.
  if (block && block->itemsLast == entry) block->itemsLast = last;
}

void EmitEpilogue(CompileContext* c) {
  // A native method gets no hook call here, as a call would not preserve the flags that its
  // pending-exception jump tests below.
  if ((c->frameFlags & kFrameCallsOut) && methodEventHooks && !IsNative(c)) {
    CallHook(c, &methodExitHook);
  }
  ReleaseFrameArrays(c);
  uint32_t f = FrameBytes(c);
  if (!MovFormExit(c)) {
    // The frame left to release is its size less nativeArgBytes. With 8 bytes left and EBX in use,
    // the sequence is POP EBX, POP ECX, POP EBX, and the last one loads the saved value.
    int32_t p = static_cast<int32_t>(f) - static_cast<int32_t>(c->nativeArgBytes);
    if (p == 4) {
      PopFrameWord(c, kECX);
    } else if (p == 8) {
      PopFrameWord(c, DiscardRegister(c, kECX));
      PopFrameWord(c, kECX);
    } else if (p != 0) {
      LeaEsp(c, p);
    }
    PopPreserved(c);
  } else {
    BasicBlock* block = c->currentBlock;
    // In a block with handlers the restoring loads also read the store-order resource, which ties
    // them to the items that write it.
    bool handlers = block && block->handlerCount > 0;
    RestoreByMov(c, handlers ? (kResStoreOrder | kResFrame) : kResFrame);
    LeaEsp(c, static_cast<int32_t>(f + c->savedRegBytes) - static_cast<int32_t>(c->nativeArgBytes));
  }
  if (IsNative(c)) {
    // Any non-zero pending-exception kind throws: a signed "greater" would
    // let kinds 0x80-0xFF pass as none.
    CodegenItem* stub = JccStub(c, kCondNE, kStubThrowPending, 1, 0);
    // Second on the chain: after the item that stands first.
    if (c->jumpChain == stub && stub->chain) {
      // The chain goes from stub, first, rest to first, stub, rest. The item that headed the chain
      // therefore stays its head.
      CodegenItem* first = stub->chain;
      c->jumpChain = first;
      stub->chain = first->chain;
      first->chain = stub;
    }
  }
  // RET must be the last item appended: FinishExits takes the last item of the epilogue as the RET
  // and puts it on jumpChain.
  RETn(c, 0);
}

void EmitExceptionExit(CompileContext* c) {
  c->exitLabel = AppendLabel(c, nullptr);
  VmMethod* method = c->method;
  // The object to unlock is passed in EAX: the class for a static method, else the monitor slot's
  // content, else local 0. This runs first, while the frame and the register variables are still
  // intact.
  if (method && (method->accessFlags & kAccSynchronized) && !c->safeVariant) {
    Reg eax = R(c, kEAX);
    if (method->accessFlags & kAccStatic) {
      MOVrc(c, eax, reinterpret_cast<uint32_t>(c->clazz));
    } else if (c->monitorSlot) {
      // monitorSlot holds the offset plus one, so that zero can mean no slot: a value of 9 reads
      // [ESP+8].
      MOVrm(c, eax, R(c, kESP), nullptr, 0, static_cast<int32_t>(c->monitorSlot - 1));
    } else {
      LocalVarEntry* local0 = c->locals;
      if (local0 && (local0->flags & 0x100) && local0->regVar) {
        MOVrr(c, eax, reinterpret_cast<RegDescriptor*>(local0->regVar));
      } else {
        MOVrm(c, eax, R(c, kESP), nullptr, 0, static_cast<int32_t>(local0 ? local0->home : 0));
      }
    }
    CALLabs(c, FollowJmpThunk(reinterpret_cast<uint32_t>(&SynchronizedExit)));
  }
  if (methodEventHooks) CallHook(c, &methodExitHook);
  ReleaseFrameArrays(c);
  uint32_t f = FrameBytes(c);
  if (MovFormExit(c)) {
    RestoreByMov(c, kResFrame);
    // Depth-relative offset 0 is the word just above the first save slot, which is the return
    // address. ContinueUnwind is entered with it in EAX.
    DepthRelative(MOVrm(c, R(c, kEAX), R(c, kESP), nullptr, 0, 0));
    // The extra 4 bytes drop the return address: a 20-byte frame with 8 saved bytes adds 32. The
    // added use of EAX keeps this item behind the load, which still needs the old ESP.
    CodegenItem* add = MoveEsp(c, static_cast<int32_t>(f + c->savedRegBytes + 4));
    add->uses |= kMaskEAX;
  } else {
    if (f == 8 && AnyPreserved(c)) {
      PopFrameWord(c, DiscardRegister(c, kEDX));
      PopFrameWord(c, kECX);
    } else if (f == 4) {
      PopFrameWord(c, kECX);
    } else if (f != 0) {
      MoveEsp(c, static_cast<int32_t>(f));
    }
    PopPreserved(c);
    PopFrameWord(c, kEAX);
  }
  JMPabs(c, reinterpret_cast<uint32_t>(&ContinueUnwind));
}

void FinishExits(CompileContext* c) {
  if (c->lastBlock && c->lastBlock->itemsLast) c->itemsTail = c->lastBlock->itemsLast;
  bool sharedExit = (c->frameFlags & kFrameCallsOut) && !IsNative(c);
  bool exitEmitted = false;
  CodegenItem* item = c->jumpChain;
  while (item) {
    if (item->opcode != 0x90 || !(item->flags & kItemLabel)) {
      item = item->chain;
      continue;
    }
    CodegenItem* placeholder = item;
    CodegenItem* before = placeholder->prev;
    if (!before) throw eInternalException("FinishExits: placeholder heads the list");
    BasicBlock* block = reinterpret_cast<BasicBlock*>(placeholder->operand0);
    // EmitEpilogue reads currentBlock to see whether the block has handlers, so it is set before
    // emission.
    c->currentBlock = block;
    // Unlink the placeholder, then emit in its place.
    before->next = placeholder->next;
    if (placeholder->next) placeholder->next->prev = before;
    else c->itemsTail = before;
    CodegenItem* ret = EmitAfter(c, before, [c] { EmitEpilogue(c); });
    CodegenItem* first = before->next;
    CodegenItem* last = ret;
    // The shared exit is emitted once, straight after the first epilogue's RET, where control
    // cannot fall into it.
    if (!exitEmitted && sharedExit) {
      last = EmitAfter(c, last, [c] { EmitExceptionExit(c); });
      exitEmitted = true;
    }
    if (block) {
      // A block that began or ended with the placeholder would otherwise keep a pointer to an item
      // freed below.
      if (block->itemsFirst == placeholder) block->itemsFirst = first;
      if (block->itemsLast == placeholder) block->itemsLast = last;
    }
    // The epilogue's RET takes the placeholder's place on the chain.
    CodegenItem** link = &c->jumpChain;
    while (*link && *link != placeholder) link = &(*link)->chain;
    // The search starts from the head after emission, because a native epilogue may have put a
    // stub on the chain in the meantime.
    if (!*link) throw eInternalException("FinishExits: exit chain broken");
    *link = ret;
    ret->chain = placeholder->chain;
    // The placeholder is freed only after its chain link has been copied to the RET, from which
    // the walk goes on.
    StorageFree(&c->storage, placeholder);
    item = ret->chain;
  }
  // With no placeholder on the chain, no epilogue was emitted, yet a method that calls out still
  // gets its exception exit, here at the tail.
  if (!exitEmitted && sharedExit) {
    EmitExceptionExit(c);
    if (c->lastBlock) c->lastBlock->itemsLast = c->itemsTail;
  }
}
