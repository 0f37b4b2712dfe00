// The compiler's view of the VM: the interface vector the VM hands over at
// start-up and the VM records the compiler reads and writes in place. Both are
// the VM's formats, so every offset below is fixed and checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32.h"

struct VmClass;
struct VmMethod;
struct VmObject;
struct VmThreadEnv;

// ---- VM records ----------------------------------------------------------------

// The per-thread execution environment ("ee"); it doubles as the JNI
// environment pointer.
struct VmThreadEnv {
  void* jniFunctions;          // +0x00 JNI function table
  uint32_t unused04;
  struct VmFrame* currentFrame;  // +0x08
  uint32_t unused0c;
  uint8_t pendingKind;         // +0x10 non-zero: an exception is pending
  uint8_t unused11[3];
  VmObject* pendingException;  // +0x14
  uint8_t unused18[0x130 - 0x18];
  void* sysThread;             // +0x130 block passed to the system-monitor calls
};
static_assert(offsetof(VmThreadEnv, currentFrame) == 0x08, "VmThreadEnv.currentFrame");
static_assert(offsetof(VmThreadEnv, pendingKind) == 0x10, "VmThreadEnv.pendingKind");
static_assert(offsetof(VmThreadEnv, pendingException) == 0x14, "VmThreadEnv.pendingException");
static_assert(offsetof(VmThreadEnv, sysThread) == 0x130, "VmThreadEnv.sysThread");
static_assert(sizeof(VmThreadEnv) == 0x134, "VmThreadEnv size");

// The marker a frame carries once it entered compiled code.
constexpr uint32_t kCompiledFrameMarker = 0xbeebface;

// A stack chunk: its word +0x0c is the limit of the room frames may use.
struct VmStackChunk {
  uint32_t words[3];
  uint8_t* limit;  // +0x0c
};
static_assert(offsetof(VmStackChunk, limit) == 0x0c, "VmStackChunk.limit");

struct VmFrame {
  uint32_t unused00;
  uint32_t marker;         // +0x04 kCompiledFrameMarker on a frame that entered compiled code
  uint32_t* operandTop;    // +0x08
  uint32_t* callerOperandTop;  // +0x0c stored when the frame is pushed
  VmFrame* previous;       // +0x10
  VmStackChunk* chunk;     // +0x14 the chunk the frame lies in
  void* handlerRecord;     // +0x18 the compiler's handler record of a marked frame
  VmMethod* method;        // +0x1c
  uint32_t unused20[2];
  uint32_t operands[1];    // +0x28 start of the operand area
};
static_assert(offsetof(VmFrame, marker) == 0x04, "VmFrame.marker");
static_assert(offsetof(VmFrame, operandTop) == 0x08, "VmFrame.operandTop");
static_assert(offsetof(VmFrame, callerOperandTop) == 0x0c, "VmFrame.callerOperandTop");
static_assert(offsetof(VmFrame, previous) == 0x10, "VmFrame.previous");
static_assert(offsetof(VmFrame, chunk) == 0x14, "VmFrame.chunk");
static_assert(offsetof(VmFrame, handlerRecord) == 0x18, "VmFrame.handlerRecord");
static_assert(offsetof(VmFrame, method) == 0x1c, "VmFrame.method");
static_assert(offsetof(VmFrame, operands) == 0x28, "VmFrame.operands");

// An invoker: (receiver or class, method, argument words, ee) -> nonzero when
// the frame was pushed.
typedef int (*VmInvoker)(void* receiverOrClass, VmMethod* method, int argsSize, VmThreadEnv* ee);

// Method access bits the compiler tests or sets.
enum : uint16_t {
  kAccStatic = 0x8,
  kAccFinal = 0x10,
  kAccSynchronized = 0x20,
  kAccNative = 0x100,
  kAccAbstract = 0x400,
  kAccStrict = 0x800,
  kAccCompiled = 0x4000,     // set by the compiler once the method is compiled
  kAccErrorEntry = 0x8000,   // gets an error-throwing entry; stands for the method in word +0x18
};

