// Java threads on POSIX threads, system monitors, object monitors over the
// lock word, wait/notify/sleep/interrupt, and stopping the world for the
// collector.
//
// Lock word (word 1 of every object, a class block included):
//   0                 free
//   ee + n (n 0..3)   thin: held n + 1 times by the thread whose ee it is
//   monitor + 4       inflated: bit 2 set, the word minus 4 is a SysMonitor
// Compiled code changes thin words by compare-and-exchange, so the VM does
// too. A thread that finds a thin word held by another inflates it on the
// owner's behalf (the new monitor records the owner and its count; the
// owner's next exchange fails and it finds the monitor), then blocks on the
// monitor. Monitors never deflate and are never freed.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "classfile.h"
#include "heap.h"
#include "threads.h"
#include "vm.h"
#include "win32.h"

namespace {

struct Waiter {
  Waiter* next;
  bool notified;
};

// Stays in sysMonitorSize() bytes of caller memory; 8-aligned so that its
// address plus 4 is a valid inflated lock word.
struct alignas(8) SysMonitorImpl {
  pthread_mutex_t mutex;   // guards the fields below; held only briefly
  pthread_cond_t entryCv;  // the monitor was released
  pthread_cond_t waitCv;   // a waiter was notified or interrupted
  void* owner;
  uint32_t count;
  const char* name;
  Waiter* waiters;
};

thread_local char tSelfToken;

// The identity a monitor records: the ee of an attached thread (the same
// word a thin lock holds), or a per-thread token for threads without one.
inline void* Self() {
  VmThreadEnv* ee = VmCurrentEE();
  return ee ? static_cast<void*>(ee) : static_cast<void*>(&tSelfToken);
}

pthread_mutex_t gRootsLock;
pthread_once_t gRootsOnce = PTHREAD_ONCE_INIT;
void InitRootsLock() {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&gRootsLock, &a);
}

// Threads that keep the VM alive, and the condition the main thread waits on.
pthread_mutex_t gLiveLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gLiveCv = PTHREAD_COND_INITIALIZER;
int gNonDaemonThreads;

void AbsDeadline(int64_t ms, struct timespec* ts) {
  clock_gettime(CLOCK_MONOTONIC, ts);
  int64_t sec = ms / 1000, nsec = (ms % 1000) * 1000000LL + ts->tv_nsec;
  if (sec > (int64_t(1) << 30)) sec = int64_t(1) << 30;  // "for ever" in practice
  ts->tv_sec += time_t(sec + nsec / 1000000000LL);
  ts->tv_nsec = long(nsec % 1000000000LL);
}

inline SysMonitorImpl* Impl(SysMonitor* m) { return reinterpret_cast<SysMonitorImpl*>(m); }

inline VmThreadInfo* Info(VmThreadEnv* ee) { return reinterpret_cast<VmThreadInfo*>(ee->privateArea[1]); }
inline std::atomic<uint32_t>& InterruptWord(VmThreadEnv* ee) {
  return *reinterpret_cast<std::atomic<uint32_t>*>(&ee->privateArea[0]);
}
inline std::atomic<uint32_t>& LockWord(VmObject o) { return *reinterpret_cast<std::atomic<uint32_t>*>(&o[1]); }
inline bool Inflated(uint32_t w) { return (w & 4) != 0; }
inline SysMonitor* MonitorOf(uint32_t w) { return reinterpret_cast<SysMonitor*>(uintptr_t(w - 4)); }

SysMonitor* NewMonitor(void* owner, uint32_t count) {
  SysMonitor* m = static_cast<SysMonitor*>(VmPermAlloc(sizeof(SysMonitorImpl), 8));
  SysMonitorInitAt(m, "object monitor");
  Impl(m)->owner = owner;
  Impl(m)->count = count;
  return m;
}

// Turns a thin word into a monitor that keeps its owner and count. False
// when the word changed meanwhile (the caller looks again).
thread_local SysMonitor* tSpareMonitor;
bool Inflate(VmObject o, uint32_t w) {
  SysMonitor* m = tSpareMonitor ? tSpareMonitor : NewMonitor(nullptr, 0);
  tSpareMonitor = nullptr;
  Impl(m)->owner = reinterpret_cast<void*>(uintptr_t(w & ~3u));
  Impl(m)->count = (w & 3) + 1;
  uint32_t expected = w;
  if (LockWord(o).compare_exchange_strong(expected, uint32_t(uintptr_t(m)) + 4)) return true;
  Impl(m)->owner = nullptr;
  Impl(m)->count = 0;
  tSpareMonitor = m;
  return false;
}

