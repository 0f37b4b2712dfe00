// The host Java VM: its records, laid out at the offsets the compiler reads,
// and the entry points the rest of the VM (interpreter, natives, launcher)
// shares. Everything here runs on 32-bit x86; the static_asserts below pin
// each binding offset.
//
// Classes are never unloaded: class blocks, method tables, constant pools,
// bytecode and static storage live for the whole process, so any address of
// them that compiled code embeds stays valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VmClass;
struct VmMethod;
struct VmField;
struct VmFrame;
struct VmThreadEnv;

typedef uint32_t* VmObject;  // any Java object: word 0 header, word 1 lock

// ---- Access flags ---------------------------------------------------------
enum : uint16_t {
  ACC_PUBLIC = 0x0001, ACC_PRIVATE = 0x0002, ACC_PROTECTED = 0x0004, ACC_STATIC = 0x0008,
  ACC_FINAL = 0x0010, ACC_SYNCHRONIZED = 0x0020, ACC_SUPER = 0x0020, ACC_VOLATILE = 0x0040,
  ACC_TRANSIENT = 0x0080, ACC_NATIVE = 0x0100, ACC_INTERFACE = 0x0200, ACC_ABSTRACT = 0x0400,
  ACC_STRICT = 0x0800,
  // A method block that stands for another (a miranda slot of an abstract
  // class or an interface method the class does not implement): the method
  // it stands for is in its word +0x18 and calling it throws.
  ACC_STANDIN = 0x8000,
};

// Status byte +0x5e.
enum : uint8_t {
  CLASS_LOADED = 0x01,
  CLASS_LINKED = 0x02,
  CLASS_INITIALIZING = 0x04,
  CLASS_ERRONEOUS = 0x08,
  CLASS_INITIALIZED = 0x10,
};
// Byte +0x5f.
enum : uint8_t { CLASS_PRIMITIVE = 0x01, CLASS_PINNED = 0x04, CLASS_ARRAY = 0x08 };

// Array element type codes (header low 5 bits; 2 = reference, else newarray codes).
enum : uint8_t {
  T_REFERENCE = 2, T_BOOLEAN = 4, T_CHAR = 5, T_FLOAT = 6, T_DOUBLE = 7,
  T_BYTE = 8, T_SHORT = 9, T_INT = 10, T_LONG = 11,
};

// Constant-pool tags.
enum : uint8_t {
  CP_Utf8 = 1, CP_Integer = 3, CP_Float = 4, CP_Long = 5, CP_Double = 6, CP_Class = 7,
  CP_String = 8, CP_Fieldref = 9, CP_Methodref = 10, CP_InterfaceMethodref = 11,
  CP_NameAndType = 12, CP_MethodHandle = 15, CP_MethodType = 16, CP_InvokeDynamic = 18,
  CP_RESOLVED = 0x80,
};

// Type codes of the terse signature (one byte per argument, then an end
// byte 0, then the return code; 0x0b = void).
enum : uint8_t {
  TS_OBJECT = 1, TS_LONG = 2, TS_DOUBLE = 3, TS_BOOLEAN = 4, TS_BYTE = 5, TS_SHORT = 6,
  TS_CHAR = 7, TS_INT = 8, TS_FLOAT = 9, TS_END = 0, TS_VOID = 11,
};

// The calling convention of every invoker: (receiver or class, method, args
// size in words, ee) -> nonzero when a frame was pushed or the call made.
typedef int (*VmInvoker)(void* receiverOrClass, VmMethod* method, int argsSize, VmThreadEnv* ee);

// A VM native: the old native interface. `args` points at argument word 1
// on the caller's operand stack (at least two words of room); the native
// leaves its result there and returns the word just past it.
typedef uint32_t* (*VmNativeStub)(uint32_t* args, VmThreadEnv* ee);

// ---- Constant pool --------------------------------------------------------
// A word array. Entry 0 points at the tag bytes (one per entry; JVM tag in
// bits 0-6, CP_RESOLVED once resolved). Unresolved forms: Utf8 = pointer to
// the NUL-terminated (modified UTF-8) text; Class and String = the Utf8
// index; Fieldref/Methodref/InterfaceMethodref = class index | name-and-type
// index << 16; NameAndType = name index | descriptor index << 16. Integer
// and Float hold their bits and Long and Double two words, low word first;
// these four are marked resolved from the start. Resolved: Class -> VmClass*,
// String -> the interned String, the refs -> VmField* / VmMethod*.
// A resolved entry's word is always stored before its tag gets CP_RESOLVED.
inline uint8_t* CpTags(uint32_t* cp) { return reinterpret_cast<uint8_t*>(cp[0]); }

