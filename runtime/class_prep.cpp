/*
 * Readies a class for compiled code and later takes it apart again. InitClass prepares the
 * superclass and interfaces first, then links the class's methods, notes what they override or
 * implement, and sets kClassinfoPrepared; an unlinked class gets only a Classinfo and stays
 * unprepared. Override and implementation records change under fixupsLock, and callers bound to a
 * single target are re-aimed within the same hold. ReleaseClass serves both unloading and failed
 * preparation, and a Classinfo can outlive its class while subclasses still count on it. The CRC
 * and name-search helpers at the end depend on none of this state.
 */
#include "runtime/class_prep.h"

#include <cstring>

#include "persist/persist_services.h"
#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/global_alloc.h"
#include "runtime/globals.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"
#include "runtime/output.h"
#include "runtime/startup.h"

// The hierarchy records, call-site records, the lazy queue and the clinit
// analysis are built by their own parts of the runtime. Until those are in
// the library the references stay empty and preparation does without them.
void AddOverrideRecord(VmMethod* overridden, VmThreadEnv* ee, VmMethod* overrider)
    __attribute__((weak));
// An undefined weak function has a null address, so each use below tests the name before calling
// it.
VmMethod* FindSingleImplementation(VmMethod* method) __attribute__((weak));
void NonImmutablePatch(VmMethod* method, VmThreadEnv* ee) __attribute__((weak));
void AddImplementationRecord(VmMethod* interfaceMethod, VmThreadEnv* ee, uint32_t* methodTable,
                             VmMethod* implementation) __attribute__((weak));
void RepatchInterfaceCallers(VmMethod* interfaceMethod, VmThreadEnv* ee) __attribute__((weak));
void FreeMethodCode(VmMethod* method, VmThreadEnv* ee) __attribute__((weak));
void PurgeLazyList(VmClass* clazz, VmThreadEnv* ee) __attribute__((weak));
bool IsClinitSelfContained(VmMethod* clinit, VmThreadEnv* ee) __attribute__((weak));

// Must stay in strcmp order, because FindSortedName bisects it. A name's position plus one is its
// index (Boolean is 1, String is 23), which leaves 0 for names not listed. Inserting a name shifts
// every later index, so constants such as kJavaLangSystem have to move with it.
const char* const JavaLangClassNames[kJavaLangClassCount] = {
    "Boolean",       "Byte",          "Character",
    "Class",         "Cloneable",     "Compiler",
    "Double",        "Float",         "FloatingDecimal",
    "Integer",       "InterruptedException", "Long",
    "Math",          "Number",        "Object",
    "OutOfMemoryError", "Process",    "Runnable",
    "Runtime",       "SecurityManager", "Short",
    "StackOverflowError", "String",   "StringBuffer",
    "System",        "Thread",        "ThreadDeath",
    "ThreadGroup",   "Void",
};

// These stay null until the class with index kJavaLangSystem is prepared.
VmField* systemErr = nullptr;
VmField* systemOut = nullptr;
VmField* systemIn = nullptr;
VmClass* stringBufferClass = nullptr;

// Plain statistics, bumped with relaxed atomics; no other data may be ordered by them.
volatile uint32_t statClassesInit = 0;
volatile uint32_t statMethodsInit = 0;
volatile uint32_t statClassesFreed = 0;
volatile uint32_t statMethodsFreed = 0;

