// Conversion between the kernel's signal context and Win32's CONTEXT.
#include <cstring>

#include "seh_internal.h"
#include "win32.h"

namespace {

struct RegisterSlot {
  size_t contextOffset;
  int greg;
  bool writable;  // handlers may change it and resume with the change
};

constexpr RegisterSlot kRegisterTable[] = {
    {offsetof(CONTEXT, SegGs), REG_GS, false},   {offsetof(CONTEXT, SegFs), REG_FS, false},
    {offsetof(CONTEXT, SegEs), REG_ES, false},   {offsetof(CONTEXT, SegDs), REG_DS, false},
    {offsetof(CONTEXT, Edi), REG_EDI, true},     {offsetof(CONTEXT, Esi), REG_ESI, true},
    {offsetof(CONTEXT, Ebx), REG_EBX, true},     {offsetof(CONTEXT, Edx), REG_EDX, true},
    {offsetof(CONTEXT, Ecx), REG_ECX, true},     {offsetof(CONTEXT, Eax), REG_EAX, true},
    {offsetof(CONTEXT, Ebp), REG_EBP, true},     {offsetof(CONTEXT, Eip), REG_EIP, true},
    {offsetof(CONTEXT, SegCs), REG_CS, false},
    // The kernel keeps only the flags a program may change when it resumes.
    {offsetof(CONTEXT, EFlags), REG_EFL, true},
    // The stack pointer the kernel reloads is the one at the interruption.
    {offsetof(CONTEXT, Esp), REG_ESP, true},     {offsetof(CONTEXT, SegSs), REG_SS, false},
};

DWORD& Slot(CONTEXT* context, size_t offset) {
  return *reinterpret_cast<DWORD*>(reinterpret_cast<char*>(context) + offset);
}

// The kernel's x87 frame: the FNSAVE image (108 bytes), a status word and a
// format word that is 0 when the FXSAVE image follows at offset 112.
constexpr size_t kFnsaveBytes = 108;
constexpr size_t kFormatOffset = 110;
constexpr size_t kFxsaveOffset = 112;

}  // namespace

void Win32ContextFromUcontext(const ucontext_t* uc, CONTEXT* context) {
  memset(context, 0, sizeof *context);
  context->ContextFlags = CONTEXT_FULL | CONTEXT_DEBUG_REGISTERS;
  for (const RegisterSlot& r : kRegisterTable)
    Slot(context, r.contextOffset) = static_cast<DWORD>(uc->uc_mcontext.gregs[r.greg]);
  const unsigned char* fp = reinterpret_cast<const unsigned char*>(uc->uc_mcontext.fpregs);
  if (fp == nullptr) return;
  memcpy(&context->FloatSave, fp, kFnsaveBytes);
  context->ContextFlags |= CONTEXT_FLOATING_POINT;
  uint16_t format;
  memcpy(&format, fp + kFormatOffset, sizeof format);
  if (format == 0) {
    memcpy(context->ExtendedRegisters, fp + kFxsaveOffset, sizeof context->ExtendedRegisters);
    context->ContextFlags |= CONTEXT_EXTENDED_REGISTERS;
  }
}

void Win32ContextToUcontext(const CONTEXT* context, ucontext_t* uc) {
  for (const RegisterSlot& r : kRegisterTable)
    if (r.writable)
      uc->uc_mcontext.gregs[r.greg] =
          static_cast<greg_t>(Slot(const_cast<CONTEXT*>(context), r.contextOffset));
}