// ---- VmMethod (84 bytes, consecutive in the class's methods array) -------
struct VmExceptionEntry {
  uint16_t startPc, endPc, handlerPc, pad;
  uint32_t reserved;
  uint16_t catchType, pad2;  // +12: catch-type constant-pool index, 0 = any
};
static_assert(sizeof(VmExceptionEntry) == 16, "exception entry");
static_assert(offsetof(VmExceptionEntry, catchType) == 12, "catch type");

struct VmMethod {
  VmClass* clazz;             // 0x00
  const char* signature;      // 0x04
  const char* name;           // 0x08
  uint16_t access;            // 0x0c
  uint16_t returnWords;       // 0x0e  0, 1 or 2
  uint16_t slot;              // 0x10  method-table index; NO_SLOT when none
  uint16_t index;             // 0x12  index in the class's methods array
  const uint8_t* terseSignature;  // 0x14
  uint8_t* bytecode;          // 0x18  native: the bound native; stand-in: the method
  VmExceptionEntry* exceptionTable;  // 0x1c (abstract methods: the compiler's list, 0)
  uint16_t* lineNumberTable;  // 0x20  {start pc, line} pairs sorted by start pc
  uint32_t nativeName;        // 0x24  reserved
  uint16_t codeLength;        // 0x28
  uint16_t exceptionTableLength;  // 0x2a
  uint32_t lineNumberTableLength; // 0x2c
  uint32_t reserved30;        // 0x30
  VmInvoker invoker;          // 0x34
  uint16_t argsSize;          // 0x38
  uint16_t maxStack;          // 0x3a
  uint16_t localsCount;       // 0x3c
  uint16_t reserved3e;        // 0x3e
  uint32_t reserved40;        // 0x40
  void* primaryEntry;         // 0x44
  uint32_t compiledCodeInfo;  // 0x48
  void* secondaryEntry;       // 0x4c
  uint32_t reserved50;        // 0x50
};
static_assert(sizeof(VmMethod) == 84, "VmMethod size");
static_assert(offsetof(VmMethod, signature) == 0x04 && offsetof(VmMethod, name) == 0x08, "");
static_assert(offsetof(VmMethod, access) == 0x0c && offsetof(VmMethod, slot) == 0x10, "");
static_assert(offsetof(VmMethod, terseSignature) == 0x14 && offsetof(VmMethod, bytecode) == 0x18, "");
static_assert(offsetof(VmMethod, exceptionTable) == 0x1c && offsetof(VmMethod, lineNumberTable) == 0x20, "");
static_assert(offsetof(VmMethod, codeLength) == 0x28 && offsetof(VmMethod, exceptionTableLength) == 0x2a, "");
static_assert(offsetof(VmMethod, lineNumberTableLength) == 0x2c && offsetof(VmMethod, invoker) == 0x34, "");
static_assert(offsetof(VmMethod, argsSize) == 0x38 && offsetof(VmMethod, maxStack) == 0x3a, "");
static_assert(offsetof(VmMethod, localsCount) == 0x3c && offsetof(VmMethod, primaryEntry) == 0x44, "");
static_assert(offsetof(VmMethod, compiledCodeInfo) == 0x48 && offsetof(VmMethod, secondaryEntry) == 0x4c, "");

constexpr uint16_t NO_SLOT = 0xffff;

// ---- VmField (20 bytes, consecutive) -------------------------------------
// +0x10: an instance field's byte offset (the datum lies at offset + 8); a
// static field's 32-bit value itself, or for J and D a pointer to its
// separately held, 8-byte aligned 64-bit value. VmStaticAddress gives the
// address of a static in both cases.
struct VmField {
  VmClass* clazz;         // 0x00
  const char* signature;  // 0x04
  const char* name;       // 0x08
  uint16_t access;        // 0x0c
  uint16_t reserved;      // 0x0e
  union {
    uint32_t offset;      // instance: byte offset (u16 range)
    uint32_t value;       // static 32-bit value
    uint64_t* wide;       // static long/double storage
  } u;                    // 0x10
};
static_assert(sizeof(VmField) == 20, "VmField size");
static_assert(offsetof(VmField, signature) == 0x04 && offsetof(VmField, name) == 0x08, "");
static_assert(offsetof(VmField, access) == 0x0c && offsetof(VmField, u) == 0x10, "");

