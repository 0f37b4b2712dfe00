// Named kernel objects shared between processes. Each lives in a per-user
// shared-memory file whose name is derived from the object's name by an
// injective escape, so a name taken from a path ("\", "/", "..") can never
// reach another file. Holders keep a shared flock on the file; the kernel
// drops it when a holder dies, however it dies, so "does anybody else have
// it?" is always answered truthfully. One per-user gate file serialises
// creation and removal so that the answer and the set-up are one step.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "host_util.h"
#include "win32.h"

namespace {

std::string UserPrefix() { return "/zuvizaz-" + std::to_string(geteuid()) + "-"; }

// Letters, digits, '.', '_' and '-' stay; every other byte becomes "%xx".
// Very long names keep a readable head and a 64-bit hash of the whole.
std::string ObjectFileName(char kind, const char* name) {
  static const char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    unsigned char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      escaped += static_cast<char>(c);
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 15];
    }
  }
  if (escaped.size() > 180) {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a over the raw name
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
      hash = (hash ^ *p) * 1099511628211ULL;
    char tail[24];
    snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    escaped = escaped.substr(0, 100) + tail;
  }
  return UserPrefix() + kind + "-" + escaped;
}

// Opens a per-user shared-memory file, refusing one that another user made
// (they could read it or plant its contents).
int OpenOwned(const std::string& file) {
  int fd = shm_open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    Win32FailErrno();
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return fd;
}

int FlockRetry(int fd, int operation) {
  int r;
  do r = flock(fd, operation);
  while (r != 0 && errno == EINTR);
  return r;
}

// A fresh descriptor every time: a gate descriptor inherited over fork
// would share its lock with the parent and serialise nothing.
struct Gate {
  int fd;
  Gate() : fd(OpenOwned(UserPrefix() + "gate")) {
    if (fd >= 0 && FlockRetry(fd, LOCK_EX) != 0) {
      Win32FailErrno();
      close(fd);
      fd = -1;
    }
  }
  ~Gate() {
    if (fd >= 0) close(fd);
  }
};

// The objects this process holds, so that they are closed when it exits, as
// Win32 closes a process's handles: the last holder's exit removes the file.
// A child made by fork inherits the descriptors (and the locks with them)
// but holds nothing itself: only the process that opened an object closes it.
struct Held {
  char kind;
  std::string name;
  int fd;
  pid_t opener;
  bool holderDied;
};
std::mutex heldLock;
std::vector<Held>* held;

void CloseHeldAtExit();
void Drop(char kind, const char* name, int fd, bool holderDied);

void NoteHeld(char kind, const char* name, int fd) {
  std::lock_guard<std::mutex> lock(heldLock);
  if (held == nullptr) {
    held = new std::vector<Held>();
    atexit(CloseHeldAtExit);
  }
  held->push_back(Held{kind, name, fd, getpid(), false});
}

Held* FindHeld(int fd) {
  if (held == nullptr) return nullptr;
  for (Held& h : *held)
    if (h.fd == fd && h.opener == getpid()) return &h;
  return nullptr;
}

// Whether another holder of the object was seen to die.
bool ForgetHeld(int fd) {
  std::lock_guard<std::mutex> lock(heldLock);
  Held* h = FindHeld(fd);
  if (h == nullptr) return false;
  bool died = h->holderDied;
  held->erase(held->begin() + (h - held->data()));
  return died;
}

void CloseHeldAtExit() {
  std::vector<Held> left;
  {
    std::lock_guard<std::mutex> lock(heldLock);
    if (held != nullptr) left.swap(*held);
  }
  for (const Held& h : left)
    if (h.opener == getpid()) Drop(h.kind, h.name.c_str(), h.fd, h.holderDied);
}

}  // namespace

bool Win32OpenNamedObject(char kind, const char* name, size_t size, Win32NamedObject& out,
                          void (*initialise)(int fd, void* context), void* context) {
  Gate gate;
  if (gate.fd < 0) return false;
  std::string file = ObjectFileName(kind, name);
  int fd = OpenOwned(file);
  if (fd < 0) return false;
  if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody holds it: whatever a dead holder left is discarded.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      Win32FailErrno();
      close(fd);
      return false;
    }
    if (initialise) initialise(fd, context);
    out.existed = false;
  } else if (errno == EWOULDBLOCK) {
    out.existed = true;
  } else {
    Win32FailErrno();
    close(fd);
    return false;
  }
  if (FlockRetry(fd, LOCK_SH) != 0) {
    Win32FailErrno();
    close(fd);
    return false;
  }
  out.fd = fd;
  NoteHeld(kind, name, fd);
  return true;
}

void Win32NoteHolderDied(int fd) {
  std::lock_guard<std::mutex> lock(heldLock);
  if (Held* h = FindHeld(fd)) h->holderDied = true;
}

void Win32CloseNamedObject(char kind, const char* name, int fd) { Drop(kind, name, fd, ForgetHeld(fd)); }

namespace {

void Drop(char kind, const char* name, int fd, bool holderDied) {
  // A holder that died is seen dead (an abandoned mutex) a moment before
  // the system closes its files and drops its lock: give it that moment.
  int tries = holderDied ? 100 : 1;
  Gate gate;
  // Our shared lock turns exclusive only when no other holder is left.
  if (gate.fd >= 0) {
    for (int i = 0; i < tries; ++i) {
      if (FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        shm_unlink(ObjectFileName(kind, name).c_str());
        break;
      }
      if (i + 1 < tries) usleep(5000);
    }
  }
  close(fd);
}

}  // namespace
