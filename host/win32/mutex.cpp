// Mutexes with Win32 meaning: owned by a thread, re-entrant for it, and
// abandoned (not left held) when the owner dies. A robust, process-shared,
// recursive pthread mutex gives all three: the kernel walks a dying thread's
// robust list and the next waiter gets EOWNERDEAD, that is WAIT_ABANDONED.
// A named mutex lives in a per-user shared-memory page (named.cpp).
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "host_util.h"
#include "win32.h"

namespace {

constexpr size_t kPageSize = 4096;

struct SharedMutex {
  pthread_mutex_t mutex;
};
static_assert(sizeof(SharedMutex) <= kPageSize, "a shared mutex fits its page");

struct MutexObject {
  Win32Object header;
  SharedMutex* shared;
  int fd;  // -1 for an unnamed mutex
  std::string name;
};

void InitialiseMutex(SharedMutex* shared) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&shared->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// Set-up of a new named mutex, run while no other process can open it, so
// that the creator's initial ownership is granted before anyone can wait.
struct CreateContext {
  bool initialOwner;
  SharedMutex* shared;
};

void InitialiseNamed(int fd, void* context) {
  CreateContext* c = static_cast<CreateContext*>(context);
  void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return;
  c->shared = static_cast<SharedMutex*>(p);
  InitialiseMutex(c->shared);
  if (c->initialOwner) pthread_mutex_lock(&c->shared->mutex);
}

// True when a thread of this process owns the mutex. Its page must then stay
// mapped: the kernel writes to it through the owner's robust list when that
// thread ends.
bool OwnedHere(SharedMutex* shared) {
  unsigned owner = static_cast<unsigned>(shared->mutex.__data.__lock) & 0x3fffffffu;
  if (owner == 0) return false;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%u", owner);
  struct stat st;
  return stat(path, &st) == 0;
}

void CloseMutex(Win32Object* self) {
  MutexObject* m = reinterpret_cast<MutexObject*>(self);
  if (!OwnedHere(m->shared)) munmap(m->shared, kPageSize);
  if (m->fd >= 0) Win32CloseNamedObject('m', m->name.c_str(), m->fd);
  delete m;
}

MutexObject* AsMutex(HANDLE handle) {
  intptr_t value = reinterpret_cast<intptr_t>(handle);
  if (handle == nullptr || (value < 0 && value >= -16)) return nullptr;
  Win32Object* object = static_cast<Win32Object*>(handle);
  return object->kind == Win32KindMutex ? reinterpret_cast<MutexObject*>(object) : nullptr;
}

}  // namespace

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES /*security*/, BOOL initialOwner, LPCSTR name) {
  if (name == nullptr || *name == 0) {
    void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    SharedMutex* shared = static_cast<SharedMutex*>(p);
    InitialiseMutex(shared);
    if (initialOwner) pthread_mutex_lock(&shared->mutex);
    SetLastError(ERROR_SUCCESS);
    return new MutexObject{{Win32KindMutex, CloseMutex}, shared, -1, ""};
  }
  CreateContext context{initialOwner != 0, nullptr};
  Win32NamedObject object;
  if (!Win32OpenNamedObject('m', name, kPageSize, object, InitialiseNamed, &context)) return nullptr;
  if (!object.existed && context.shared == nullptr) {  // the set-up could not map
    Win32CloseNamedObject('m', name, object.fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (object.existed) {
    void* p = mmap(nullptr, kPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, object.fd, 0);
    if (p == MAP_FAILED) {
      Win32FailErrno();
      DWORD error = GetLastError();
      Win32CloseNamedObject('m', name, object.fd);
      SetLastError(error);
      return nullptr;
    }
    context.shared = static_cast<SharedMutex*>(p);
  }
  MutexObject* m = new MutexObject{{Win32KindMutex, CloseMutex}, context.shared, object.fd, name};
  // An existing mutex is opened, not taken: the initial owner flag applies
  // to a new one only.
  SetLastError(object.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return m;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  MutexObject* m = AsMutex(handle);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  pthread_mutex_t* mutex = &m->shared->mutex;
  int r;
  if (milliseconds == INFINITE) {
    r = pthread_mutex_lock(mutex);
  } else if (milliseconds == 0) {
    r = pthread_mutex_trylock(mutex);
  } else {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    r = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (r) {
    case 0:
      return WAIT_OBJECT_0;
    case EOWNERDEAD:
      // We own it now; whatever the dead owner guarded is the caller's to
      // check, which is what WAIT_ABANDONED tells it.
      pthread_mutex_consistent(mutex);
      if (m->fd >= 0) Win32NoteHolderDied(m->fd);
      return WAIT_ABANDONED;
    case EBUSY:
    case ETIMEDOUT:
      return WAIT_TIMEOUT;
    default:
      SetLastError(r == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
  }
}

BOOL WINAPI ReleaseMutex(HANDLE handle) {
  MutexObject* m = AsMutex(handle);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pthread_mutex_unlock(&m->shared->mutex) != 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
