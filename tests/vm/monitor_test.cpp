// Object monitors over the lock word, the class block as a monitor, the
// non-owner errors, and the system monitors of the interface vector. The
// second threads are Java threads of the VmThreads fixture, so that they
// live and end the way every Java thread does.
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "jit_hooks.h"
#include "threads.h"
#include "vm_test_util.h"

namespace {

uint32_t LockWordOf(VmObject o) { return reinterpret_cast<std::atomic<uint32_t>*>(&o[1])->load(); }
uint32_t Thin(VmThreadEnv* ee, uint32_t holds) { return uint32_t(uintptr_t(ee)) + holds - 1; }

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Polls until cond() holds; false after about five seconds.
template <typename F> bool Eventually(F cond) {
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    struct timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
  }
  return cond();
}

VmClass* ThreadsClass(VmThreadEnv* ee) {
  VmClass* c = VmFindClass(ee, "VmThreads");
  EXPECT_NE(c, nullptr) << PendingClass(ee);
  return c;
}

VmObject NewPlainObject(VmThreadEnv* ee) {
  VmObject o = VmAllocObject(ee, gObjectClass);
  EXPECT_NE(o, nullptr);
  return o;
}

// Starts a VmThreads of the kind on the lock.
VmObject Begin(VmThreadEnv* ee, int kind, VmObject lock) {
  VmClass* c = ThreadsClass(ee);
  if (!c) return nullptr;
  VmMethod* m = VmFindDeclaredMethod(c, "begin", "(ILjava/lang/Object;)LVmThreads;");
  uint32_t args[2] = {uint32_t(kind), uint32_t(uintptr_t(lock))}, r[2] = {0, 0};
  EXPECT_TRUE(VmCallJava(ee, m, args, r)) << PendingClass(ee);
  return reinterpret_cast<VmObject>(r[0]);
}

bool Flag(VmObject t, const char* name) { return *FieldAddr(t, VmFieldOf(InstanceClass(t), name)) != 0; }
void SetFlag(VmObject t, const char* name) { *FieldAddr(t, VmFieldOf(InstanceClass(t), name)) = 1; }

void Join(VmThreadEnv* ee, VmObject t) {
  VmMethod* join = VmFindMethod(InstanceClass(t), "join", "()V");
  uint32_t args[1] = {uint32_t(uintptr_t(t))}, r[2];
  EXPECT_TRUE(VmCallJava(ee, join, args, r)) << PendingClass(ee);
  EXPECT_FALSE(VmThreadAlive(t));
}

enum { ENTER = 0, HOLD = 1, WAIT = 2 };

}  // namespace

// One thread alone: up to four holds stay in the thin word (owner ee plus
// the count in bits 0-1), a fifth inflates it, and every hold must be
// released before the object is free for anyone else.
TEST(Monitors, ThinWordCountsAndInflatesOnTheFifthHold) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  ASSERT_EQ(uintptr_t(ee) & 7, 0u);
  VmObject o = NewPlainObject(ee);
  EXPECT_EQ(LockWordOf(o), 0u);
  for (uint32_t n = 1; n <= 4; ++n) {
    ASSERT_TRUE(VmMonitorEnter(ee, o));
    EXPECT_EQ(LockWordOf(o), Thin(ee, n)) << n << " holds";
  }
  ASSERT_TRUE(VmMonitorEnter(ee, o));
  uint32_t w = LockWordOf(o);
  EXPECT_EQ(w & 7, 4u) << "inflated: bit 2 on an 8-aligned monitor";
  EXPECT_TRUE(VmMonitorHeldBy(ee, o));
  for (int n = 5; n >= 1; --n) {
    EXPECT_TRUE(VmMonitorHeldBy(ee, o)) << n;
    ASSERT_TRUE(VmMonitorExit(ee, o)) << n << ": " << PendingClass(ee);
  }
  EXPECT_FALSE(VmMonitorHeldBy(ee, o));
  EXPECT_EQ(LockWordOf(o), w) << "monitors never deflate";
  EXPECT_FALSE(VmMonitorExit(ee, o));
  EXPECT_EQ(PendingClass(ee), "java/lang/IllegalMonitorStateException");
  VmClearPending(ee);

  // A thin word fully released is free again.
  VmObject p = NewPlainObject(ee);
  ASSERT_TRUE(VmMonitorEnter(ee, p));
  ASSERT_TRUE(VmMonitorEnter(ee, p));
  ASSERT_TRUE(VmMonitorExit(ee, p));
  EXPECT_EQ(LockWordOf(p), Thin(ee, 1));
  ASSERT_TRUE(VmMonitorExit(ee, p));
  EXPECT_EQ(LockWordOf(p), 0u);
}

