// The routines' world for the tests: the compiler's view of the host VM
// (its interface copy, the collector's hooks, the monitor exports) and the
// three run-time blocks copied to executable memory and relocated there,
// as start-up does.
#pragma once

#include <cstdint>

#include "host_side.h"

// Idempotent. processors chooses whether the copies keep their LOCK
// prefixes (above 1) and is what the in-place routines see.
HostVm* PrepareRoutines(int processors);
// The copy of a block, for byte checks.
uint8_t* FastAllocatorCopy();
uint8_t* SlowPathCopy();
uint8_t* MonitorCopy();
// Applies a block's patch list to a copy of it; false on an entry the
// blocks should never carry.
struct RuntimeBlock;
bool RelocateBlock(const RuntimeBlock& block, uint8_t* copy);