// One method block; the blocks of a class lie consecutively in its methods array.
struct VmMethod {
  VmClass* clazz;            // +0x00
  const char* signature;     // +0x04 descriptor string
  const char* name;          // +0x08
  uint16_t accessFlags;      // +0x0c
  uint16_t unused0e;
  uint16_t slot;             // +0x10 method-table index
  uint16_t unused12;
  const uint8_t* terseSignature;  // +0x14
  uint8_t* bytecode;         // +0x18 (native function, or stand-in target, by the access bits)
  uint8_t* exceptionTable;   // +0x1c 16-byte entries; heads the implementation list of an abstract method
  uint16_t* lineNumberTable;  // +0x20 (start pc, line) pairs
  uint32_t unused24;
  uint16_t codeLength;       // +0x28
  uint16_t exceptionTableLength;  // +0x2a
  uint32_t lineNumberTableLength;  // +0x2c
  uint32_t unused30;
  VmInvoker invoker;         // +0x34
  uint16_t argsSize;         // +0x38 argument words
  uint16_t maxStack;         // +0x3a
  uint16_t localsCount;      // +0x3c
  uint16_t unused3e;
  uint32_t unused40;
  void* primaryEntry;        // +0x44 compiled entry, a compile-on-call trampoline until compiled
  volatile uint32_t compiledCodeInfo;  // +0x48 tagged: bit 0 set = flag word, else the record
  void* secondaryEntry;      // +0x4c
  uint32_t unused50;
};
static_assert(sizeof(VmMethod) == 84, "VmMethod size");
static_assert(offsetof(VmMethod, signature) == 0x04, "VmMethod.signature");
static_assert(offsetof(VmMethod, name) == 0x08, "VmMethod.name");
static_assert(offsetof(VmMethod, accessFlags) == 0x0c, "VmMethod.accessFlags");
static_assert(offsetof(VmMethod, slot) == 0x10, "VmMethod.slot");
static_assert(offsetof(VmMethod, terseSignature) == 0x14, "VmMethod.terseSignature");
static_assert(offsetof(VmMethod, bytecode) == 0x18, "VmMethod.bytecode");
static_assert(offsetof(VmMethod, exceptionTable) == 0x1c, "VmMethod.exceptionTable");
static_assert(offsetof(VmMethod, lineNumberTable) == 0x20, "VmMethod.lineNumberTable");
static_assert(offsetof(VmMethod, codeLength) == 0x28, "VmMethod.codeLength");
static_assert(offsetof(VmMethod, exceptionTableLength) == 0x2a, "VmMethod.exceptionTableLength");
static_assert(offsetof(VmMethod, lineNumberTableLength) == 0x2c, "VmMethod.lineNumberTableLength");
static_assert(offsetof(VmMethod, invoker) == 0x34, "VmMethod.invoker");
static_assert(offsetof(VmMethod, argsSize) == 0x38, "VmMethod.argsSize");
static_assert(offsetof(VmMethod, maxStack) == 0x3a, "VmMethod.maxStack");
static_assert(offsetof(VmMethod, localsCount) == 0x3c, "VmMethod.localsCount");
static_assert(offsetof(VmMethod, primaryEntry) == 0x44, "VmMethod.primaryEntry");
static_assert(offsetof(VmMethod, compiledCodeInfo) == 0x48, "VmMethod.compiledCodeInfo");
static_assert(offsetof(VmMethod, secondaryEntry) == 0x4c, "VmMethod.secondaryEntry");

// Class status bits (byte +0x5e) and the pin bit (bit 2 of byte +0x5f).
enum : uint8_t {
  kClassLinked = 0x02,
  kClassInitialized = 0x10,
  kClassPinBit = 0x04,
};