inline bool FieldIsWide(const VmField* f) { return f->signature[0] == 'J' || f->signature[0] == 'D'; }
inline bool FieldIsRef(const VmField* f) { return f->signature[0] == 'L' || f->signature[0] == '['; }
inline uint32_t* VmStaticAddress(VmField* f) {
  return FieldIsWide(f) ? reinterpret_cast<uint32_t*>(f->u.wide) : &f->u.value;
}

// ---- Interface table (+0x68) ---------------------------------------------
// u32 count, then count pairs {interface, indices}: indices[j] is the
// method-table slot of the class's method implementing the interface's
// method j (in the interface's methods array order), negative = none.
struct VmInterfaceEntry {
  VmClass* iface;
  int32_t* indices;
};
struct VmInterfaceTable {
  uint32_t count;
  VmInterfaceEntry entries[1];
};

// ---- VmClass -------------------------------------------------------------
// The class block doubles as the java.lang.Class object: word 0 is
// java/lang/Class's method table, word 1 its lock word.
struct VmClass {
  uint32_t* classHeader;      // 0x00  java/lang/Class method table
  uint32_t lockWord;          // 0x04
  void* loader;               // 0x08  always the boot loader (0)
  const char* name;           // 0x0c
  VmClass* arrayOf;           // 0x10  the array class of this element, once made
  const char* sourceFile;     // 0x14
  VmClass* super;             // 0x18
  VmClass** interfaces;       // 0x1c  direct superinterfaces
  VmClass* elementClass;      // 0x20  arrays: element class (0 for primitive elements)
  uint32_t allocationWord;    // 0x24  0: instances may be allocated anywhere
  uint32_t* constantPool;     // 0x28
  VmMethod* methods;          // 0x2c
  VmField* fields;            // 0x30
  VmThreadEnv* initThread;    // 0x34  the thread running <clinit>
  uint32_t* methodTable;      // 0x38  32-byte aligned; word 0 = this class, slot s at s+1
  uint16_t* refOffsets;       // 0x3c  byte offsets (from +8) of reference instance fields
  VmMethod* extraMethods;     // 0x40  stand-in method blocks (u16 count at +0x7c)
  uint32_t refOffsetCount;    // 0x44
  uint32_t classFileSize;     // 0x48
  uint32_t keyWord;           // 0x4c  CRC-32 of the class-file bytes
  uint16_t constantPoolCount; // 0x50
  uint16_t methodCount;       // 0x52
  uint16_t fieldCount;        // 0x54
  uint16_t interfaceCount;    // 0x56  direct superinterfaces
  uint16_t methodTableSize;   // 0x58
  uint16_t instanceSize;      // 0x5a  field bytes without the 8-byte header
  uint16_t access;            // 0x5c
  uint8_t status;             // 0x5e
  uint8_t flags;              // 0x5f
  uint8_t elementType;        // 0x60  arrays: T_* of the elements; primitives: their T_*
  uint8_t dimensions;         // 0x61
  uint16_t reserved62;        // 0x62
  VmObject initError;         // 0x64  reserved
  VmInterfaceTable* interfaceTable;  // 0x68
  uint32_t reserved6c[4];     // 0x6c
  uint16_t extraMethodCount;  // 0x7c
  uint16_t reserved7e;        // 0x7e
  void* classinfo;            // 0x80  the compiler's record, 0 until it makes one
  const uint8_t* classFile;   // 0x84  the raw bytes (kept for the class-load hook)
};
static_assert(offsetof(VmClass, name) == 0x0c && offsetof(VmClass, sourceFile) == 0x14, "");
static_assert(offsetof(VmClass, super) == 0x18 && offsetof(VmClass, allocationWord) == 0x24, "");
static_assert(offsetof(VmClass, constantPool) == 0x28 && offsetof(VmClass, methods) == 0x2c, "");
static_assert(offsetof(VmClass, fields) == 0x30 && offsetof(VmClass, methodTable) == 0x38, "");
static_assert(offsetof(VmClass, extraMethods) == 0x40 && offsetof(VmClass, keyWord) == 0x4c, "");
static_assert(offsetof(VmClass, constantPoolCount) == 0x50 && offsetof(VmClass, methodCount) == 0x52, "");
static_assert(offsetof(VmClass, fieldCount) == 0x54 && offsetof(VmClass, methodTableSize) == 0x58, "");
static_assert(offsetof(VmClass, instanceSize) == 0x5a && offsetof(VmClass, access) == 0x5c, "");
static_assert(offsetof(VmClass, status) == 0x5e && offsetof(VmClass, flags) == 0x5f, "");
static_assert(offsetof(VmClass, interfaceTable) == 0x68 && offsetof(VmClass, extraMethodCount) == 0x7c, "");
static_assert(offsetof(VmClass, classinfo) == 0x80, "");