namespace {

constexpr uint8_t kClassPrimitive = 0x01;  // bit 0 of VmClass.statusHigh
constexpr uint16_t kClassAccInterface = 0x200;

// Classes of other vendors' packages counted as system code when the
// background threads are on (they compile on the lazy queue).
struct TrustedPrefix {
  const char* text;
  // Must equal the text's length, since strncmp compares just this many characters: 4 for "sun/".
  size_t length;
};
constexpr TrustedPrefix kTrustedPrefixes[] = {
    {"sun/", 4}, {"velantis/", 9}, {"com/velantis/", 13}, {"com/sun/", 8}};

bool IsPrepared(const VmClass* clazz) {
  const Classinfo* info = ClassinfoOf(clazz);
  return info && (info->flags & kClassinfoPrepared);
}

bool IsLinked(const VmClass* clazz) { return (clazz->status & kClassLinked) != 0; }

// The VM links a class on request; a VM without the export leaves it
// unlinked, and preparation then notes only its static initialiser.
void ResolveIfUnlinked(VmClass* clazz) {
  if (!IsLinked(clazz) && jvmResolveClass) jvmResolveClass(nullptr, clazz);
}

// A method block marked 0x8000 stands for the method in its word +0x18.
VmMethod* Target(VmMethod* method) {
  if (method && (method->accessFlags & kAccErrorEntry))
    return reinterpret_cast<VmMethod*>(method->bytecode);
  return method;
}

// Slot s lives in word s + 1 of the table, so slot 0 reads word 1. A missing table or an empty
// slot gives null.
VmMethod* MethodAtSlot(const VmClass* clazz, uint32_t slot) {
  if (!clazz->methodTable) return nullptr;
  return Target(reinterpret_cast<VmMethod*>(clazz->methodTable[slot + 1]));
}

// A method's word starts at 0; a record pointer it may already hold (a
// retried preparation) must not be turned into a flag word.
void MarkInlineWord(VmMethod* method) {
  CompareAndSwap32(kCciInline, &method->compiledCodeInfo, 0);
}

// Leaves the class object's monitor on every way out of a scope.
struct ClassMonitor {
  VmThreadEnv* ee;
  VmObject* object = nullptr;
  void Enter(VmClass* clazz) {
    object = reinterpret_cast<VmObject*>(clazz);
    vmInterface->objectMonitorEnter(ee, object);
  }
  void Exit() {
    if (object) vmInterface->objectMonitorExit(ee, object);
    // Forgetting the object makes a second Exit harmless, and lets the destructor run on a monitor
    // that was never entered, as happens at startup.
    object = nullptr;
  }
  ~ClassMonitor() { Exit(); }
};

// 1 when the method has more than one possible target.
int TargetState(VmMethod* method) {
  // An abstract method has no code of its own, so it counts as single-target as long as one
  // implementation can be named. Without FindSingleImplementation the answer is 0.
  if (method->accessFlags & kAccAbstract)
    return FindSingleImplementation && !FindSingleImplementation(method) ? 1 : 0;
  uint32_t word = method->compiledCodeInfo;
  // Overriders hang off the full record; while the word still holds only flags there can be none.
  if (!CciIsRecord(word)) return 0;
  return reinterpret_cast<const CompiledCodeInfo*>(word)->overriders != nullptr;
}

// Packs two answers into one number: the method's own state in bit 0, and in bit 1 the state of
// the abstract method it overrides. Going from 0 to 2 means only the abstract method gained a
// second target; comparing the number before and after a change therefore catches either.
int OverrideState(VmMethod* overridden) {
  int state = TargetState(overridden);
  uint32_t word = overridden->compiledCodeInfo;
  if ((CciFlagWord(word) & kCciOverridesAbstract) && CciIsRecord(word)) {
    VmMethod* above = reinterpret_cast<const CompiledCodeInfo*>(word)->overridden;
    if (above) state += 2 * TargetState(above);
  }
  return state;
}

void RecordClassOverrides(VmClass* clazz, int startup, VmThreadEnv* ee) {
  VmClass* objectClass = *vmInterface->objectClass;
  if (clazz == objectClass || !clazz->superclass || !clazz->methodTable) return;
  // At startup every ancestor below the root object class is compared; later on, only the
  // immediate superclass.
  for (VmClass* ancestor = clazz->superclass; ancestor && ancestor != objectClass;
       ancestor = startup ? ancestor->superclass : nullptr) {
    // A subclass keeps its ancestor's slot numbers, so the same s finds both methods. Slots below
    // objectMethodTableSize come from the root object class and are skipped, so overriding those
    // is not recorded here.
    for (uint32_t s = objectMethodTableSize; s < ancestor->methodTableSize; ++s) {
      VmMethod* overrider = MethodAtSlot(clazz, s);
      VmMethod* overridden = MethodAtSlot(ancestor, s);
      // The same method block in both tables means the method is inherited, not overridden.
      if (!overridden || overridden == overrider) continue;
      VmClass* owner = overridden->clazz;
      ResolveIfUnlinked(owner);
      // Done before fixupsLock is taken, because preparing the owner can enter its class monitor
      // and come back through this function.
      InitClass(owner, 0, ee);
      if (!AddOverrideRecord) continue;
      ScopedSysMonitor fixups(fixupsLock, ee);
      int before = OverrideState(overridden);
      AddOverrideRecord(overridden, ee, overrider);
      // Callers are patched only when the state moves. A first override takes it from 0 to 1 and
      // patches; a second leaves it at 1, with nothing more to do. One hold of the lock covers the
      // record and the patch, so no call site can be recorded between them.
      if (OverrideState(overridden) != before && NonImmutablePatch) NonImmutablePatch(overridden, ee);
    }
  }
}

void LinkClassInterfaces(VmClass* clazz, VmThreadEnv* ee) {
  if ((clazz->accessFlags & kClassAccInterface) || !clazz->interfaceTable) return;
  if (!AddImplementationRecord) return;
  ScopedSysMonitor fixups(fixupsLock, ee);
  // Word 0 is the number of interfaces, followed by pairs of interface and index array: entry 0 is
  // in words 1 and 2, entry 1 in words 3 and 4.
  uint32_t count = clazz->interfaceTable[0];
  for (uint32_t i = 0; i < count; ++i) {
    VmClass* interface = reinterpret_cast<VmClass*>(clazz->interfaceTable[1 + 2 * i]);
    const int32_t* indices = reinterpret_cast<const int32_t*>(clazz->interfaceTable[2 + 2 * i]);
    if (interface == clazz || !indices) continue;
    for (uint32_t j = 0; j < interface->methodCount; ++j) {
      VmMethod* method = &interface->methods[j];
      if (!(method->accessFlags & kAccAbstract)) continue;
      int32_t index = indices[j];
      // The array gives a method-table slot for each interface method, hence the + 1 again; a
      // negative index or an empty slot leaves nothing to record.
      if (index < 0 || !clazz->methodTable[index + 1]) continue;
      VmMethod* implementation = reinterpret_cast<VmMethod*>(clazz->methodTable[index + 1]);
      AddImplementationRecord(method, ee, clazz->methodTable, implementation);
      if (RepatchInterfaceCallers) RepatchInterfaceCallers(method, ee);
    }
  }
}

// Step 6: the class's record in the persistent store, once.
void LookUpStoreRecord(VmClass* clazz, Classinfo* info) {
  if (!jitDB || clazz->name[0] == '[') {
    memset(info->digest, 0, sizeof info->digest);
    return;
  }
  // The digest is wiped after the first lookup, so a second pass would build a different key. A
  // class first seen unlinked does come through here again.
  if (info->flags & kClassinfoLookupDone) return;
  JitDBClassKey key;
  key.className = clazz->name;
  // The superclass id is mixed into this copy, and only into the low 16 bits of its first word:
  // 0xA5A50000 under a superclass with id 0x12 becomes 0xA5A50012.
  memcpy(key.digest.words, info->digest, sizeof key.digest.words);
  // The superclass's record id enters the key, so a class is found again
  // only under the same superclass.
  if (clazz->superclass && ClassinfoOf(clazz->superclass))
    key.digest.words[0] ^= ClassinfoOf(clazz->superclass)->dbId & 0xffff;
  key.firstSlotCount = 0;
  key.secondSlotCount = clazz->methodCount;
  memset(info->digest, 0, sizeof info->digest);
  uint16_t id = 0;
  uint32_t serial = 0;
  if (JitDBLookupSafe(jitDB, &key, &id, &serial) == 0) {
    info->dbId = id;
    info->dbSerial = serial;
  }
  // Set on a miss as well, so a class the store doesn't know is not looked up again.
  info->flags |= kClassinfoLookupDone;
}

// Any name starting with "java" counts, javax/ included, whatever the options; the prefix table is
// consulted only when backgroundCompile is on.
bool IsTrustedClass(VmClass* clazz) {
  // IsJavaClassName also records the javaLangIndex, so it always runs.
  if (IsJavaClassName(clazz)) return true;
  if (!backgroundCompile) return false;
  for (const TrustedPrefix& p : kTrustedPrefixes)
    if (strncmp(clazz->name, p.text, p.length) == 0) return true;
  return false;
}

void LinkMethods(VmMethod* methods, uint32_t count, bool trusted, VmThreadEnv* ee) {
  for (uint32_t i = 0; i < count; ++i) {
    VmMethod* method = &methods[i];
    // Has to come before the flag is added: the swap succeeds only on a zero word, so setting
    // kCciTrusted first would leave kCciInline unset.
    MarkInlineWord(method);
    if (trusted) AtomicSetInfoBits(&method->compiledCodeInfo, kCciTrusted);
    LinkMethod(method, ee);
  }
}

// Steps 5 to 13, with the class's monitor (or the loaded-class lock) held.
void PrepareClassLocked(VmClass* clazz, int startup, VmThreadEnv* ee) {
  Classinfo* info = ClassinfoOf(clazz);
  // A record may already be here from an earlier pass that found the class unlinked or failed part
  // way; it is reused.
  if (!info) {
    info = static_cast<Classinfo*>(GlobalDataAlloc(sizeof(Classinfo)));
    clazz->classinfo = info;
  }
  LookUpStoreRecord(clazz, info);

  // Returns without kClassinfoPrepared, so the next InitClass tries again once the class is
  // linked. Marking the initialiser's word lets it carry flags in the meantime.
  if (!IsLinked(clazz)) {
    if (!info->clinit) {
      for (uint32_t i = 0; i < clazz->methodCount; ++i) {
        VmMethod* method = &clazz->methods[i];
        if (strcmp(method->name, "<clinit>") == 0) {
          MarkInlineWord(method);
          info->clinit = method;
          break;
        }
      }
    }
    return;
  }

  bool trusted = IsTrustedClass(clazz);
  if (trusted) clazz->statusHigh |= kClassPinBit;

  __atomic_fetch_add(&statClassesInit, 1, __ATOMIC_RELAXED);
  __atomic_fetch_add(&statMethodsInit, clazz->methodCount, __ATOMIC_RELAXED);

  LinkMethods(clazz->methods, clazz->methodCount, trusted, ee);
  LinkMethods(clazz->extraMethods, clazz->extraMethodCount, false, ee);

  // IsTrustedClass must have run by now, since it is what stores this index in the top bits of
  // flags.
  uint32_t index = info->flags >> kClassinfoJavaLangShift;
  if (!systemErr && index == kJavaLangSystem) {
    systemErr = FindFieldByName(clazz, "err");
    systemOut = FindFieldByName(clazz, "out");
    systemIn = FindFieldByName(clazz, "in");
  } else if (!stringBufferClass && index == kJavaLangStringBuffer) {
    stringBufferClass = clazz;
  } else if (clazz->superclass) {
    // The flag passes down one level per class; because superclasses are prepared first, it has
    // already reached the parent.
    const Classinfo* superInfo = ClassinfoOf(clazz->superclass);
    if (superInfo && (superInfo->flags & kClassinfoGuardDescendant))
      info->flags |= kClassinfoGuardDescendant;
  }

  RecordClassOverrides(clazz, startup, ee);
  LinkSuperClassinfo(clazz);
  LinkClassInterfaces(clazz, ee);

  // Must be set before the call below, which runs InitClass on this same class and relies on it
  // returning at once. It also follows all the linking, because InitClass tests it without holding
  // the monitor.
  info->flags |= kClassinfoPrepared;
  // Only for the answer it caches on "<clinit>". The class is prepared now
  // and stays so: a failure here must not run the undo path, which would
  // free the code and records of a class that remains loaded.
  try {
    IsClassInitSelfContained(clazz, ee);
  } catch (const eException&) {
  }
}

// What FreeClass and its keep-loaded form share; true when the Classinfo
// was freed.
bool ReleaseClass(VmClass* clazz) {
  VmThreadEnv* ee = CurrentThreadEnv();
  if (verboseGC) JitPrintf("%08lx: Jit Freeing class %s\n", (unsigned long)clazz, clazz->name);
  Classinfo* info = ClassinfoOf(clazz);
  bool prepared = info && (info->flags & kClassinfoPrepared);
  // The full teardown, for a prepared class that has methods; anything else is only counted and,
  // if prepared, has its Classinfo freed.
  if (clazz->methodCount && prepared) {
    ScopedSysMonitor fixups(fixupsLock, ee);
    __atomic_fetch_add(&statClassesFreed, 1, __ATOMIC_RELAXED);
    __atomic_fetch_add(&statMethodsFreed, clazz->methodCount, __ATOMIC_RELAXED);
    bool queued = false;
    auto freeCode = [&](VmMethod* method) {
      if (FreeMethodCode) {
        FreeMethodCode(method, ee);
      } else {
        FreeCompiledCodeInfo(method);
      }
    };
    for (uint32_t i = 0; i < clazz->methodCount; ++i) {
      freeCode(&clazz->methods[i]);
      // Read after the code is freed, so freeing must leave kCciQueued in the method's word.
      if (TestCCIFlag(&clazz->methods[i], kCciQueued)) queued = true;
    }
    if (queued && PurgeLazyList && lazyQueueLock) {
      // Taken while fixupsLock is held; code needing both locks must take them in this order.
      ScopedSysMonitor queue(lazyQueueLock, ee);
      PurgeLazyList(clazz, ee);
    }
    for (uint32_t i = 0; i < clazz->extraMethodCount; ++i) freeCode(&clazz->extraMethods[i]);
    ReleaseSuperClassinfo(clazz);
    if (jitDB && info->dbId) JitDBReleaseRecord(jitDB, info->dbId);
    // refCount counts subclasses whose superInfo points here. With two of them left the record is
    // only marked unloaded; their releases take the count to 1 and then 0, and the last one frees
    // it.
    if (info->refCount == 0) {
      GlobalDataFree(info);
      return true;
    }
    info->flags |= kClassinfoUnloaded;
    return false;
  }
  __atomic_fetch_add(&statClassesFreed, 1, __ATOMIC_RELAXED);
  __atomic_fetch_add(&statMethodsFreed, clazz->methodCount, __ATOMIC_RELAXED);
  if (prepared) {
    GlobalDataFree(info);
    return true;
  }
  // An unprepared Classinfo stays attached to the class, and a retried preparation picks it up.
  return false;
}

}  // namespace

