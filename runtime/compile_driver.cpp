// The compile driver: linking, the compile-or-queue decision and one
// compile with its fall-back to the interpreter.
#include "runtime/compile_driver.h"

#include <cstdio>
#include <cstring>

#include "persist/persist_services.h"
#include "runtime/compile_context.h"
#include "runtime/compile_pipeline.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/globals.h"
#include "runtime/invokers.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"
#include "runtime/output.h"

// Raised in CompileLoop when the pipeline returns 0; natives go to statNativeInvokers instead.
// Precompiled code installed by LinkMethod or CompileMethod is not counted here.
volatile uint32_t statCompiledMethods = 0;
volatile uint32_t statNativeInvokers = 0;

// Ends every printed notice except the out-of-memory one.
const char* const kReportLine =
    "Please report this problem to the ZuviZaz maintainers with the program that shows it.\n";

namespace {

// Stands in the notice where a pipeline fault code would, when a restarted method ends up neither
// persisted nor analysed.
constexpr uint32_t kRestartGiveUpCode = 0xbeebface;

volatile uint32_t* InfoWord(VmMethod* method) { return &method->compiledCodeInfo; }

bool IsSynchronized(const VmMethod* method) { return (method->accessFlags & kAccSynchronized) != 0; }
bool IsNative(const VmMethod* method) { return (method->accessFlags & kAccNative) != 0; }

void* EntryAddress(void (*stub)()) { return reinterpret_cast<void*>(stub); }

// Tier of a method's first counter value: trusted +2, no loop +1,
// persisted form +4; natives have their own.
int ThresholdTier(uint32_t flags, bool native, bool persisted) {
  // Ordinary methods give 0 to 7 and natives 8, so compileThresholdTiers needs nine entries. A
  // trusted method without a loop and with a persisted form gives 2 + 1 + 4 = 7; an untrusted one
  // with a loop and no persisted form gives 0.
  if (native) return 8;
  return ((flags & kCciTrusted) ? 2 : 0) + ((flags & kCciLoop) ? 0 : 1) + (persisted ? 4 : 0);
}

bool OnCompilationThread(VmThreadEnv* ee) {
  // At most four entries of compileThreads are looked at, whatever the count says.
  int count = compileThreadCount;
  if (count > 4) count = 4;
  for (int i = 0; i < count; ++i)
    if (compileThreads[i] == ee) return true;
  return false;
}

// Stops the method from being compiled again and hands it back to the VM.
void MarkNeverCompile(VmMethod* method) {
  // The entries are left alone, so a method that still had its compile stub keeps it; the bit is
  // what makes CompileMethod do nothing on later calls.
  AtomicSetInfoBits(InfoWord(method), kCciNeverCompile);
  method->invoker = GetVMInvoker(method);
}

// What a failed compile gives back: the classes it pinned, its Storage and
// any code block not yet published.
void AbandonContext(CompileContext* context) {
  ReleaseUsedClasses(context);
  StorageAbandon(&context->storage);
  // startTicks is still readable here because the context is a record on CompileLoop's stack and
  // not part of the Storage just abandoned.
  if (memoryUsageInfo) RecordCompileTime(context, context->startTicks, context->ee);
}

enum NoticeKind { kNoNotice, kNoticeOutOfMemory, kNoticeInternal, kNoticeSilent, kNoticeStructured };

// Filled by CompileLoop and printed by CompileMethod once the method lock is gone. A code of 0
// means there is no code to show.
struct Notice {
  NoticeKind kind = kNoNotice;
  const char* message = nullptr;
  uint32_t code = 0;
};

void PrintNotice(const Notice& notice, const VmMethod* method) {
  const char* cls = method->clazz->name;
  const char* name = method->name;
  const char* sig = method->signature;
  switch (notice.kind) {
    case kNoNotice:
      return;
    case kNoticeOutOfMemory:
      JitPrintf("JIT out of memory compiling %s.%s %s\n", cls, name, sig);
      return;
    case kNoticeStructured:
      // The text is fixed for this kind; notice.message is not used, only the code.
      JitPrintf("A nonfatal internal JIT (%s) error '%s(%lx)' has occurred in : \n  '%s.%s %s': "
                "Interpreting method.\n%s",
                GetVersionText(), "Structured Exception", static_cast<unsigned long>(notice.code), cls,
                name, sig, kReportLine);
      return;
    case kNoticeInternal:
      if (notice.code)
        JitPrintf("A nonfatal internal JIT (%s) error '%s(%lx)' has occurred in : \n  '%s.%s %s': "
                  "Interpreting method.\n%s",
                  GetVersionText(), notice.message, static_cast<unsigned long>(notice.code), cls, name,
                  sig, kReportLine);
      else
        JitPrintf("A nonfatal internal JIT (%s) error '%s' has occurred in : \n  '%s.%s %s': "
                  "Interpreting method.\n%s",
                  GetVersionText(), notice.message, cls, name, sig, kReportLine);
      return;
    case kNoticeSilent:
      if (notice.code)
        JitPrintf("A nonfatal internal JIT (%s) error '%s(***SILENT***)(%lx)' has occurred in : \n  "
                  "'%s.%s %s': Interpreting method.\n%s",
                  GetVersionText(), notice.message, static_cast<unsigned long>(notice.code), cls, name,
                  sig, kReportLine);
      else
        JitPrintf("A nonfatal internal JIT (%s) error '%s(***SILENT***)' has occurred in : \n  "
                  "'%s.%s %s': Interpreting method.\n%s",
                  GetVersionText(), notice.message, cls, name, sig, kReportLine);
      return;
  }
}

// Called on a restart, a retry without inlines, a thread death and an async exception. The
// handlers that go straight to MarkNeverCompile leave the count as it is. Relaxed order is enough
// for a plain counter.
void TakeBackExceptionCount() { __atomic_sub_fetch(&exceptionCount, 1, __ATOMIC_RELAXED); }

// The compile loop of CompileMethod: one pass per context, again only
// after a restart.
void CompileLoop(VmMethod* method, VmThreadEnv* ee, int variant, int safe, PersistLookupRecord* record,
                 Notice* notice) {
  // A compile that fails with inlined bodies in it is made once more with
  // every call kept a call, before the method is given up.
  bool withoutInlines = false;
  // True means the context has been given back and the caller must start the next pass.
  // withoutInlines is never reset, so this happens at most once per CompileLoop call, restarts
  // included. The stream is detached here because the callers' continue skips the detach at the
  // end of the loop.
  auto retryWithoutInlines = [&](CompileContext* context) {
    if (withoutInlines || !context || context->inlineCount == 0) return false;
    AbandonContext(context);
    StreamAttach(&context->persistStream, nullptr, 0, 0);
    TakeBackExceptionCount();
    withoutInlines = true;
    return true;
  };
  for (;;) {
    bool again = false;
    // Declared outside the try so that the handlers can still read and abandon it. context stays
    // null until set-up has succeeded, which is why each handler tests it first.
    CompileContext contextRecord;
    CompileContext* context = nullptr;
    try {
      context = InitCompileContext(&contextRecord, method, ee, safe);
      // Set-up has already given back whatever it took, and the method is not marked, so a later
      // call may try again.
      if (!context) return;
      // Has to follow InitCompileContext, which zeroes the whole record.
      context->inlinesRefused = withoutInlines ? 1 : 0;
      if (record->present) {
        uint32_t length = 0;
        // Position in the class's own method array: a method at &methods[3] gives 3. It is part of
        // the key under which the store finds the form.
        uint32_t methodIndex = static_cast<uint32_t>(method - method->clazz->methods);
        JitDBGet(jitDB, ClassDbKey(method->clazz), methodIndex, record->key0, record->key1, &length,
                 reinterpret_cast<uint8_t**>(&record->data), nullptr);
        // The stream takes its pointer from record->data, so the record may be cleared only after
        // this.
        StreamAttach(&context->persistStream, static_cast<uint8_t*>(record->data), length, 1);
        ClearLookupRecord(record);
      }
      // 0 is success; any other value is a fault code that comes back as a result and not as a C++
      // exception, so its clean-up is done in the else branch and not in a handler.
      uint32_t code = RunCompilePipelineSafe(context);
      if (code == 0) {
        method->accessFlags |= kAccCompiled;
        __atomic_add_fetch(IsNative(method) ? &statNativeInvokers : &statCompiledMethods, 1,
                           __ATOMIC_RELAXED);
      } else {
        char text[16];
        snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
        TraceCaughtException(method, "NT Exception", text);
        AbandonContext(context);
        MarkNeverCompile(method);
        *notice = Notice{kNoticeStructured, "Structured Exception", code};
      }
    } catch (const eRestartCompileException& e) {
      // A restart is not a failure of the method: this pass is given back, then the record is
      // looked up afresh and the loop runs again if there is a persisted form or an analysis to
      // work from.
      TraceCaughtException(method, "eRestartCompileException", e.message);
      if (context) AbandonContext(context);
      TakeBackExceptionCount();
      try {
        if (OnCompilationThread(ee)) {
          // A background compile retries only what is already analysed.
          if (TestCCIFlag(method, kCciAnalysed)) {
            // The result is not needed: the method is already analysed, so the next pass can run
            // with or without a persisted form. If it is not analysed, the loop ends without
            // marking the method.
            LookupPersistedMethodSafe(method, variant, ee, record);
            again = true;
          }
        } else {
          int found = LookupPersistedMethodSafe(method, variant, ee, record);
          // Analysis is only needed when the store has no form of the method.
          if (!found) Analyze(method, ee, 1, nullptr, 0);
          if (found || TestCCIFlag(method, kCciAnalysed)) {
            again = true;
          } else {
            MarkNeverCompile(method);
            *notice = Notice{kNoticeStructured, "Structured Exception", kRestartGiveUpCode};
          }
        }
      } catch (const eException&) {
        // A failure while preparing the restart ends the loop quietly, with no notice and no
        // never-compile mark.
        again = false;
      }
    } catch (const eMemoryException& e) {
      TraceCaughtException(method, "eMemoryException", e.message);
      if (context) AbandonContext(context);
      // Given up at once, without the retry that the silent, internal and general handlers make
      // for inlined bodies.
      MarkNeverCompile(method);
      *notice = Notice{kNoticeOutOfMemory, e.message, e.code};
    } catch (const eSilentException& e) {
      TraceCaughtException(method, "eSilentException", e.message);
      if (retryWithoutInlines(context)) continue;
      if (context) AbandonContext(context);
      MarkNeverCompile(method);
      // The option only decides whether the user is told; the method is given up either way.
      if (showSilentExceptions) *notice = Notice{kNoticeSilent, e.message, e.code};
    } catch (const eThreadDeath& e) {
      // The thread is going away; a later call may compile the method.
      TraceCaughtException(method, "eThreadDeath", e.message);
      if (context) AbandonContext(context);
      TakeBackExceptionCount();
    } catch (const eAsyncException& e) {
      TraceCaughtException(method, "eAsyncException", e.message);
      // As with a thread death, the method is neither marked nor reported and may be compiled by a
      // later call.
      if (context) AbandonContext(context);
      TakeBackExceptionCount();
    } catch (const eInternalException& e) {
      TraceCaughtException(method, "eInternalException", e.message);
      if (retryWithoutInlines(context)) continue;
      if (context) AbandonContext(context);
      MarkNeverCompile(method);
      *notice = Notice{kNoticeInternal, e.message, e.code};
    } catch (const eException& e) {
      TraceCaughtException(method, "eException", e.message);
      if (retryWithoutInlines(context)) continue;
      if (context) AbandonContext(context);
      MarkNeverCompile(method);
      *notice = Notice{kNoticeInternal, e.message, e.code};
    }
    // Reached after success and failure alike. The stream must let go of its bytes before this
    // pass's context record goes out of scope.
    if (context) StreamAttach(&context->persistStream, nullptr, 0, 0);
    if (!again) return;
  }
}

}  // namespace