// The monitor of an object this thread holds, inflating a thin lock.
SysMonitor* OwnMonitor(VmThreadEnv* ee, VmObject o) {
  for (;;) {
    uint32_t w = LockWord(o).load();
    if (Inflated(w)) return MonitorOf(w);
    if (w == 0 || (w & ~3u) != uint32_t(uintptr_t(ee))) return nullptr;
    if (Inflate(o, w)) return MonitorOf(LockWord(o).load());
  }
}

}  // namespace

// ---- System monitors ------------------------------------------------------------

uint32_t SysMonitorSize() { return sizeof(SysMonitorImpl); }

void SysMonitorInitAt(SysMonitor* m, const char* name) {
  SysMonitorImpl* s = new (m) SysMonitorImpl;
  pthread_mutex_init(&s->mutex, nullptr);
  pthread_condattr_t ca;
  pthread_condattr_init(&ca);
  pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
  pthread_cond_init(&s->entryCv, &ca);
  pthread_cond_init(&s->waitCv, &ca);
  pthread_condattr_destroy(&ca);
  s->owner = nullptr;
  s->count = 0;
  s->name = name;
  s->waiters = nullptr;
}

const char* SysMonitorName(SysMonitor* m) { return Impl(m)->name; }

void SysMonitorEnterSelf(SysMonitor* m) {
  SysMonitorImpl* s = Impl(m);
  void* me = Self();
  pthread_mutex_lock(&s->mutex);
  if (s->owner == me) {
    ++s->count;
  } else {
    while (s->owner) pthread_cond_wait(&s->entryCv, &s->mutex);
    s->owner = me;
    s->count = 1;
  }
  pthread_mutex_unlock(&s->mutex);
}

int SysMonitorExitSelf(SysMonitor* m) {
  SysMonitorImpl* s = Impl(m);
  pthread_mutex_lock(&s->mutex);
  int failed = s->owner != Self() || s->count == 0;
  if (!failed && --s->count == 0) {
    s->owner = nullptr;
    pthread_cond_signal(&s->entryCv);
  }
  pthread_mutex_unlock(&s->mutex);
  return failed;
}

bool SysMonitorHeldBySelf(SysMonitor* m) {
  SysMonitorImpl* s = Impl(m);
  return s->owner == Self() && s->count > 0;
}

int SysMonitorWaitSelf(SysMonitor* m, int64_t ms, bool interruptible) {
  SysMonitorImpl* s = Impl(m);
  void* me = Self();
  VmThreadEnv* ee = interruptible ? VmCurrentEE() : nullptr;
  pthread_mutex_lock(&s->mutex);
  if (s->owner != me || s->count == 0) {
    pthread_mutex_unlock(&s->mutex);
    return WAIT_NOT_OWNER;
  }
  uint32_t saved = s->count;
  s->owner = nullptr;
  s->count = 0;
  pthread_cond_signal(&s->entryCv);
  Waiter w{nullptr, false};
  Waiter** tail = &s->waiters;
  while (*tail) tail = &(*tail)->next;
  *tail = &w;
  struct timespec deadline;
  if (ms >= 0) AbsDeadline(ms, &deadline);
  VmThreadInfo* info = ee ? Info(ee) : nullptr;
  // Published before the flag is read, so an interrupt either sees this
  // monitor (and wakes it) or is seen here.
  if (info) info->waitingOn.store(m);
  int result = WAIT_OK;
  for (;;) {
    if (w.notified) break;
    if (ee && InterruptWord(ee).load()) { result = WAIT_INTERRUPTED; break; }
    if (ms >= 0) {
      if (pthread_cond_timedwait(&s->waitCv, &s->mutex, &deadline) == ETIMEDOUT && !w.notified) break;
    } else {
      pthread_cond_wait(&s->waitCv, &s->mutex);
    }
  }
  if (info) info->waitingOn.store(nullptr);
  if (!w.notified) {
    for (Waiter** p = &s->waiters; *p; p = &(*p)->next)
      if (*p == &w) { *p = w.next; break; }
  }
  while (s->owner) pthread_cond_wait(&s->entryCv, &s->mutex);
  s->owner = me;
  s->count = saved;
  pthread_mutex_unlock(&s->mutex);
  if (result == WAIT_INTERRUPTED) InterruptWord(ee).store(0);
  return result;
}