void ResetInvokersToVM(VmClass* clazz) {
  auto reset = [](VmMethod* methods, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      VmMethod* method = &methods[i];
      method->invoker = GetVMInvoker(method);
      // Drops only kCciLinked, to match the restored invoker, and keeps the word's other contents.
      if (method->compiledCodeInfo) AtomicClearInfoBits(&method->compiledCodeInfo, kCciLinked);
    }
  };
  reset(clazz->methods, clazz->methodCount);
  reset(clazz->extraMethods, clazz->extraMethodCount);
}

void PrepareSuperAndInterfaces(VmClass* clazz, int startup, VmThreadEnv* ee) {
  if (VmClass* super = clazz->superclass) {
    ResolveIfUnlinked(super);
    InitClass(super, startup, ee);
  }
  if (const uint32_t* table = clazz->interfaceTable) {
    for (uint32_t i = 0; i < table[0]; ++i) {
      VmClass* interface = reinterpret_cast<VmClass*>(table[1 + 2 * i]);
      // An interface that lists itself would otherwise send this function and InitClass into
      // endless recursion, as it is not marked prepared yet.
      if (!interface || interface == clazz) continue;
      ResolveIfUnlinked(interface);
      InitClass(interface, startup, ee);
    }
  }
}

void InitClass(VmClass* clazz, int startup, VmThreadEnv* ee) {
  if (IsPrepared(clazz)) return;
  // This class is never prepared, and callers get no error for it.
  if (strcmp(clazz->name, "sun/plugin/JavaExitEvent") == 0) return;
  // Runs before this class's monitor is entered, so that monitor is not held during the recursion,
  // and the steps that read the superclass's Classinfo find it filled in.
  PrepareSuperAndInterfaces(clazz, startup, ee);
  ClassMonitor monitor{ee};
  if (!startup) {
    monitor.Enter(clazz);
    // Another thread may have finished the preparation while this one waited for the monitor.
    if (IsPrepared(clazz)) return;
  }
  try {
    PrepareClassLocked(clazz, startup, ee);
  } catch (const eException&) {
    // Invokers go back to the VM before the code is freed, so none still leads into it. The
    // monitor is held throughout and is left when the rethrow unwinds.
    ResetInvokersToVM(clazz);
    FreeClassKeepLoaded(clazz);
    throw;
  }
}