// ---- LinkMethod ---------------------------------------------------------------

void LinkMethod(VmMethod* method, VmThreadEnv* ee) {
  // Makes linking repeatable without effect. ResetInvokersToVM removes the mark when a class has
  // to be linked again.
  if (TestCCIFlag(method, kCciLinked)) return;
  ApplyIntrinsic(method, ee);
  volatile uint32_t* word = InfoWord(method);

  if (IsNative(method)) {
    method->accessFlags |= kAccCompiled;
    bool installed = false;
    if (TestCCIFlag(method, kCciPrecompiledPrimary)) {
      void* code = nullptr;
      try {
        code = InstallPrecompiled(method, ee);
      } catch (const eMemoryException&) {
        // Running out of memory here is treated like having no precompiled code: the native gets
        // the ordinary stubs below.
        code = nullptr;
      }
      if (code) {
        // From here on IsNative is false for this method, so the driver treats it as an ordinary
        // compiled one. Both entries share the one body.
        method->accessFlags &= static_cast<uint16_t>(~kAccNative);
        method->primaryEntry = code;
        method->secondaryEntry = code;
        method->accessFlags |= kAccCompiled;
        method->invoker = CompilingInvoker;
        installed = true;
      } else {
        // Without this, CompileOrQueue and CompileMethod would go on taking the method for a
        // precompiled one.
        AtomicClearInfoBits(word, kCciPrecompiledPrimary);
      }
    }
    if (!installed) {
      AtomicSetInfoBits(word, kCciNoInline);
      // With the never-compile bit, CompileOrQueue and CompileMethod leave the native alone
      // although its entries are compile stubs.
      if (!precompiledNatives) AtomicSetInfoBits(word, kCciNeverCompile);
      method->primaryEntry = EntryAddress(NativeCompileStub);
      method->secondaryEntry = EntryAddress(NativeCompileStubSecondary);
    }
  } else if ((method->accessFlags & kAccAbstract) || (method->accessFlags & kAccErrorEntry)) {
    // A leading '+' in the method name selects the illegal-access error; other methods in this
    // branch throw the abstract-method error. Neither has code to compile or inline.
    void* entry = method->name[0] == '+' ? EntryAddress(ThrowIllegalAccessForMethod)
                                         : EntryAddress(ThrowAbstractMethod);
    method->primaryEntry = entry;
    method->secondaryEntry = entry;
    AtomicSetInfoBits(word, kCciNeverCompile | kCciNoInline);
  } else if (strcmp(method->name, "<clinit>") == 0) {
    // The VM runs static initialisers itself; their entries stay the VM's.
    if (Classinfo* info = ClassinfoOf(method->clazz)) info->clinit = method;
  } else {
    method->primaryEntry = EntryAddress(CompileStub);
    method->secondaryEntry = EntryAddress(CompileStubSecondary);
    // Methods with either bit keep the invoker they already have, though their entries still
    // become compile stubs.
    if (!TestCCIFlag(method, kCciNeverCompile | kCciIntrinsic80)) method->invoker = CompilingInvoker;
  }
  // Set last, so a link that ends in an exception leaves the method unlinked and is done again in
  // full next time.
  AtomicSetInfoBits(word, kCciLinked);
}