int SysMonitorNotifySelf(SysMonitor* m, bool all) {
  SysMonitorImpl* s = Impl(m);
  pthread_mutex_lock(&s->mutex);
  if (s->owner != Self() || s->count == 0) {
    pthread_mutex_unlock(&s->mutex);
    return 1;
  }
  bool any = s->waiters != nullptr;
  while (s->waiters) {
    Waiter* w = s->waiters;
    s->waiters = w->next;
    w->notified = true;
    if (!all) break;
  }
  if (any) pthread_cond_broadcast(&s->waitCv);
  pthread_mutex_unlock(&s->mutex);
  return 0;
}

// ---- Object monitors ---------------------------------------------------------------

bool VmMonitorEnter(VmThreadEnv* ee, VmObject o) {
  uint32_t me = uint32_t(uintptr_t(ee));
  for (;;) {
    uint32_t w = LockWord(o).load();
    if (w == 0) {
      if (LockWord(o).compare_exchange_weak(w, me)) return true;
      continue;
    }
    if (Inflated(w)) {
      SysMonitorEnterSelf(MonitorOf(w));
      return true;
    }
    if ((w & ~3u) == me && (w & 3) < 3) {
      if (LockWord(o).compare_exchange_weak(w, w + 1)) return true;
      continue;
    }
    // Held by another thread, or a fifth hold of our own: the word needs a
    // monitor; the next round enters it.
    Inflate(o, w);
  }
}

bool VmMonitorExit(VmThreadEnv* ee, VmObject o) {
  uint32_t me = uint32_t(uintptr_t(ee));
  for (;;) {
    uint32_t w = LockWord(o).load();
    if (Inflated(w)) {
      if (SysMonitorExitSelf(MonitorOf(w)) == 0) return true;
      break;
    }
    if (w == 0 || (w & ~3u) != me) break;
    if (LockWord(o).compare_exchange_weak(w, (w & 3) ? w - 1 : 0)) return true;
  }
  VmThrow(ee, "java/lang/IllegalMonitorStateException", "current thread not owner");
  return false;
}

bool VmMonitorHeldBy(VmThreadEnv* ee, VmObject o) {
  uint32_t w = LockWord(o).load();
  if (Inflated(w)) {
    SysMonitorImpl* s = Impl(MonitorOf(w));
    return s->owner == ee && s->count > 0;
  }
  return w != 0 && (w & ~3u) == uint32_t(uintptr_t(ee));
}

int VmMonitorWaitRaw(VmThreadEnv* ee, VmObject o, int64_t ms, bool interruptible) {
  SysMonitor* m = OwnMonitor(ee, o);
  if (!m) return WAIT_NOT_OWNER;
  return SysMonitorWaitSelf(m, ms, interruptible);
}

bool VmMonitorWait(VmThreadEnv* ee, VmObject o, int64_t ms) {
  if (ms < 0) {
    VmThrow(ee, "java/lang/IllegalArgumentException", "timeout value is negative");
    return false;
  }
  if (!VmMonitorHeldBy(ee, o)) {
    VmThrow(ee, "java/lang/IllegalMonitorStateException", "current thread not owner");
    return false;
  }
  if (InterruptWord(ee).exchange(0)) {
    VmThrow(ee, "java/lang/InterruptedException");
    return false;
  }
  int r = VmMonitorWaitRaw(ee, o, ms == 0 ? -1 : ms, true);
  if (r == WAIT_INTERRUPTED) {
    VmThrow(ee, "java/lang/InterruptedException");
    return false;
  }
  return true;
}

bool VmMonitorNotify(VmThreadEnv* ee, VmObject o, bool all) {
  uint32_t w = LockWord(o).load();
  if (!VmMonitorHeldBy(ee, o)) {
    VmThrow(ee, "java/lang/IllegalMonitorStateException", "current thread not owner");
    return false;
  }
  // A thin lock has never been waited on: nobody to wake.
  if (Inflated(w)) SysMonitorNotifySelf(MonitorOf(w), all);
  return true;
}

// ---- Sleep and interrupt -----------------------------------------------------------