// A class block; it is also the java.lang.Class object of the class.
struct VmClass {
  uint32_t objectHeader;     // +0x00 (as an object: header and lock word)
  uint32_t objectLock;       // +0x04
  uint32_t unused08;
  const char* name;          // +0x0c '/'-separated
  uint32_t unused10;
  const char* sourceFile;    // +0x14 the SourceFile attribute, 0 without one
  VmClass* superclass;       // +0x18 0 for java/lang/Object
  uint32_t unused1c[3];
  uint32_t* constantPool;    // +0x28 word 0 points to the tag bytes
  VmMethod* methods;         // +0x2c
  struct VmField* fields;    // +0x30
  uint32_t unused34;
  uint32_t* methodTable;     // +0x38 word 0 the header, slot s at word s + 1
  uint32_t unused3c;
  VmMethod* extraMethods;    // +0x40 count at +0x7c
  uint32_t unused44[2];
  int32_t keyWord;           // +0x4c
  uint16_t constantPoolCount;  // +0x50
  uint16_t methodCount;      // +0x52
  uint16_t fieldCount;       // +0x54
  uint16_t unused56;
  uint16_t methodTableSize;  // +0x58
  uint16_t instanceSize;     // +0x5a field bytes without the 8-byte header
  uint16_t accessFlags;      // +0x5c 0x200 interface
  uint8_t status;            // +0x5e
  uint8_t statusHigh;        // +0x5f bit 0 primitive (0x100 of the u16 at +0x5e), bit 2 pin
  uint32_t unused60[2];
  uint32_t* interfaceTable;  // +0x68 u32 count, then {interface class, index array} pairs
  uint32_t unused6c[4];
  uint16_t extraMethodCount;  // +0x7c
  uint16_t unused7e;
  void* classinfo;           // +0x80 the compiler's Classinfo, 0 until made
};
static_assert(offsetof(VmClass, name) == 0x0c, "VmClass.name");
static_assert(offsetof(VmClass, sourceFile) == 0x14, "VmClass.sourceFile");
static_assert(offsetof(VmClass, superclass) == 0x18, "VmClass.superclass");
static_assert(offsetof(VmClass, constantPool) == 0x28, "VmClass.constantPool");
static_assert(offsetof(VmClass, methods) == 0x2c, "VmClass.methods");
static_assert(offsetof(VmClass, fields) == 0x30, "VmClass.fields");
static_assert(offsetof(VmClass, methodTable) == 0x38, "VmClass.methodTable");
static_assert(offsetof(VmClass, extraMethods) == 0x40, "VmClass.extraMethods");
static_assert(offsetof(VmClass, keyWord) == 0x4c, "VmClass.keyWord");
static_assert(offsetof(VmClass, constantPoolCount) == 0x50, "VmClass.constantPoolCount");
static_assert(offsetof(VmClass, methodCount) == 0x52, "VmClass.methodCount");
static_assert(offsetof(VmClass, fieldCount) == 0x54, "VmClass.fieldCount");
static_assert(offsetof(VmClass, methodTableSize) == 0x58, "VmClass.methodTableSize");
static_assert(offsetof(VmClass, instanceSize) == 0x5a, "VmClass.instanceSize");
static_assert(offsetof(VmClass, accessFlags) == 0x5c, "VmClass.accessFlags");
static_assert(offsetof(VmClass, status) == 0x5e, "VmClass.status");
static_assert(offsetof(VmClass, statusHigh) == 0x5f, "VmClass.statusHigh");
static_assert(offsetof(VmClass, interfaceTable) == 0x68, "VmClass.interfaceTable");
static_assert(offsetof(VmClass, extraMethodCount) == 0x7c, "VmClass.extraMethodCount");
static_assert(offsetof(VmClass, classinfo) == 0x80, "VmClass.classinfo");
static_assert(sizeof(VmClass) == 0x84, "VmClass size");