// ---- Frames and stack chunks ---------------------------------------------
struct VmStackChunk {
  VmStackChunk* prev;   // 0x00
  VmStackChunk* next;   // 0x04
  uint32_t* base;       // 0x08  first usable word
  uint32_t* limit;      // 0x0c  one past the last usable word
};
static_assert(offsetof(VmStackChunk, limit) == 0x0c, "chunk limit");

// A frame. An interpreted method's locals lie below it (the caller's pushed
// arguments become its first locals); its operand area follows the header.
// A frame with method 0 is a transition frame (a VM call into Java, or the
// compiler's own frames); the VM never stores a compiled-frame marker in +0x04.
struct VmFrame {
  uint32_t* constantPool;   // 0x00
  uint32_t marker;          // 0x04  0 for the VM's frames
  uint32_t* optop;          // 0x08  operand-stack top
  uint32_t* callerOptop;    // 0x0c  the caller's operand top at the call (argument word 1)
  VmFrame* prev;            // 0x10
  VmStackChunk* chunk;      // 0x14
  uint8_t* pc;              // 0x18  interpreted: the instruction being executed
  VmMethod* method;         // 0x1c
  uint32_t* locals;         // 0x20
  VmObject monitor;         // 0x24  the object a synchronized method locked
  uint32_t operands[1];     // 0x28
};
static_assert(offsetof(VmFrame, marker) == 0x04 && offsetof(VmFrame, optop) == 0x08, "");
static_assert(offsetof(VmFrame, callerOptop) == 0x0c && offsetof(VmFrame, prev) == 0x10, "");
static_assert(offsetof(VmFrame, chunk) == 0x14 && offsetof(VmFrame, pc) == 0x18, "");
static_assert(offsetof(VmFrame, method) == 0x1c && offsetof(VmFrame, operands) == 0x28, "");
constexpr uint32_t kFrameHeaderWords = 10;

// ---- VmThreadEnv (the ee) -------------------------------------------------
enum : uint8_t { EXC_NONE = 0, EXC_JAVA = 1 };

struct alignas(8) VmThreadEnv {
  const void* const* jniFunctions;  // 0x00
  uint32_t threadHandle;            // 0x04  the thread's handle, for stopping it
  VmFrame* currentFrame;            // 0x08
  VmStackChunk* stackChunk;         // 0x0c  first chunk of this thread's Java stack
  uint8_t exceptionKind;            // 0x10
  uint8_t pad11[3];
  VmObject exception;               // 0x14
  VmObject threadObject;            // 0x18  the java/lang/Thread
  // Thread-local allocation words that compiled code reads for objects of
  // 16, 32 and 64 bytes: pointer and limit of each. This VM hands out no
  // thread-local blocks, so they stay 0 and compiled code always takes
  // the collector's free lists.
  uint32_t allocWords1c[6];         // 0x1c..0x33
  VmThreadEnv* next;                // 0x34  thread list
  void* nativeStackBase;            // 0x38  highest address of the native stack
  void* nativeStackLow;             // 0x3c
  uint32_t stackWordsInUse;         // 0x40  words in chunks beyond the first
  uint32_t reserved44[8];
  uint32_t allocWords64[4];         // 0x64..0x73 the same for 24 and 48 bytes
  uint32_t privateArea[47];         // 0x74  word 0: the interrupt flag; the rest for threads and monitors
  VmThreadEnv* sysThread;           // 0x130 points at the ee itself
  uint32_t reserved134;
};
static_assert(offsetof(VmThreadEnv, currentFrame) == 0x08, "");
static_assert(offsetof(VmThreadEnv, exceptionKind) == 0x10 && offsetof(VmThreadEnv, exception) == 0x14, "");
static_assert(offsetof(VmThreadEnv, sysThread) == 0x130 && sizeof(VmThreadEnv) >= 0x134, "");
static_assert(offsetof(VmThreadEnv, allocWords1c) == 0x1c && offsetof(VmThreadEnv, allocWords64) == 0x64, "");
static_assert(alignof(VmThreadEnv) == 8, "ee alignment");