bool VmSleep(VmThreadEnv* ee, int64_t ms) {
  if (ms < 0) {
    VmThrow(ee, "java/lang/IllegalArgumentException", "timeout value is negative");
    return false;
  }
  if (InterruptWord(ee).exchange(0)) {
    VmThrow(ee, "java/lang/InterruptedException", "sleep interrupted");
    return false;
  }
  // A private monitor nobody notifies: only the time-out or an interrupt
  // ends the wait.
  VmThreadInfo* info = Info(ee);
  SysMonitor* m = reinterpret_cast<SysMonitor*>(info->sleepMonitor);
  SysMonitorEnterSelf(m);
  struct timespec start, now;
  clock_gettime(CLOCK_MONOTONIC, &start);
  int r = WAIT_OK;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t gone = int64_t(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (gone >= ms) break;
    r = SysMonitorWaitSelf(m, ms - gone, true);
    if (r == WAIT_INTERRUPTED) break;
  }
  SysMonitorExitSelf(m);
  if (r == WAIT_INTERRUPTED) {
    VmThrow(ee, "java/lang/InterruptedException", "sleep interrupted");
    return false;
  }
  return true;
}

void VmInterruptThread(VmThreadEnv* target) {
  InterruptWord(target).store(1);
  if (SysMonitor* m = Info(target)->waitingOn.load()) {
    SysMonitorImpl* s = Impl(m);
    pthread_mutex_lock(&s->mutex);
    pthread_cond_broadcast(&s->waitCv);
    pthread_mutex_unlock(&s->mutex);
  }
}

bool VmTestInterrupt(VmThreadEnv* target, bool clear) {
  return clear ? InterruptWord(target).exchange(0) != 0 : InterruptWord(target).load() != 0;
}

// ---- The thread list and the world ---------------------------------------------------

void VmRootsLock() {
  pthread_once(&gRootsOnce, InitRootsLock);
  pthread_mutex_lock(&gRootsLock);
}
void VmRootsUnlock() { pthread_mutex_unlock(&gRootsLock); }

VmThreadInfo* VmInfoOf(VmThreadEnv* ee) { return Info(ee); }

// Every thread but the caller, wherever it is (interpreter, compiled code,
// a native, a monitor wait), stops; its registers are kept for the scan.
// The roots lock stays held until the world resumes, so no thread joins or
// leaves the list and no root table changes meanwhile.
static void StopTheWorld(VmThreadEnv* self) {
  VmRootsLock();
  for (VmThreadEnv* t = gThreadList; t; t = t->next) {
    VmThreadInfo* info = Info(t);
    if (t == self || !info || !info->handle || info->stopped) continue;
    if (SuspendThread(info->handle) == DWORD(-1)) continue;
    info->context.ContextFlags = CONTEXT_FULL;
    if (!GetThreadContext(info->handle, &info->context)) info->context.Esp = 0;
    if (!Win32GetSuspendedStack(info->handle, &info->stack)) info->stack = Win32SuspendedStack{0, 0, 0};
    info->stopped = true;
  }
}

static void ResumeTheWorld(VmThreadEnv* self) {
  for (VmThreadEnv* t = gThreadList; t; t = t->next) {
    VmThreadInfo* info = Info(t);
    if (t == self || !info || !info->stopped) continue;
    info->stopped = false;
    ResumeThread(info->handle);
  }
  VmRootsUnlock();
}

void VmSetupThreadInfo(VmThreadEnv* ee) {
  VmThreadInfo* info = new VmThreadInfo();
  info->sleepMonitor = VmPermAlloc(sizeof(SysMonitorImpl), 8);
  SysMonitorInitAt(static_cast<SysMonitor*>(info->sleepMonitor), "sleep");
  ee->privateArea[1] = uint32_t(uintptr_t(info));
}

// Called on the thread itself once it runs: from here on the collector can
// stop it and scan its stack.
void VmThreadBecomesStoppable(VmThreadEnv* ee) {
  Win32AttachThread();
  HANDLE h = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr;
    size_t size;
    pthread_attr_getstack(&attr, &addr, &size);
    ee->nativeStackLow = addr;
    ee->nativeStackBase = static_cast<uint8_t*>(addr) + size;
    pthread_attr_destroy(&attr);
  }
  VmRootsLock();
  Info(ee)->handle = h;
  // The system-thread block (the ee itself) carries the thread's handle in
  // its second word, where the compiler looks for it to stop the thread.
  ee->threadHandle = reinterpret_cast<uint32_t>(h);
  VmRootsUnlock();
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    HeapSetWorldHooks(StopTheWorld, ResumeTheWorld);
  }
}

void VmListAdd(VmThreadEnv* ee) {
  VmRootsLock();
  ee->next = gThreadList;
  gThreadList = ee;
  VmRootsUnlock();
}

static void ListRemove(VmThreadEnv* ee) {
  VmRootsLock();
  HeapRetireBlocks(ee);
  for (VmThreadEnv** p = &gThreadList; *p; p = &(*p)->next)
    if (*p == ee) { *p = ee->next; break; }
  VmRootsUnlock();
}

