// The Win32 calls the system makes, with their Win32 names, argument lists
// and meanings, implemented on Linux i386. Only what the system uses is here.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI __attribute__((stdcall))

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned long DWORD;
typedef long LONG;
typedef unsigned int UINT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef DWORD* PDWORD;
typedef uintptr_t SIZE_T;
typedef uintptr_t ULONG_PTR;

#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// ---- Virtual memory -------------------------------------------------------
#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_DECOMMIT 0x4000
#define MEM_RELEASE 0x8000

#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_EXECUTE 0x10
#define PAGE_EXECUTE_READ 0x20
#define PAGE_EXECUTE_READWRITE 0x40
#define PAGE_GUARD 0x100

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
BOOL WINAPI VirtualProtect(LPVOID address, SIZE_T size, DWORD newProtect, PDWORD oldProtect);

// ---- Handles ------------------------------------------------------------
// Every real handle points at an object that starts with this header, so
// CloseHandle can close any kind. Pseudo-handles (GetCurrentThread,
// GetCurrentProcess) are small negative values and are never closed.
struct Win32Object {
  uint32_t kind;
  void (*close)(Win32Object* self);
};
BOOL WINAPI CloseHandle(HANDLE handle);

// ---- Further families are declared below by their own sections ----------

// Structured exception handling, threads and processor detection.
#include "win32_seh.h"
