// The few user-interface calls the system makes, for a process without a
// desktop: notices go to the standard error stream and are never waited on;
// the registry is empty.
#include <cstdio>

#include "win32.h"

int WINAPI MessageBoxA(HWND /*owner*/, LPCSTR text, LPCSTR caption, UINT /*type*/) {
  fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
  fflush(stderr);
  return IDOK;
}

LONG WINAPI RegOpenKeyA(HKEY /*key*/, LPCSTR /*subKey*/, PHKEY result) {
  if (result) *result = nullptr;
  return ERROR_FILE_NOT_FOUND;
}

LONG WINAPI RegOpenKeyExA(HKEY /*key*/, LPCSTR /*subKey*/, DWORD /*options*/, REGSAM /*desired*/,
                          PHKEY result) {
  if (result) *result = nullptr;
  return ERROR_FILE_NOT_FOUND;
}

// Only the predefined keys can be held (no key opens), and they hold no values.
LONG WINAPI RegEnumValueA(HKEY /*key*/, DWORD /*index*/, LPSTR /*valueName*/,
                          LPDWORD /*valueNameLength*/, LPDWORD /*reserved*/, LPDWORD /*type*/,
                          LPBYTE /*data*/, LPDWORD /*dataLength*/) {
  return ERROR_NO_MORE_ITEMS;
}

LONG WINAPI RegCloseKey(HKEY key) {
  uintptr_t k = reinterpret_cast<uintptr_t>(key);
  return k >= 0x80000000u && k <= 0x80000006u ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text) fputs(text, stderr);
  fflush(stderr);
}