static VmField* ThreadField(VmObject t, const char* name) { return VmFieldOf(InstanceClass(t), name); }

// The thread has finished: it is no longer alive and its joiners wake.
void VmThreadEnds(VmThreadEnv* ee) {
  VmObject t = ee->threadObject;
  VmThreadInfo* info = Info(ee);
  if (t) {
    VmClearPending(ee);
    VmMonitorEnter(ee, t);
    info->ended = true;
    if (VmField* f = ThreadField(t, "eetop")) *FieldAddr(t, f) = 0;
    VmMonitorNotify(ee, t, true);
    VmMonitorExit(ee, t);
  }
  info->ended = true;
  if (info->counted) {
    info->counted = false;
    pthread_mutex_lock(&gLiveLock);
    --gNonDaemonThreads;
    pthread_cond_broadcast(&gLiveCv);
    pthread_mutex_unlock(&gLiveLock);
  }
}

void VmWaitForNonDaemonThreads() {
  pthread_mutex_lock(&gLiveLock);
  while (gNonDaemonThreads > 0) pthread_cond_wait(&gLiveCv, &gLiveLock);
  pthread_mutex_unlock(&gLiveLock);
}

void VmStopOtherThreadsForExit() {
  VmThreadEnv* self = VmCurrentEE();
  VmRootsLock();
  for (VmThreadEnv* t = gThreadList; t; t = t->next) {
    VmThreadInfo* info = Info(t);
    if (t == self || !info || !info->handle || info->stopped || info->ended) continue;
    if (SuspendThread(info->handle) != DWORD(-1)) info->stopped = true;
  }
  // The lock stays held: the process is ending.
}

bool VmThreadAlive(VmObject thread) {
  for (VmThreadEnv* t = gThreadList; t; t = t->next)
    if (t->threadObject == thread) return !Info(t)->ended;
  return false;
}

VmThreadEnv* VmThreadEnvOf(VmObject thread) {
  for (VmThreadEnv* t = gThreadList; t; t = t->next)
    if (t->threadObject == thread && !Info(t)->ended) return t;
  return nullptr;
}

static void* ThreadMain(void* arg) {
  VmThreadEnv* ee = static_cast<VmThreadEnv*>(arg);
  VmSetCurrentEE(ee);
  VmThreadBecomesStoppable(ee);
  VmObject t = ee->threadObject;
  VmMethod* run = VmFindMethod(InstanceClass(t), "run", "()V");
  if (run) {
    // run() is virtual: the thread's own class decides.
    if (run->slot != NO_SLOT) run = reinterpret_cast<VmMethod*>(InstanceClass(t)->methodTable[run->slot + 1]);
    uint32_t args[1] = {uint32_t(uintptr_t(t))}, r[2];
    if (!VmCallJava(ee, run, args, r)) VmPrintUncaught(ee);
  }
  VmThreadEnds(ee);
  ListRemove(ee);
  VmThreadInfo* info = Info(ee);
  HANDLE h = info->handle;
  info->handle = nullptr;
  ee->threadHandle = 0;
  if (h) CloseHandle(h);
  Win32DetachThread();
  VmSetCurrentEE(nullptr);
  return nullptr;
}

bool VmStartThread(VmThreadEnv* ee, VmObject thread) {
  VmThreadEnv* child = VmNewThreadEnv();
  if (!child) {
    VmThrow(ee, "java/lang/OutOfMemoryError", "cannot create a thread");
    return false;
  }
  child->threadObject = thread;
  if (VmField* f = ThreadField(thread, "eetop")) *FieldAddr(thread, f) = uint32_t(uintptr_t(child));
  VmField* df = ThreadField(thread, "daemon");
  Info(child)->daemon = df && *FieldAddr(thread, df) != 0;
  Info(child)->counted = !Info(child)->daemon;
  if (Info(child)->counted) {
    pthread_mutex_lock(&gLiveLock);
    ++gNonDaemonThreads;
    pthread_mutex_unlock(&gLiveLock);
  }
  VmListAdd(child);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, ThreadMain, child);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    Info(child)->ended = true;
    if (Info(child)->counted) {
      pthread_mutex_lock(&gLiveLock);
      --gNonDaemonThreads;
      pthread_mutex_unlock(&gLiveLock);
    }
    ListRemove(child);
    VmThrow(ee, "java/lang/OutOfMemoryError", "unable to create new native thread");
    return false;
  }
  return true;
}