// Says whether the class can be initialised early without running code that reaches outside it.
// The superclass has to qualify too, and an array class answers for its innermost element class.
bool IsClassInitSelfContained(VmClass* clazz, VmThreadEnv* ee) {
  if (clazz->statusHigh & kClassPrimitive) return true;
  ResolveIfUnlinked(clazz);
  InitClass(clazz, 0, ee);
  const Classinfo* info = ClassinfoOf(clazz);
  VmMethod* clinit = info ? info->clinit : nullptr;
  // Two bits on the initialiser hold the cached answer: kCciClinitKnown says it is settled,
  // kCciCalls that it is no.
  if (clinit && TestCCIFlag(clinit, kCciClinitKnown)) return !TestCCIFlag(clinit, kCciCalls);
  if (clazz->superclass && !IsClassInitSelfContained(clazz->superclass, ee)) {
    if (clinit) {
      // kCciCalls goes in first. In the other order a reader could see the answer as known with
      // kCciCalls still clear, and take it for yes.
      AtomicSetInfoBits(&clinit->compiledCodeInfo, kCciCalls);
      AtomicSetInfoBits(&clinit->compiledCodeInfo, kCciClinitKnown);
    }
    return false;
  }
  if (clazz->name[0] == '[') {
    // An array class holds its element class in constant-pool word 3.
    VmClass* element = clazz;
    // Peels one dimension per turn, so a two-dimensional array takes two steps to its element
    // class. A missing element class counts as harmless.
    do {
      element = element->constantPool ? reinterpret_cast<VmClass*>(element->constantPool[3]) : nullptr;
    } while (element && element->name[0] == '[');
    return element ? IsClassInitSelfContained(element, ee) : true;
  }
  if (!clinit) return true;
  // Without the bytecode analysis nothing can be shown harmless.
  return IsClinitSelfContained ? IsClinitSelfContained(clinit, ee) : false;
}