// A field block; the blocks of a class lie consecutively.
struct VmField {
  VmClass* clazz;     // +0x00
  uint32_t unused04;
  const char* name;   // +0x08
  uint32_t unused0c;
  uint16_t offset;    // +0x10 byte offset of the field in the object, after the header
  uint16_t unused12;
};
static_assert(sizeof(VmField) == 20, "VmField size");
static_assert(offsetof(VmField, name) == 0x08, "VmField.name");
static_assert(offsetof(VmField, offset) == 0x10, "VmField.offset");

// An object or array. Header: an instance's class method table (32-byte
// aligned, so its low five bits are 0), or length << 5 | element type for an
// array.
struct VmObject {
  uint32_t header;              // +0x00
  volatile uint32_t lockWord;   // +0x04 bit 2 inflated (word - 4 = system monitor), else owner ee | count
  uint32_t data[1];             // +0x08
};
static_assert(offsetof(VmObject, lockWord) == 4, "VmObject.lockWord");
static_assert(offsetof(VmObject, data) == 8, "VmObject.data");

constexpr uint32_t kArrayHeaderTypeMask = 0x1f;

// The class of an object: an array counts as java/lang/Object (the caller
// passes that class); an instance's method table holds its class in word 0.
inline VmClass* ObjectClass(const VmObject* object, VmClass* objectClassForArrays) {
  if (object->header & kArrayHeaderTypeMask) return objectClassForArrays;
  return *reinterpret_cast<VmClass* const*>(object->header);
}

// The collector's table for the fast allocators ("GCgetHooksForJit").
struct GcHookTable {
  uint32_t size;                 // +0x00 must be kGcHookTableSize
  void* volatile* freeListHeads;  // +0x04 small-object free-list heads by size-class code
  uint32_t unused08[12];
  void* (*slowAlloc)(VmThreadEnv* ee, uint32_t header, uint32_t bytes, uint32_t sizeClass);  // +0x38
};
constexpr uint32_t kGcHookTableSize = 0x3c;
static_assert(sizeof(GcHookTable) == kGcHookTableSize, "GcHookTable size");
static_assert(offsetof(GcHookTable, slowAlloc) == 0x38, "GcHookTable.slowAlloc");

// ---- The interface vector ---------------------------------------------------------

constexpr uint32_t kVmInterfaceVersion = 0x442d0003;
constexpr size_t kVmInterfaceSlots = 108;