// ---- CompileOrQueue ------------------------------------------------------------

int CompileOrQueue(VmMethod* method, VmThreadEnv* ee, int variant, PersistLookupRecord* record) {
  ScopedOperandTop top(ee, method);
  try {
    // The result is 0 when the caller should go on and compile, or find the code already there,
    // and 1 when the method is to run as it is for now.
    volatile uint32_t* word = InfoWord(method);
    bool native = IsNative(method);
    bool compiled = !EntryIsCompileStub(method, variant);
    uint32_t flags = GetCCIFlags(method);
    uint32_t count = flags >> kCciCountShift;

    // The secondary entry of a synchronized method has a body of its own and is not counted: it is
    // compiled on request, with the record filled in beforehand.
    if (variant == 1 && IsSynchronized(method)) {
      LookupPersistedMethodSafe(method, 1, ee, record);
      return 0;
    }
    if (compiled) return 0;
    if (flags & (variant ? kCciPrecompiledSecondary : kCciPrecompiledPrimary)) return 0;
    // A threshold of 0 turns counting off: the first call compiles.
    if (compileThreshold == 0) return 0;
    if (!lazyCompileEnabled || (flags & kCciNeverCompile) ||
        (count > 0 && static_cast<int>(count) < compileThreshold))
      return 1;

    // First call: choose where the counter starts. A higher start means fewer interpreted calls
    // before the threshold is reached.
    if (count == 0) {
      bool persisted = false;
      if (!native) {
        if (LookupPersistedMethodSafe(method, variant, ee, record)) {
          persisted = true;
          if (record->flags & kCciLoop) AtomicSetInfoBits(word, kCciLoop);
        } else {
          try {
            ScanForLoopsAndCalls(method, ee);
          } catch (const eInternalException&) {
          }
        }
      }
      // The flags are read again because the lookup or the scan above may just have set the loop
      // bit. A trusted method with a loop and no persisted form takes tier 2 + 0 + 0 = 2.
      uint32_t start = compileThresholdTiers[ThresholdTier(GetCCIFlags(method), native, persisted)];
      SetInfoTopByte(word, start);
      if (static_cast<int>(start) >= compileThreshold) return 0;
      if (!native)
        method->invoker = IsSynchronized(method) ? CountingInvokerSynchronized : CountingInvoker;
      return 1;
    }

    // At or above the threshold: trusted methods go to the background
    // threads when there are any, all others compile on this thread.
    if (!(backgroundCompile && (flags & kCciTrusted) && !native)) return 0;
    if (flags & (kCciCompiling | kCciQueued)) return 1;
    // A background thread does not analyse on a restart, so the method must be persisted or
    // analysed before it is queued.
    if (!record->present && !LookupPersistedMethodSafe(method, variant, ee, record)) {
      Analyze(method, ee, 1, nullptr, 0);
      if (!TestCCIFlag(method, kCciAnalysed)) throw eInternalException("Analyze failed...");
    }
    ScopedSysMonitor queue(lazyQueueLock, ee);
    // Tested again under the queue lock, since another thread may have queued the method after the
    // first test.
    if (!TestCCIFlag(method, kCciCompiling | kCciQueued)) {
      // A queued method keeps its class pinned. The hold is taken before the method enters the
      // queue and given back on every path where queueing throws.
      HoldUsedClass(method->clazz);
      try {
        // Methods with a loop join at the back of the queue, those without at the front.
        if (TestCCIFlag(method, kCciLoop))
          LazyQueueAppend(ee, method, record);
        else
          LazyQueuePrepend(ee, method, record);
        // With two compile threads a queue of one or two entries wakes a waiter; at three no
        // notification is sent.
        if (lazyQueueLock && static_cast<int>(lazyQueueCount) <= compileThreadCount)
          vmInterface->sysMonitorNotify(ee->sysThread, lazyQueueLock);
      } catch (const eMemoryException&) {
        // Not queued: the class is not held for it either.
        ReleaseUsedClass(method->clazz);
      } catch (...) {
        ReleaseUsedClass(method->clazz);
        throw;
      }
    }
    return 1;
  } catch (const eException&) {
    // A failed lookup, analysis or queueing only means that the method is not compiled now.
    return 1;
  }
}

