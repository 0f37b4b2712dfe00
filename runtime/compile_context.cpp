// Set-up of the compile context, and the classes a compile holds.
#include "runtime/compile_context.h"

#include <cstring>

#include "runtime/compile_driver.h"
#include "runtime/compiled_code_info.h"
#include "runtime/exceptions.h"
#include "runtime/method_monitors.h"
#include "runtime/options.h"

namespace {

// A context that cannot be used gives back everything set-up took: the
// classes the argument layout pinned and the Storage with its chunks.
CompileContext* DropContext(CompileContext* context) {
  try {
    ReleaseUsedClasses(context);
    StorageReleaseAll(&context->storage);
  } catch (const eException&) {
    // A release that finds its own accounting wrong has still given the
    // chunks back; the method is simply not compiled now.
  }
  return nullptr;
}

}  // namespace

CompileContext* InitCompileContext(CompileContext* context, VmMethod* method, VmThreadEnv* ee,
                                   int safeVariant) {
  memset(context, 0, sizeof *context);

  if (method->accessFlags & kAccNative) {
    if (method->invoker == vmInterface->lazyNativeInvoker) {
      // Binding runs class-loader code; before start-up has its thread
      // environment the native waits for a later call.
      if (!jitStarted) return nullptr;
      vmInterface->linkNativeMethod(nullptr, method, method->argsSize, ee);
      if (ee->pendingKind || method->invoker == vmInterface->lazyNativeInvoker) return nullptr;
    }
    context->jniNative = method->invoker != vmInterface->oldNativeInvoker &&
                         method->invoker != vmInterface->oldNativeInvokerAlt;
    // Natives have no bytecode to analyse.
    AtomicSetInfoBits(&method->compiledCodeInfo, kCciAnalysed);
  }

  context->method = method;
  context->clazz = method->clazz;
  StorageInit(&context->storage, ee, context);
  StorageSetOwnerWords(&context->storage, method, ContextCodeAddressWord(context), &context->sideData);

  try {
    VmClass* clazz = method->clazz;
    context->constantPool = clazz->constantPool;
    context->constantPoolCount = clazz->constantPoolCount;
    context->classinfo = ClassinfoOf(clazz);
    context->ee = ee;
    context->safeVariant = safeVariant;
    context->argsSize = method->argsSize;
    context->firstTempLocal =
        method->argsSize > method->localsCount ? method->argsSize : method->localsCount;
    context->optimiserSignedByte = -1;
    context->stackCapacity = method->maxStack + kStackCapacitySlack;
    context->persistable = 1;

    context->argCount = CountSignatureArgs(method);
    context->argTypes = static_cast<TypeRecord*>(
        StorageAlloc(&context->storage, context->argCount * sizeof(TypeRecord) + sizeof(TypeRecord)));
    BuildArgLayout(method, context->argTypes, (method->accessFlags & kAccNative) ? 0 : 2, context);
  } catch (const eException&) {
    return DropContext(context);
  }

  context->strictFp = strictGiven ? strictFP : (method->accessFlags & kAccStrict) != 0;
  for (int i = 0; i < kArrayKindCount; ++i) context->arrayKinds[i].kindIndex = i;
  return context;
}

void RegisterCompileClass(CompileContext* context, VmClass* clazz) {
  if (!(clazz->status & kClassLinked) && jvmResolveClass) jvmResolveClass(nullptr, clazz);
  InitClass(clazz, 0, context->ee);
  uint32_t count = context->usedClassCount;
  context->usedClasses = static_cast<VmClass**>(
      StorageRealloc(&context->storage, context->usedClasses, (count + 1) * sizeof(VmClass*)));
  context->usedClasses[count] = clazz;
  context->usedClassCount = count + 1;
  HoldUsedClass(clazz);
}
