// Atomic word operations shared by the allocators, the method flag words and
// the lists that threads change without a lock.
#pragma once

#include <cstdint>

#include "runtime/globals.h"

// Stores newValue into *address when it still holds expected; 1 on success,
// 0 when another thread changed the word first. On a single processor the
// exchange cannot be interleaved with another processor's, so the bus lock
// is skipped; it is kept whenever the processor count is not known to be 1.
inline int CompareAndSwap32(uint32_t newValue, volatile uint32_t* address, uint32_t expected) {
  uint32_t previous;
  if (processorCount == 1) {
    __asm__ __volatile__("cmpxchgl %2, %1"
                         : "=a"(previous), "+m"(*address)
                         : "r"(newValue), "0"(expected)
                         : "memory", "cc");
  } else {
    __asm__ __volatile__("lock; cmpxchgl %2, %1"
                         : "=a"(previous), "+m"(*address)
                         : "r"(newValue), "0"(expected)
                         : "memory", "cc");
  }
  return previous == expected;
}

// The same on a pointer-sized word holding a pointer.
template <class T>
inline int CompareAndSwapPtr(T* newValue, T* volatile* address, T* expected) {
  return CompareAndSwap32(reinterpret_cast<uint32_t>(newValue),
                          reinterpret_cast<volatile uint32_t*>(address),
                          reinterpret_cast<uint32_t>(expected));
}

// Reads a word that other threads change, with no reordering around it.
inline uint32_t AtomicLoad32(const volatile uint32_t* address) {
  return __atomic_load_n(address, __ATOMIC_ACQUIRE);
}

// Stores a word that other threads read; everything written before it is
// visible to a thread that reads the new value.
inline void AtomicStore32(volatile uint32_t* address, uint32_t value) {
  __atomic_store_n(address, value, __ATOMIC_RELEASE);
}