// Another thread blocking on a thin lock inflates it on the owner's behalf:
// the owner keeps all its holds, and the other gets in only after the last.
TEST(Monitors, ContentionInflatesKeepingTheOwnersHolds) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  VmObject o = NewPlainObject(ee);
  ASSERT_TRUE(VmMonitorEnter(ee, o));
  ASSERT_TRUE(VmMonitorEnter(ee, o));
  EXPECT_EQ(LockWordOf(o), Thin(ee, 2));
  VmObject t = Begin(ee, ENTER, o);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(Eventually([&] { return (LockWordOf(o) & 4) != 0; })) << "the contender never inflated the word";
  EXPECT_EQ((LockWordOf(o) - 4) & 7, 0u);
  EXPECT_TRUE(VmMonitorHeldBy(ee, o));
  ASSERT_TRUE(VmMonitorExit(ee, o));
  // One hold is left: the contender must still be outside.
  struct timespec ts = {0, 20000000};
  nanosleep(&ts, nullptr);
  EXPECT_FALSE(Flag(t, "entered"));
  EXPECT_TRUE(VmMonitorHeldBy(ee, o));
  ASSERT_TRUE(VmMonitorExit(ee, o));
  Join(ee, t);
  EXPECT_TRUE(Flag(t, "entered"));
  EXPECT_FALSE(VmMonitorHeldBy(ee, o));
}

// wait, notify, notifyAll and exit by a thread that does not own the
// monitor raise IllegalMonitorStateException, whatever form the word has:
// free, thin and held by another thread, inflated and held by another.
TEST(Monitors, NonOwnerGetsIllegalMonitorState) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  VmMethod* wait = VmFindDeclaredMethod(gObjectClass, "wait", "(J)V");
  VmMethod* notify = VmFindDeclaredMethod(gObjectClass, "notify", "()V");
  VmMethod* notifyAll = VmFindDeclaredMethod(gObjectClass, "notifyAll", "()V");
  ASSERT_TRUE(wait && notify && notifyAll);
  auto expectRefused = [&](VmObject o, const char* form) {
    uint32_t args[3] = {uint32_t(uintptr_t(o)), 10, 0}, r[2];
    for (VmMethod* m : {wait, notify, notifyAll}) {
      EXPECT_FALSE(VmCallJava(ee, m, args, r)) << m->name << " on " << form;
      EXPECT_EQ(PendingClass(ee), "java/lang/IllegalMonitorStateException") << m->name << " on " << form << ": " << PendingMessage(ee);
      VmClearPending(ee);
    }
    EXPECT_FALSE(VmMonitorExit(ee, o)) << form;
    EXPECT_EQ(PendingClass(ee), "java/lang/IllegalMonitorStateException") << "exit on " << form;
    VmClearPending(ee);
    EXPECT_FALSE(VmMonitorWait(ee, o, 10)) << form;
    EXPECT_EQ(PendingClass(ee), "java/lang/IllegalMonitorStateException") << "VmMonitorWait on " << form;
    VmClearPending(ee);
  };
  VmObject free = NewPlainObject(ee);
  expectRefused(free, "a free word");
  EXPECT_EQ(LockWordOf(free), 0u);

  VmObject held = NewPlainObject(ee);
  VmObject holder = Begin(ee, HOLD, held);
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(Eventually([&] { return Flag(holder, "ready"); }));
  uint32_t w = LockWordOf(held);
  EXPECT_TRUE(w != 0 && !(w & 4) && (w & ~3u) != uint32_t(uintptr_t(ee))) << std::hex << w;
  expectRefused(held, "a thin word of another thread");
  EXPECT_EQ(LockWordOf(held), w) << "a refused exit must not change the word";
  SetFlag(holder, "release");
  Join(ee, holder);

  VmObject inflated = NewPlainObject(ee);
  ASSERT_TRUE(VmMonitorEnter(ee, inflated));
  VmObject contender = Begin(ee, ENTER, inflated);
  ASSERT_TRUE(Eventually([&] { return (LockWordOf(inflated) & 4) != 0; }));
  ASSERT_TRUE(VmMonitorExit(ee, inflated));
  Join(ee, contender);
  VmObject holder2 = Begin(ee, HOLD, inflated);
  ASSERT_TRUE(Eventually([&] { return Flag(holder2, "ready"); }));
  expectRefused(inflated, "an inflated word of another thread");
  SetFlag(holder2, "release");
  Join(ee, holder2);
}

