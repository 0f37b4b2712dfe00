// Instruction scheduling for the in-order Pentium (two pipes, U and V), and
// the machinery both schedulers share: the reordering tests, the walk that
// cuts the method's item list into straight-line regions, and the check
// that a region's new order keeps every dependence.
#pragma once

#include <cstdint>

struct CompileContext;
struct CodegenItem;
struct BasicBlock;

// CodegenItem.p5Class pairing bits.
enum : uint8_t {
  kP5PairU = 0x1,      // may issue in the U pipe paired with another
  kP5PairV = 0x2,      // may issue in the V pipe
  kP5Complex = 0x4,    // needs the complex decoder (family 6)
  kP5TwoWord = 0x8,    // a two-word frame-slot access
  kP5EndsGroup = 0x10, // ends its decode group (family 6)
};

// True when b may not pass a (or a pass b) because of the registers they
// write and read; full barriers (all masks -1) conflict with everything.
bool RegisterConflict(const CodegenItem* a, const CodegenItem* b);
// True when a and b must keep their order for a reason other than
// registers: memory, flags, x87 state, the stack pointer, exception order.
// Reads CompileContext.regVarMask (the current block's register variables).
bool ResourceConflict(CompileContext* context, const CodegenItem* a, const CodegenItem* b);
// Either of the two.
bool ItemsConflict(CompileContext* context, const CodegenItem* a, const CodegenItem* b);

// The registers bound to register variables anywhere in the block.
uint32_t BlockRegVarMask(const BasicBlock* block);

// A region scheduler: given the region's items in program order, writes the
// same items in their new order into out.
using RegionScheduler = void (*)(CompileContext* context, CodegenItem* const* items, uint32_t count,
                                 CodegenItem** out);

// Cuts the method's list into regions (a control transfer and a block's
// first item each stand alone) and reorders each with the scheduler. A
// region whose new order would break a dependence keeps its old order
// instead (counted in scheduleOrderFallbacks). regVarMask is the current
// block's while this runs and the method's again afterwards.
void ScheduleRegions(CompileContext* context, RegionScheduler scheduler);
// Runs P5FPU over the x87 items in final list order, then StackFPU.
void MapFinalX87Order(CompileContext* context);

// Regions whose scheduled order failed the dependence check and were left
// as generated. Never expected to move; tests read it.
extern uint32_t scheduleOrderFallbacks;

// The Pentium schedule of the whole method, then the x87 stack pass.
void SchedulePentium(CompileContext* context);
// One region, both phases; exposed for tests.
void SchedulePentiumRegion(CompileContext* context, CodegenItem* const* items, uint32_t count,
                           CodegenItem** out);