bool InitClassAndInterfaces(VmClass* clazz, VmThreadEnv* ee) {
  InitClass(clazz, 0, ee);
  if ((clazz->statusHigh & kClassPrimitive) || (clazz->status & kClassInitialized)) return true;
  // False means the initialiser was not run here, and initialisation is left to the caller.
  if (!IsClassInitSelfContained(clazz, ee)) return false;
  if (const uint32_t* table = clazz->interfaceTable) {
    for (uint32_t i = 0; i < table[0]; ++i) {
      VmClass* interface = reinterpret_cast<VmClass*>(table[1 + 2 * i]);
      // The result is ignored: an interface that cannot be initialised early does not hold the
      // class back.
      if (interface && interface != clazz) InitClassAndInterfaces(interface, ee);
    }
  }
  return EnsureClassInitialized(clazz, ee);
}

void FreeClass(VmClass* clazz) { ReleaseClass(clazz); }

void FreeClassKeepLoaded(VmClass* clazz) {
  // The pointer is cleared only if the record is gone; a record kept for subclasses or a later
  // retry stays reachable from the class.
  if (ReleaseClass(clazz)) clazz->classinfo = nullptr;
}

// Looks only at fields the class itself declares, not inherited ones, and returns null when there
// is no match.
VmField* FindFieldByName(VmClass* clazz, const char* name) {
  for (uint32_t i = 0; i < clazz->fieldCount; ++i)
    if (strcmp(clazz->fields[i].name, name) == 0) return &clazz->fields[i];
  return nullptr;
}

