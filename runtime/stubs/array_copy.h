// System.arraycopy for compiled code and the block move beneath it.
#pragma once

#include <cstddef>

extern "C" {
// EAX = destination array, EDX = source array, ECX = length; above the
// return address the source position, then the destination position.
// Raises NullPointerException, ArrayStoreException or
// ArrayIndexOutOfBoundsException at the call. Keeps EBX, ESI, EDI, EBP.
void ArrayCopy();
// ESI = source, EDI = destination, ECX = bytes; overlap-safe.
void MemMoveRegs();
// The C form: returns destination; a count of 0 copies nothing.
void* MemMove(void* destination, const void* source, size_t count);
}
