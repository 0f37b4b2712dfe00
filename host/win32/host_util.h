// Helpers shared by the files of the Win32 layer; not part of its interface.
#pragma once

#include <string>

#include "win32.h"

// errno of a failed host call as the Win32 error code the caller expects.
DWORD Win32ErrorFromErrno(int error);

// Sets the last error from errno and returns false, for one-line failures.
bool Win32FailErrno();

// Copies text into a caller's buffer by the Win32 convention of the
// string-returning calls: the length without the NUL when it fits, else the
// size the buffer needs (NUL included) and the buffer is left alone.
DWORD Win32CopyOut(const std::string& text, char* buffer, DWORD size);

// A Win32 path as the host's: "\" becomes "/", a leading drive is dropped.
std::string Win32HostPath(const char* path);

// The per-user private directory "<base>/<leaf>", created 0700 when missing
// and refused when it is a symbolic link, not ours or writable by others.
// False with the last error set when it cannot be had.
bool Win32PrivateDirectory(const char* leaf, std::string& out);

// A named object shared between processes: a shared-memory file per user and
// name. The presence of holders is a shared flock on the file, so a holder
// killed outright stops counting at once; the first holder (nobody else
// holds it) starts the object zeroed at the given size.
struct Win32NamedObject {
  int fd;        // the object's file, open read-write; holds the flock
  bool existed;  // someone else held it when we opened it
};
// kind tells the namespaces apart ('m' mutexes, 's' sections, 'f' names of
// file-backed mappings). initialise runs for the first holder only, while
// no other process can open the object. False with the last error set.
bool Win32OpenNamedObject(char kind, const char* name, size_t size, Win32NamedObject& out,
                          void (*initialise)(int fd, void* context), void* context);
// Drops this holder; the file is removed when nobody else holds it. The
// holders a process still has when it exits are dropped then.
void Win32CloseNamedObject(char kind, const char* name, int fd);
// Another holder of the object behind fd died (its mutex came back
// abandoned): closing waits a little for the system to drop its lock.
void Win32NoteHolderDied(int fd);

// The descriptor behind a handle from CreateFileA (and the access it was
// opened with), or -1 when the handle is not a file.
int Win32FileDescriptor(HANDLE file, DWORD* access);

// Seconds and nanoseconds since 1970 as 100 ns units since 1601.
uint64_t Win32FileTimeFrom(int64_t seconds, long nanoseconds);