namespace {
// t[0] is the usual byte table, and t[k][i] is the effect of byte i followed by k zero bytes,
// which lets eight bytes be folded in at once.
struct Crc32Tables {
  uint32_t t[8][256];
  constexpr Crc32Tables() : t() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // One bit per turn, lowest first. For i = 128, seven shifts bring c down to 1 and the eighth
      // turn gives 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
  }
};
constexpr Crc32Tables kCrc32;
}  // namespace

uint32_t Crc32(uint32_t crc, const void* bytes, uint32_t length) {
  // Null input gives 0 whatever crc was passed in, so it also discards a running value.
  if (!bytes) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  // Inverting here and on return lets calls be chained: passing one block's result as crc for the
  // next gives the CRC of both together.
  uint32_t c = ~crc;
  // Eight bytes per step through the sliced tables, then the rest singly.
  for (; length >= 8; length -= 8, p += 8) {
    // Words are put together byte by byte, so neither alignment nor host byte order matters. The
    // first byte has seven more after it and so uses t[7]; the eighth uses t[0].
    uint32_t lo = c ^ (p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
    uint32_t hi = p[4] | p[5] << 8 | p[6] << 16 | (uint32_t)p[7] << 24;
    c = kCrc32.t[7][lo & 0xff] ^ kCrc32.t[6][(lo >> 8) & 0xff] ^ kCrc32.t[5][(lo >> 16) & 0xff] ^
        kCrc32.t[4][lo >> 24] ^ kCrc32.t[3][hi & 0xff] ^ kCrc32.t[2][(hi >> 8) & 0xff] ^
        kCrc32.t[1][(hi >> 16) & 0xff] ^ kCrc32.t[0][hi >> 24];
  }
  while (length--) c = kCrc32.t[0][(c ^ *p++) & 0xff] ^ (c >> 8);
  return ~c;
}

bool IsJavaClassName(VmClass* clazz) {
  const char* name = clazz->name;
  if (strncmp(name, "java", 4) != 0) return false;
  Classinfo* info = ClassinfoOf(clazz);
  // The index is ORed in, which is right only while the field is still 0. "java/lang/String" is
  // searched as "String", past the 10-character prefix, and stores 23; an unlisted name stores 0
  // and is searched again next time.
  if (info && strncmp(name + 4, "/lang/", 6) == 0 && (info->flags >> kClassinfoJavaLangShift) == 0)
    info->flags |= static_cast<uint32_t>(FindSortedName(name + 10, JavaLangClassNames,
                                                        kJavaLangClassCount))
                   << kClassinfoJavaLangShift;
  return true;
}

// Returns the position plus one, or 0 when the name is absent or the table empty. Among 29 names,
// "Byte" is compared at positions 14, 6, 2, 0 and 1, and gives 2.
int FindSortedName(const char* name, const char* const* table, int count) {
  int low = 0, high = count - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    int order = strcmp(name, table[middle]);
    if (order == 0) return middle + 1;
    if (order < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return 0;
}

void LinkSuperClassinfo(VmClass* clazz) {
  if (!clazz->superclass) return;
  Classinfo* info = ClassinfoOf(clazz);
  Classinfo* superInfo = ClassinfoOf(clazz->superclass);
  // Kept separately from clazz->superclass, so the count can be given back even after the
  // superclass itself has gone. The class must already have its own Classinfo.
  info->superInfo = superInfo;
  if (superInfo) superInfo->refCount += 1;
}

void ReleaseSuperClassinfo(VmClass* clazz) {
  Classinfo* info = ClassinfoOf(clazz);
  if (!info || !info->superInfo) return;
  Classinfo* superInfo = info->superInfo;
  // Cleared first, so a repeated release cannot lower the count twice.
  info->superInfo = nullptr;
  // At zero the record is freed only if its class has been unloaded; a loaded superclass still
  // uses it.
  if (--superInfo->refCount == 0 && (superInfo->flags & kClassinfoUnloaded)) GlobalDataFree(superInfo);
}
