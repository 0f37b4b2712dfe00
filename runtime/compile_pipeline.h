// One compile of one method: the stages in their fixed order on a compile
// context the driver has set up, the guard that turns a hardware fault
// inside them into an ordinary compile failure, the compile's statistics
// and the constant-pool searches several stages share.
#pragma once

#include <cstdint>

#include "runtime/compile_context.h"

// The codes the guard accepts: the system's fault codes.
constexpr uint32_t kCompileFaultLow = 0xC0000000u;
constexpr uint32_t kCompileFaultHigh = 0xC00000FFu;

// 0 on success, or the code of the hardware exception that stopped the
// compile. Compiler exceptions pass through.
uint32_t RunCompilePipelineSafe(CompileContext* context);
// 0; failures are thrown.
int RunCompilePipeline(CompileContext* context);
// Adds the compile's time to the statistics and, with
// COMPILATION_TIMER_TRACE, prints it. Never throws: it runs after the code
// was made live.
void RecordCompileTime(CompileContext* context, long startTicks, VmThreadEnv* ee);

// Constant-pool searches over indices 1 .. count - 1; 0 when none.
int FindCpClass(const uint32_t* constantPool, uint32_t count, const VmClass* clazz);
int FindCpClassByName(const uint32_t* constantPool, uint32_t count, const VmClass* clazz);
int FindCpMethod(const uint32_t* constantPool, uint32_t count, const VmMethod* method);
int FindCpField(const uint32_t* constantPool, uint32_t count, const VmField* field);

// Constant-pool tags (bits 0-6 of the tag byte; bit 7 set once resolved).
enum : uint8_t {
  kCpUtf8 = 1,
  kCpClass = 7,
  kCpString = 8,
  kCpFieldref = 9,
  kCpMethodref = 10,
  kCpInterfaceMethodref = 11,
  kCpResolved = 0x80,
};

// ---- Statistics of the compiles (printed by the exit report) ----------------
extern volatile uint32_t statCompileTime;       // ms over all compiles
extern uint32_t statMaxCompileTime;             // ms of the longest compile
extern char* statMaxCompileMethod;              // "class.name signature" of it

// ---- Stages of other subsystems ---------------------------------------------
// The front end and the costing, ordering and scheduling passes of the code
// generator. Until a stage is part of the library its entry stops the
// compile with a silent exception naming it.
void Pass1(CompileContext* context);
void Pass2(CompileContext* context);
void BuildDag(CompileContext* context);
void CostMethod(CompileContext* context);
void OrderMethod(CompileContext* context);
void SchedulePentium(CompileContext* context);
void SchedulePentiumPro(CompileContext* context);

// Processor family and vendor (0 = Intel), from start-up.
extern int cpuFamily;
extern int cpuVendor;
