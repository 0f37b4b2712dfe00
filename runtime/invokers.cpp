// The counting and compiling invokers.
#include "runtime/invokers.h"

#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"

namespace {

int CountCall(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee, VmInvoker vmInvoker) {
  uint32_t n = BumpInfoCount(&method->compiledCodeInfo);
  if (static_cast<int>(n) >= compileThreshold - 1) {
    // This very call compiles.
    method->invoker = CompilingInvoker;
    return CompilingInvoker(receiver, method, argsSize, ee);
  }
  return vmInvoker(receiver, method, argsSize, ee);
}

// Words the VM is asked for when the chunk has no room: the frames and the
// margin, never less than the VM's usual request.
constexpr int kGrowWordsMinimum = 93;

}  // namespace

int CountingInvoker(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee) {
  return CountCall(receiver, method, argsSize, ee, vmInterface->javaInvoker);
}

int CountingInvokerSynchronized(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee) {
  return CountCall(receiver, method, argsSize, ee, vmInterface->synchronizedJavaInvoker);
}

int CompilingInvoker(void* receiver, VmMethod* method, int argsSize, VmThreadEnv* ee) {
  if (EntryIsCompileStub(method, 0)) {
    int r = EnsureCompiled(method, ee, 0);
    if (ee->pendingKind) return 0;
    if (r == 1) {
      BumpInfoCount(&method->compiledCodeInfo);
      return GetVMInvoker(method)(receiver, method, argsSize, ee);
    }
    // Small leaf methods gain nothing from entering compiled code through
    // the VM; later calls go back to the VM's invoker, this one runs the code.
    if (TestCCIFlag(method, kCciSmall)) method->invoker = GetVMInvoker(method);
  }

  // Two frames go on the Java stack: the entry frame N with the argument
  // words as its operands, and behind them the marker frame M that
  // compiled code runs under. The room check covers both, however many
  // argument words there are.
  VmFrame* f = ee->currentFrame;
  uint8_t* top = reinterpret_cast<uint8_t*>(f->operandTop);
  VmStackChunk* chunk = f->chunk;
  uint32_t a = static_cast<uint32_t>(argsSize);
  uint8_t* n = top + (11 * a + 22) * 4;
  uint32_t need = CompiledEntryFrameBytes(a) + kCompiledEntryMargin;
  if (!(n + need < chunk->limit)) {
    uint32_t chunkWord = reinterpret_cast<uint32_t>(chunk);
    uint32_t frameWord = reinterpret_cast<uint32_t>(n);
    int words = static_cast<int>((need + 3) / 4);
    if (words < kGrowWordsMinimum) words = kGrowWordsMinimum;
    if (!GrowJavaStack(ee, &chunkWord, &frameWord, words)) return 0;
    chunk = reinterpret_cast<VmStackChunk*>(chunkWord);
    n = reinterpret_cast<uint8_t*>(frameWord);
  }

  uint32_t* nw = reinterpret_cast<uint32_t*>(n);
  nw[0x00 / 4] = 0;
  nw[0x04 / 4] = 0;
  nw[0x08 / 4] = reinterpret_cast<uint32_t>(n + 0x28);
  nw[0x0c / 4] = reinterpret_cast<uint32_t>(f->operandTop);
  nw[0x10 / 4] = reinterpret_cast<uint32_t>(f);
  nw[0x14 / 4] = reinterpret_cast<uint32_t>(chunk);
  nw[0x1c / 4] = reinterpret_cast<uint32_t>(method);
  nw[0x20 / 4] = 0;
  uint8_t* m = n + 0x28 + 4 * a;
  uint32_t* mw = reinterpret_cast<uint32_t*>(m);
  mw[0x00 / 4] = 0;
  mw[0x04 / 4] = 0;
  mw[0x0c / 4] = 0;
  mw[0x1c / 4] = 0;
  mw[0x28 / 4] = 0;
  mw[0x2c / 4] = 0;
  mw[0x08 / 4] = reinterpret_cast<uint32_t>(m + 0x34);
  mw[0x10 / 4] = reinterpret_cast<uint32_t>(n);
  mw[0x14 / 4] = reinterpret_cast<uint32_t>(chunk);
  mw[0x30 / 4] = 16;

  ee->currentFrame = reinterpret_cast<VmFrame*>(m);
  int result = InvokeCompiledMethod(receiver, method, argsSize, ee);
  ee->currentFrame = f;
  return result;
}