// ---- EnsureCompiled -----------------------------------------------------------

int EnsureCompiled(VmMethod* method, VmThreadEnv* ee, int variant) {
  // Returns 1 when the method must run without compiled code for now, and 0 when the entry can be
  // used or an exception is pending.
  PersistLookupRecord record;
  memset(&record, 0, sizeof record);
  int r;
  try {
    r = CompileOrQueue(method, ee, variant, &record);
  } catch (const eException&) {
    r = 1;
  }
  if (r == 1) return 1;
  if (ee->pendingKind) return 0;

  int result;
  try {
    if (!EntryIsCompileStub(method, variant)) return 0;
    ScopedOperandTop top(ee, method);
    // CompileMethod takes this same lock again while it is held here, so the lock must let its
    // owner re-enter.
    ScopedMethodLock lock(method, ee);
    if (!record.present && !LookupPersistedMethodSafe(method, variant, ee, &record))
      Analyze(method, ee, 1, nullptr, 0);
    CompileMethod(method, ee, variant, &record);
    // Judged by the entry the caller asked for, not by CompileMethod's result, which may concern
    // the primary entry even for variant 1.
    result = EntryIsCompileStub(method, variant) ? 1 : 0;
  } catch (const eException&) {
    result = 1;
  }
  ReleaseLookupRecord(&record);
  return result;
}