// 108 pointer-sized slots. Hook slots (suffix Hook) hold the address of a VM
// variable that start-up fills with one of the compiler's functions; data
// slots hold the address of a VM variable (vmModule holds the value itself);
// the rest are VM functions, all plain C calls.
struct VmInterface {
  uint32_t* interfaceVersion;       // 0x000
  uint32_t unused004[3];
  void** compilingInvokerHook;      // 0x010
  uint32_t unused014;
  void** freeClassHook;             // 0x018
  void** resetClassInvokersHook;    // 0x01c
  void** resetAllClassInvokersHook;  // 0x020
  void** compileClassHook;          // 0x024
  void** timerReportHook;           // 0x028
  void** enableLazyCompileHook;     // 0x02c
  void** emptyHook;                 // 0x030
  void** framePrevHook;             // 0x034
  void** frameBaseHook;             // 0x038
  uint32_t unused03c;
  void** pcInCompiledCodeHook;      // 0x040
  void** compiledFramePcHook;       // 0x044
  uint32_t unused048;
  uint32_t* jitEnabledFlag;         // 0x04c
  uint32_t unused050[5];
  VmClass*** loadedClasses;         // 0x064
  uint32_t* loadedClassCount;       // 0x068
  void** loadedClassesLock;         // 0x06c
  uint32_t unused070[2];
  VmClass** objectClass;            // 0x078
  VmClass** nullLiteralClass;       // 0x07c
  VmClass** inlineGuardClass;       // 0x080
  uint32_t unused084[2];
  VmClass** arrayInterfaceClass;    // 0x08c
  VmThreadEnv* (*currentThreadEnv)();  // 0x090
  void (*signalError)(VmThreadEnv* ee, const char* className, const char* message);  // 0x094
  VmObject* (*exceptionForCode)(int code);  // 0x098
  uint32_t unused09c[2];
  VmClass* (*findClass)(VmThreadEnv* ee, const char* name, int resolve, VmClass* loaderOf);  // 0x0a4
  void (*initializeClass)(VmClass* clazz);  // 0x0a8
  uint32_t unused0ac;
  int (*resolveConstantPoolEntry)(VmClass* clazz, int index, VmThreadEnv* ee, uint32_t tagMask, int flag);  // 0x0b0
  int (*verifyClassAccess)(VmClass* accessing, VmClass* accessed, int zero);  // 0x0b4
  uint32_t unused0b8;
  int (*isSubclassOf)(VmClass* clazz, VmClass* candidate, VmThreadEnv* ee);  // 0x0bc
  int (*isInstanceOf)(VmObject* object, VmClass* clazz, VmThreadEnv* ee);  // 0x0c0
  uint32_t unused0c4;
  VmObject* (*allocObject)(VmThreadEnv* ee, VmClass* clazz);  // 0x0c8
  VmObject* (*allocArray)(VmThreadEnv* ee, uintptr_t elementTypeOrClass, int length);  // 0x0cc
  void* allocMultiArray;            // 0x0d0 called by the run-time routines only
  uint32_t unused0d4[2];
  int (*callJavaMethod)(VmThreadEnv* ee, VmObject* object, const char* name, const char* signature,
                        void* zero1, void* zero2, uint32_t* args, void* zero3, int one);  // 0x0dc
  uint32_t unused0e0;
  VmInvoker javaInvoker;            // 0x0e4
  VmInvoker synchronizedJavaInvoker;  // 0x0e8
  VmInvoker abstractMethodInvoker;  // 0x0ec
  VmInvoker lazyNativeInvoker;      // 0x0f0 compared only
  VmInvoker oldNativeInvoker;       // 0x0f4 compared only
  uint32_t unused0f8;
  VmInvoker oldNativeInvokerAlt;    // 0x0fc compared only
  uint32_t unused100[2];
  void (*objectMonitorEnter)(VmThreadEnv* ee, VmObject* object);  // 0x108
  void (*objectMonitorExit)(VmThreadEnv* ee, VmObject* object);   // 0x10c
  void (*sysMonitorInit)(void* memory, const char* name);         // 0x110
  uint32_t (*sysMonitorSize)();                                  // 0x114
  void (*sysMonitorEnter)(void* sysThread, void* monitor);       // 0x118
  int (*sysMonitorExit)(void* sysThread, void* monitor);         // 0x11c nonzero on failure
  uint32_t unused120[2];
  int (*growJavaStack)(VmThreadEnv* ee, uint32_t* frameWord, uint32_t* secondWord, int words);  // 0x128
  uint32_t unused12c;
  int (*runInterpreter)(uint8_t* bytecode, VmThreadEnv* ee);     // 0x130
  uint32_t unused134[5];
  char* (*javaStringToCString)(VmObject* string, char* buffer, int length);  // 0x148
  uint32_t unused14c;
  VmObject* (*allocObjectSized)(VmThreadEnv* ee, uint32_t header, uint32_t bytes);  // 0x150
  volatile uint32_t* profilerEventFlags;  // 0x154
  uint32_t unused158;
  void** bytecodeLock;              // 0x15c variable holding a system monitor or null
  void (*notifyMethodEntry)(VmThreadEnv* ee, void* methodWord);  // 0x160
  void (*notifyMethodExit)(VmThreadEnv* ee);                     // 0x164
  void (*notifyCompiledMethodLoad)(uint32_t* record);            // 0x168
  void (*notifyCompiledMethodUnload)(VmThreadEnv* ee);           // 0x16c
  void** frameRefreshPcHook;        // 0x170 optional
  void (*objectMonitorWait)(VmThreadEnv* ee, VmObject* object, int64_t timeout);  // 0x174
  void (*objectMonitorNotify)(VmThreadEnv* ee, VmObject* object);  // 0x178
  uint32_t unused17c;
  int (*sysMonitorWait)(void* sysThread, void* monitor, int64_t timeout);  // 0x180
  int (*sysMonitorNotify)(void* sysThread, void* monitor);       // 0x184
  uint32_t unused188;
  void** classPrepareHook;          // 0x18c
  void** classLoadHook;             // 0x190
  void** pcToLineHook;              // 0x194
  uint32_t unused198[4];
  int (*linkNativeMethod)(void* zero, VmMethod* method, int argsSize, VmThreadEnv* ee);  // 0x1a8
  HANDLE vmModule;                  // 0x1ac the value itself
};
static_assert(sizeof(VmInterface) == kVmInterfaceSlots * 4, "VmInterface size");
#define ZZ_SLOT(field, off) static_assert(offsetof(VmInterface, field) == off, "VmInterface." #field)
ZZ_SLOT(compilingInvokerHook, 0x010); ZZ_SLOT(freeClassHook, 0x018);
ZZ_SLOT(resetClassInvokersHook, 0x01c); ZZ_SLOT(resetAllClassInvokersHook, 0x020);
ZZ_SLOT(compileClassHook, 0x024); ZZ_SLOT(timerReportHook, 0x028);
ZZ_SLOT(enableLazyCompileHook, 0x02c); ZZ_SLOT(emptyHook, 0x030);
ZZ_SLOT(framePrevHook, 0x034); ZZ_SLOT(frameBaseHook, 0x038);
ZZ_SLOT(pcInCompiledCodeHook, 0x040); ZZ_SLOT(compiledFramePcHook, 0x044);
ZZ_SLOT(jitEnabledFlag, 0x04c); ZZ_SLOT(loadedClasses, 0x064);
ZZ_SLOT(loadedClassCount, 0x068); ZZ_SLOT(loadedClassesLock, 0x06c);
ZZ_SLOT(objectClass, 0x078); ZZ_SLOT(nullLiteralClass, 0x07c);
ZZ_SLOT(inlineGuardClass, 0x080); ZZ_SLOT(arrayInterfaceClass, 0x08c);
ZZ_SLOT(currentThreadEnv, 0x090); ZZ_SLOT(signalError, 0x094);
ZZ_SLOT(exceptionForCode, 0x098); ZZ_SLOT(findClass, 0x0a4);
ZZ_SLOT(initializeClass, 0x0a8); ZZ_SLOT(resolveConstantPoolEntry, 0x0b0);
ZZ_SLOT(verifyClassAccess, 0x0b4); ZZ_SLOT(isSubclassOf, 0x0bc);
ZZ_SLOT(isInstanceOf, 0x0c0); ZZ_SLOT(allocObject, 0x0c8);
ZZ_SLOT(allocArray, 0x0cc); ZZ_SLOT(allocMultiArray, 0x0d0);
ZZ_SLOT(callJavaMethod, 0x0dc); ZZ_SLOT(javaInvoker, 0x0e4);
ZZ_SLOT(synchronizedJavaInvoker, 0x0e8); ZZ_SLOT(abstractMethodInvoker, 0x0ec);
ZZ_SLOT(lazyNativeInvoker, 0x0f0); ZZ_SLOT(oldNativeInvoker, 0x0f4);
ZZ_SLOT(oldNativeInvokerAlt, 0x0fc); ZZ_SLOT(objectMonitorEnter, 0x108);
ZZ_SLOT(objectMonitorExit, 0x10c); ZZ_SLOT(sysMonitorInit, 0x110);
ZZ_SLOT(sysMonitorSize, 0x114); ZZ_SLOT(sysMonitorEnter, 0x118);
ZZ_SLOT(sysMonitorExit, 0x11c); ZZ_SLOT(growJavaStack, 0x128);
ZZ_SLOT(runInterpreter, 0x130); ZZ_SLOT(javaStringToCString, 0x148);
ZZ_SLOT(allocObjectSized, 0x150); ZZ_SLOT(profilerEventFlags, 0x154);
ZZ_SLOT(bytecodeLock, 0x15c); ZZ_SLOT(notifyMethodEntry, 0x160);
ZZ_SLOT(notifyMethodExit, 0x164); ZZ_SLOT(notifyCompiledMethodLoad, 0x168);
ZZ_SLOT(notifyCompiledMethodUnload, 0x16c); ZZ_SLOT(frameRefreshPcHook, 0x170);
ZZ_SLOT(objectMonitorWait, 0x174); ZZ_SLOT(objectMonitorNotify, 0x178);
ZZ_SLOT(sysMonitorWait, 0x180); ZZ_SLOT(sysMonitorNotify, 0x184);
ZZ_SLOT(classPrepareHook, 0x18c); ZZ_SLOT(classLoadHook, 0x190);
ZZ_SLOT(pcToLineHook, 0x194); ZZ_SLOT(linkNativeMethod, 0x1a8);
ZZ_SLOT(vmModule, 0x1ac);
#undef ZZ_SLOT