// The class block is an object too: its lock word at +4 takes the same
// forms, and a static synchronized method locks it.
TEST(Monitors, ClassBlockIsAMonitor) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  VmClass* c = ThreadsClass(ee);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(VmEnsureInitialized(ee, c));
  VmObject asObject = reinterpret_cast<VmObject>(c);
  EXPECT_EQ(&asObject[1], &c->lockWord);
  uint32_t before = c->lockWord;
  ASSERT_TRUE(VmMonitorEnter(ee, asObject));
  if (!(before & 4)) {
    EXPECT_EQ(c->lockWord, Thin(ee, 1));
  }
  EXPECT_TRUE(VmMonitorHeldBy(ee, asObject));
  ASSERT_TRUE(VmMonitorExit(ee, asObject));
  EXPECT_FALSE(VmMonitorHeldBy(ee, asObject));

  uint32_t r[2] = {0, 0};
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "holdsOwnClass", "()Z"), nullptr, r)) << PendingClass(ee);
  EXPECT_EQ(r[0] & 0xff, 1u) << "a static synchronized method holds its class";
  ASSERT_TRUE(VmCallJava(ee, VmFindDeclaredMethod(c, "holdsOwnClassUnsynchronized", "()Z"), nullptr, r));
  EXPECT_EQ(r[0] & 0xff, 0u);
  EXPECT_FALSE(VmMonitorHeldBy(ee, asObject)) << "the method released the class on return";
}

// A timed wait returns after its time with the monitor held again, every
// hold restored; an interrupt already set ends a wait at once.
TEST(Monitors, TimedWaitRestoresHoldsAndInterruptEndsWait) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  VmObject o = NewPlainObject(ee);
  ASSERT_TRUE(VmMonitorEnter(ee, o));
  ASSERT_TRUE(VmMonitorEnter(ee, o));
  int64_t start = NowMs();
  ASSERT_TRUE(VmMonitorWait(ee, o, 60)) << PendingClass(ee);
  int64_t took = NowMs() - start;
  EXPECT_GE(took, 55);
  EXPECT_LT(took, 3000);
  ASSERT_TRUE(VmMonitorExit(ee, o));
  EXPECT_TRUE(VmMonitorHeldBy(ee, o));
  ASSERT_TRUE(VmMonitorExit(ee, o));
  EXPECT_FALSE(VmMonitorHeldBy(ee, o));

  ASSERT_TRUE(VmMonitorEnter(ee, o));
  VmInterruptThread(ee);
  start = NowMs();
  EXPECT_FALSE(VmMonitorWait(ee, o, 0));
  EXPECT_LT(NowMs() - start, 1000);
  EXPECT_EQ(PendingClass(ee), "java/lang/InterruptedException");
  VmClearPending(ee);
  EXPECT_FALSE(VmTestInterrupt(ee, false)) << "the interrupt is consumed";
  EXPECT_TRUE(VmMonitorHeldBy(ee, o));
  EXPECT_FALSE(VmMonitorWait(ee, o, -1));
  EXPECT_EQ(PendingClass(ee), "java/lang/IllegalArgumentException");
  VmClearPending(ee);
  ASSERT_TRUE(VmMonitorExit(ee, o));
}

// A thread waiting for ever is woken by an interrupt from another thread,
// and leaves with InterruptedException; a notify wakes a waiter normally.
TEST(Monitors, WaitingThreadWokenByNotifyOrInterrupt) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  for (bool byInterrupt : {false, true}) {
    VmObject o = NewPlainObject(ee);
    VmObject t = Begin(ee, WAIT, o);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(Eventually([&] { return Flag(t, "ready"); }));
    // The waiter set ready under the lock; once we get the lock it waits.
    ASSERT_TRUE(VmMonitorEnter(ee, o));
    if (byInterrupt) {
      VmThreadEnv* other = VmThreadEnvOf(t);
      ASSERT_NE(other, nullptr);
      VmInterruptThread(other);
    } else {
      ASSERT_TRUE(VmMonitorNotify(ee, o, false));
    }
    ASSERT_TRUE(VmMonitorExit(ee, o));
    Join(ee, t);
    EXPECT_EQ(Flag(t, "entered"), !byInterrupt);
    EXPECT_EQ(Flag(t, "interrupted"), byInterrupt);
  }
}

// ---- System monitors through the interface vector ------------------------------

