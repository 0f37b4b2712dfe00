// Handles, the per-thread last error, and the error translation the other
// files of the layer share.
#include <cerrno>
#include <cstring>
#include <string>

#include "host_util.h"
#include "win32.h"

namespace {

thread_local DWORD lastError = 0;

struct ErrnoMapping {
  int error;
  DWORD win32;
};

// Searched from the top for an exact match. Several host errors share one Win32 code, so the
// translation cannot be reversed: EACCES, EPERM and EISDIR all become ERROR_ACCESS_DENIED.
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},     {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},      {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},      {EEXIST, ERROR_FILE_EXISTS},
    {EBADF, ERROR_INVALID_HANDLE},      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EINVAL, ERROR_INVALID_PARAMETER},  {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES}, {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},          {EROFS, ERROR_WRITE_PROTECT},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE}, {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_BUSY},                {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ELOOP, ERROR_PATH_NOT_FOUND},      {EFBIG, ERROR_DISK_FULL},
};

}  // namespace

DWORD WINAPI GetLastError(void) { return lastError; }

void WINAPI SetLastError(DWORD error) { lastError = error; }

DWORD Win32ErrorFromErrno(int error) {
  for (const ErrnoMapping& m : kErrnoTable)
    if (m.error == error) return m.win32;
  return ERROR_GEN_FAILURE;
}

// Call this before any clean-up such as close or munmap, which may overwrite errno. The false it
// returns becomes FALSE in functions returning BOOL.
bool Win32FailErrno() {
  SetLastError(Win32ErrorFromErrno(errno));
  return false;
}

DWORD Win32CopyOut(const std::string& text, char* buffer, DWORD size) {
  // Equality counts as too small because the NUL needs a byte: for "abc", size 3 returns 4 and
  // copies nothing, while size 4 copies and returns 3.
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// Pseudo-handles (GetCurrentProcess -1, GetCurrentThread -2) stand for the
// caller itself; closing one succeeds and does nothing, as on Win32.
BOOL WINAPI CloseHandle(HANDLE handle) {
  intptr_t value = reinterpret_cast<intptr_t>(handle);
  // INVALID_HANDLE_VALUE, being -1, falls in this range too and must not be dereferenced.
  if (value < 0 && value >= -16) return TRUE;
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // From here the value is dereferenced, so it must be a live object that begins with a
  // Win32Object header. Its close function may free it, as CloseMapping does, so nothing reads it
  // afterwards.
  Win32Object* object = static_cast<Win32Object*>(handle);
  if (object->close == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->close(object);
  return TRUE;
}