// The vector in use; 0 while the compiler is not (or no longer) installed.
// Compiler code calls the VM through it.
extern VmInterface* vmInterface;
// Byte copy of the whole vector taken once the hooks are filled; the
// run-time routines call the VM through it.
extern VmInterface vmInterfaceCopy;

// ---- VM call wrappers -----------------------------------------------------------

// The current thread's ee.
inline VmThreadEnv* CurrentThreadEnv() { return vmInterface->currentThreadEnv(); }

// Enter and leave a VM system monitor on the given (or current) thread.
void SysMonitorEnter(void* monitor, VmThreadEnv* ee = nullptr);
void SysMonitorExit(void* monitor, VmThreadEnv* ee = nullptr);

// Holds a VM system monitor for a scope, also when an exception leaves it.
// A null monitor is not entered.
struct ScopedSysMonitor {
  void* monitor;
  VmThreadEnv* ee;
  ScopedSysMonitor(void* m, VmThreadEnv* e = nullptr);
  ~ScopedSysMonitor();
  ScopedSysMonitor(const ScopedSysMonitor&) = delete;
  ScopedSysMonitor& operator=(const ScopedSysMonitor&) = delete;
};

// The VM's loaded-class monitor.
void LockLoadedClasses();
void UnlockLoadedClasses();