// ---- Object layout helpers ---------------------------------------------
inline bool IsArrayHeader(uint32_t h) { return (h & 31) != 0; }
inline uint32_t ArrayLength(VmObject a) { return a[0] >> 5; }
inline uint32_t ArrayType(VmObject a) { return a[0] & 31; }
template <typename T> inline T* ArrayData(VmObject a) { return reinterpret_cast<T*>(a + 2); }
inline VmClass* InstanceClass(VmObject o) { return reinterpret_cast<VmClass*>(reinterpret_cast<uint32_t*>(o[0])[0]); }
inline uint32_t* FieldAddr(VmObject o, const VmField* f) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(o) + 8 + f->u.offset);
}
uint32_t ArrayElementSize(uint32_t type);

// ---- Globals ----------------------------------------------------------------
struct VmOptions {
  std::vector<std::string> bootClassPath;
  std::vector<std::string> userClassPath;
  std::vector<std::pair<std::string, std::string>> properties;  // -D, in order
  std::string classPathText;
  std::string compiler;  // -Djava.compiler value ("" = default)
  bool verbose = false;
  size_t heapLimit = 0;
};
extern VmOptions gVmOptions;
extern VmClass* gObjectClass;
extern VmClass* gClassClass;
extern VmClass* gStringClass;
extern VmClass* gThrowableClass;
extern VmClass* gCloneableClass;
extern VmClass* gSerializableClass;
extern VmClass* gPrimitiveClasses[12];  // indexed by T_* (and 0 unused); void at index 1
extern VmThreadEnv* gThreadList;
extern std::vector<VmClass*> gLoadedClasses;

// ---- Threads and frames ------------------------------------------------------
VmThreadEnv* VmCurrentEE();
VmThreadEnv* VmCreateThreadEnv();  // for the calling thread
uint32_t* FrameFreeBase(VmFrame* f);
VmFrame* PushTransitionFrame(VmThreadEnv* ee, uint32_t words);
// The frame of a native method called with its arguments at `args` (the
// caller's operand top): placed above them, never over them.
VmFrame* PushNativeFrame(VmThreadEnv* ee, const VmMethod* m, uint32_t* args);
void VmReleaseAfterFailure(VmThreadEnv* ee, VmObject lock);
// The common start of a native call: a synchronized native's monitor
// entered (into *lock, else null), its frame pushed above the arguments and
// set up. Null when it cannot start, with the exception pending and the
// monitor as it was.
VmFrame* VmEnterNative(VmThreadEnv* ee, VmMethod* m, void* receiverOrClass, uint32_t* args, VmObject* lock);
// The common end: releases the monitor VmEnterNative took, keeping an
// exception the native left pending unless releasing raises its own.
void VmLeaveNative(VmThreadEnv* ee, VmObject lock);
bool GrowJavaStack(VmThreadEnv* ee, VmStackChunk** chunk, uint32_t** address, uint32_t words);