// ---- CompileMethod ------------------------------------------------------------

int CompileMethod(VmMethod* method, VmThreadEnv* ee, int variant, PersistLookupRecord* record) {
  bool synchronized = IsSynchronized(method);
  int safe = 0;
  Notice notice;
  try {
    ScopedMethodLock lock(method, ee);
    volatile uint32_t* word = InfoWord(method);
    // True when the secondary entry needs its own body; otherwise one body serves both entries.
    bool secondaryOwn = synchronized || TestCCIFlag(method, kCciPrecompiledSecondary);
    // Variant 1 of a method without a secondary body of its own gives 0, so the shared primary
    // body is compiled instead.
    safe = variant == 1 && secondaryOwn;
    AtomicSetInfoBits(word, kCciCompiling);
    // Clears the compiling bit on every way out, exceptions included. Being declared after the
    // lock, it is destroyed first, so the bit is cleared while the lock is still held.
    struct ClearCompiling {
      volatile uint32_t* word;
      ~ClearCompiling() { AtomicClearInfoBits(word, kCciCompiling); }
    } clearCompiling{word};

    if (TestCCIFlag(method, kCciNeverCompile) || !EntryIsCompileStub(method, safe)) {
      // Nothing to do: never compiled, or another thread got there first.
    } else {
      bool precompiled =
          TestCCIFlag(method, safe ? kCciPrecompiledSecondary : kCciPrecompiledPrimary);
      void* code = precompiled ? InstallPrecompiled(method, ee) : nullptr;
      if (code) {
        // Held across both the patching of call sites and the change of entries.
        ScopedSysMonitor fixups(fixupsLock, ee);
        PatchCallSites(method, safe, code, ee);
        if (!secondaryOwn) PatchCallSites(method, !safe, code, ee);
        SetMethodEntry(method, code, safe);
        if (!secondaryOwn) SetMethodEntry(method, code, !safe);
        method->accessFlags |= kAccCompiled;
      } else {
        if (precompiled) AtomicClearInfoBits(word, kCciPrecompiledPrimary);
        CompileLoop(method, ee, variant, safe, record, &notice);
      }
    }
  } catch (const eException&) {
    // Only set-up around the compile loop gets here (a monitor that could
    // not be made, a failed template); the method keeps its state.
  }
  // The try block has ended, so the method lock is already released when the notice is printed.
  PrintNotice(notice, method);
  // Tells whether the entry has code, whoever put it there: it is true when another thread
  // compiled the method first and false when this compile was given up.
  return !EntryIsCompileStub(method, safe);
}