namespace {

typedef void (*SysInitFn)(void* memory, const char* name);
typedef uint32_t (*SysSizeFn)();
typedef void (*SysEnterFn)(void* sysThread, void* monitor);
typedef int (*SysExitFn)(void* sysThread, void* monitor);
typedef int (*SysWaitFn)(void* sysThread, void* monitor, uint32_t lo, uint32_t hi);
typedef int (*SysNotifyFn)(void* sysThread, void* monitor);

struct SysFns {
  SysInitFn init;
  SysSizeFn size;
  SysEnterFn enter;
  SysExitFn exit;
  SysWaitFn wait;
  SysNotifyFn notify;
};

SysFns Sys(VmThreadEnv* ee) {
  void** v = VmInterfaceVector(ee);
  return {reinterpret_cast<SysInitFn>(v[0x110 / 4]), reinterpret_cast<SysSizeFn>(v[0x114 / 4]),
          reinterpret_cast<SysEnterFn>(v[0x118 / 4]), reinterpret_cast<SysExitFn>(v[0x11c / 4]),
          reinterpret_cast<SysWaitFn>(v[0x180 / 4]), reinterpret_cast<SysNotifyFn>(v[0x184 / 4])};
}

void* NewSysMonitor(const SysFns& s, const char* name) {
  void* m = nullptr;
  EXPECT_EQ(posix_memalign(&m, 8, s.size()), 0);
  s.init(m, name);
  return m;
}

// A plain host thread (no ee, as the compiler's own helpers may be) that
// waits on a system monitor until notified.
struct SysWaiter {
  SysFns s;
  void* monitor;
  std::atomic<int> state{0};  // 1 waiting, 2 woken
  int result = -1;
};

void* SysWaiterMain(void* arg) {
  SysWaiter* w = static_cast<SysWaiter*>(arg);
  w->s.enter(nullptr, w->monitor);
  w->state = 1;
  w->result = w->s.wait(nullptr, w->monitor, 0xffffffffu, 0xffffffffu);
  w->state = 2;
  w->s.exit(nullptr, w->monitor);
  return nullptr;
}

}  // namespace

TEST(SysMonitors, ReentrantEnterExitFailureTimedWaitAndNotify) {
  VmThreadEnv* ee = StartTestVm();
  ASSERT_NE(ee, nullptr);
  SysFns s = Sys(ee);
  ASSERT_TRUE(s.init && s.size && s.enter && s.exit && s.wait && s.notify);
  EXPECT_GT(s.size(), 0u);
  EXPECT_EQ(s.size() % 8, 0u) << "monitors sit in 8-aligned blocks of this size";
  void* m = NewSysMonitor(s, "test monitor");
  EXPECT_STREQ(SysMonitorName(static_cast<SysMonitor*>(m)), "test monitor");
  void* self = &ee->sysThread;

  EXPECT_NE(s.exit(self, m), 0) << "exit of a monitor nobody holds fails";
  s.enter(self, m);
  s.enter(self, m);
  EXPECT_EQ(s.exit(self, m), 0);
  EXPECT_TRUE(SysMonitorHeldBySelf(static_cast<SysMonitor*>(m)));
  EXPECT_EQ(s.exit(self, m), 0);
  EXPECT_NE(s.exit(self, m), 0) << "one exit more than enters fails";
  EXPECT_NE(s.notify(self, m), 0) << "notify without the monitor fails";
  EXPECT_NE(s.wait(self, m, 10, 0), 0) << "wait without the monitor fails";

  // A time-out in two words; the holds are all restored afterwards.
  s.enter(self, m);
  s.enter(self, m);
  int64_t start = NowMs();
  EXPECT_EQ(s.wait(self, m, 50, 0), 0);
  int64_t took = NowMs() - start;
  EXPECT_GE(took, 45);
  EXPECT_LT(took, 3000);
  EXPECT_EQ(s.exit(self, m), 0);
  EXPECT_EQ(s.exit(self, m), 0);
  EXPECT_NE(s.exit(self, m), 0);

  // Notify wakes a thread waiting without a time-out (-1, -1).
  SysWaiter w;
  w.s = s;
  w.monitor = m;
  pthread_t tid;
  ASSERT_EQ(pthread_create(&tid, nullptr, SysWaiterMain, &w), 0);
  ASSERT_TRUE(Eventually([&] { return w.state.load() == 1; }));
  // Once we hold the monitor, the waiter has released it inside wait.
  s.enter(self, m);
  EXPECT_EQ(s.notify(self, m), 0);
  EXPECT_EQ(s.exit(self, m), 0);
  EXPECT_TRUE(Eventually([&] { return w.state.load() == 2; })) << "notify did not wake the waiter";
  pthread_join(tid, nullptr);
  EXPECT_EQ(w.result, 0);
  // Nobody holds it now: the waiter's exit balanced its enter.
  EXPECT_NE(s.exit(self, m), 0);
}
