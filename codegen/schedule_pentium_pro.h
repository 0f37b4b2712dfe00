// Instruction scheduling for the out-of-order family-6 core: every item is
// split into micro-operations with an execution port and a latency (by its
// p6Class), the regions are scheduled over a table of rows with four
// micro-op slots and a port word, and after the x87 stack pass the items
// are regrouped for the three decoders.
#pragma once

#include <cstdint>

struct CompileContext;
struct CodegenItem;

// Execution ports of a micro-operation (and the ports word of a row).
enum : uint8_t {
  kP6Port0 = 0x1,
  kP6Port1 = 0x2,
  kP6PortLoad = 0x4,
  kP6PortStore = 0x8,
  kP6PortEither = 0x10,  // port 0 or port 1, whichever is free
  kP6PortsAlu = 0x3,     // both ALU ports taken
};

struct P6MicroOp {
  uint8_t port;
  uint8_t latency;
  uint8_t gap;  // issue distance to the next micro-op
};

struct P6Class {
  uint8_t uopCount;  // 1..4
  uint8_t latency;
  P6MicroOp uops[4];
};
static_assert(sizeof(P6Class) == 14, "a class row is 14 bytes");

constexpr int kP6ClassCount = 25;
extern const P6Class P6ClassTable[kP6ClassCount];

// The family-6 schedule of the whole method, the x87 stack pass, then the
// decoder grouping.
void SchedulePentiumPro(CompileContext* context);
// One region, both phases; exposed for tests.
void SchedulePentiumProRegion(CompileContext* context, CodegenItem* const* items, uint32_t count,
                              CodegenItem** out);
// Regroups the whole method list for the decoders (one complex, two simple).
void GroupDecodersP6(CompileContext* context);