// ---- Exceptions ----------------------------------------------------------
inline bool ExceptionPending(VmThreadEnv* ee) { return ee->exceptionKind != EXC_NONE; }
void VmSetPending(VmThreadEnv* ee, VmObject exc);
void VmClearPending(VmThreadEnv* ee);
// Posts a new exception of the class (slash-separated name) with a message
// (or none). Always leaves some exception pending.
void VmThrow(VmThreadEnv* ee, const char* className, const char* message = nullptr);
void VmThrowFmt(VmThreadEnv* ee, const char* className, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
bool VmIsSubclassOf(VmClass* c, VmClass* super);
bool VmIsInstanceOf(VmObject o, VmClass* c);
bool VmIsAssignable(VmClass* from, VmClass* to);
VmClass* VmObjectClass(VmObject o);

// ---- Classes ----------------------------------------------------------------
// Finds, loads and links a class by its slash-separated name (array names
// "[I", "[Ljava/lang/String;" included). 0 with an exception pending on failure.
VmClass* VmFindClass(VmThreadEnv* ee, const char* name);
VmClass* VmFindLoadedClass(const char* name);
VmClass* VmArrayClassOf(VmThreadEnv* ee, VmClass* element);
VmClass* VmPrimitiveArrayClass(uint32_t type);
// Parses and links a class from class-file bytes; the bytes must stay alive.
VmClass* VmDefineClass(VmThreadEnv* ee, const char* expectedName, const uint8_t* bytes, uint32_t length);
bool VmLinkClass(VmThreadEnv* ee, VmClass* c);
bool VmInitializeClass(VmThreadEnv* ee, VmClass* c);
inline bool VmEnsureInitialized(VmThreadEnv* ee, VmClass* c) {
  return (c->status & CLASS_INITIALIZED) || VmInitializeClass(ee, c);
}
VmMethod* VmFindMethod(VmClass* c, const char* name, const char* sig);  // declared in c or supers
VmMethod* VmFindDeclaredMethod(VmClass* c, const char* name, const char* sig);
VmField* VmFindField(VmClass* c, const char* name, const char* sig);   // c, interfaces, supers
VmMethod* VmFindInterfaceImpl(VmClass* receiver, VmMethod* imethod);
bool VmResolveConstant(VmThreadEnv* ee, VmClass* c, uint32_t index, uint32_t allowedTagMask);
std::string VmDottedName(const VmClass* c);
// Verifies a method's code as the interpreter relies on it; false with
// VerifyError pending.
bool VmVerifyMethod(VmThreadEnv* ee, VmMethod* m);
// Verifies the types of every method of a class and of its superinterfaces
// (once each), loading the classes that assignability needs but initialising
// none; false with the error pending (VerifyError, or the loading error of
// a class the check needed).
bool VmVerifyClassTypes(VmThreadEnv* ee, VmClass* c);

// ---- Objects ----------------------------------------------------------------
VmObject VmAllocObject(VmThreadEnv* ee, VmClass* c);
VmObject VmAllocArray(VmThreadEnv* ee, uint32_t type, int32_t length, VmClass* elementClass = nullptr);
VmObject VmNewString(VmThreadEnv* ee, const uint16_t* chars, uint32_t length);
VmObject VmNewStringUtf8(VmThreadEnv* ee, const char* modifiedUtf8);
VmObject VmInternString(VmThreadEnv* ee, VmObject str);
VmObject VmInternUtf8(VmThreadEnv* ee, const char* modifiedUtf8);
std::string VmStringToUtf8(VmObject str);  // standard UTF-8
uint32_t VmIdentityHash(VmObject o);
void VmStringLayout(uint32_t* valueOffset, uint32_t* offsetOffset, uint32_t* countOffset);
VmField* VmFieldOf(VmClass* c, const char* name);  // declared instance or static field by name

// ---- Monitors (thin lock words, inflated on contention; threads.h has the rest)
bool VmMonitorEnter(VmThreadEnv* ee, VmObject o);
bool VmMonitorExit(VmThreadEnv* ee, VmObject o);  // false: IllegalMonitorStateException pending
bool VmMonitorHeldBy(VmThreadEnv* ee, VmObject o);

// ---- Calls and the interpreter -----------------------------------------------
extern "C" int javaInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee);
extern "C" int synchronizedJavaInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee);
extern "C" int abstractMethodInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee);
extern "C" int lazyNativeInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee);
extern "C" int oldNativeInvoker(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee);
extern "C" int oldNativeInvokerAlt(void* receiverOrClass, VmMethod* m, int argsSize, VmThreadEnv* ee);
extern "C" int runInterpreter(uint8_t* bytecode, VmThreadEnv* ee);
// Binds a native method to its implementation; false with UnsatisfiedLinkError pending.
extern "C" int linkNativeMethod(void* unused, VmMethod* m, int argsSize, VmThreadEnv* ee);
VmInvoker VmDefaultInvoker(const VmMethod* m);
// Calls a method from the VM: `args` are its argument words (receiver first);
// the result words go to `result` (room for two). False when an exception is pending.
bool VmCallJava(VmThreadEnv* ee, VmMethod* m, const uint32_t* args, uint32_t* result);
int VmLineNumber(const VmMethod* m, uint32_t pc);

// ---- Natives ---------------------------------------------------------------
VmNativeStub VmLookupNative(const char* className, const char* name, const char* sig);

// ---- Start-up --------------------------------------------------------------
// Loads the core classes and creates the main thread; 0 on failure (reported).
VmThreadEnv* VmStartup();
// Runs main; returns the process exit code.
int VmRunMain(VmThreadEnv* ee, const char* mainClass, const std::vector<std::string>& args);
[[noreturn]] void VmExit(int code);
void VmPrintUncaught(VmThreadEnv* ee);