// Reads, under the VM's bytecode lock when it has one, the opcode at pc and
// the big-endian 16-bit operand after it (into *operand); true when the
// opcode is the expected one. The VM may rewrite bytecode meanwhile.
bool CheckOpcodeAtPC(const uint8_t* bytecode, uint32_t pc, uint8_t expected, VmThreadEnv* ee,
                     uint16_t* operand);

// resolveConstantPoolEntry (class, index, ee, allowed-tag mask, flag); then,
// with no exception pending, flag 0 and the entry resolved, the class the
// entry names is prepared for the compiler; with one pending,
// CheckAsyncException (ee, flag). The result is the VM's.
int ResolveConstantForJit(VmClass* clazz, int index, VmThreadEnv* ee, uint32_t tagMask, int flag);

// growJavaStack: 1 with both words updated, 0 when the VM could not grow.
int GrowJavaStack(VmThreadEnv* ee, uint32_t* frameWord, uint32_t* secondWord, int wordsNeeded);

// A new instance of the class, or 0 with the VM's out-of-memory exception
// pending. ee may be null for the current thread.
VmObject* AllocObjectFor(VmClass* clazz, VmThreadEnv* ee);

// Runs the class's static initialisation unless it already ran, under the
// class object's monitor; true when no exception is pending afterwards.
bool EnsureClassInitialized(VmClass* clazz, VmThreadEnv* ee);
bool StubEnsureClassInitialized(VmClass* clazz, VmThreadEnv* ee);
