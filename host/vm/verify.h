// What the two verifier passes share: the structural pass (verify.cpp, at
// link time) and the type pass (verify_types.cpp, before a class is
// initialised). The type pass relies on the structural one having run:
// every instruction fits, targets fall on instruction starts and constant
// operands have the right kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vm.h"

// Length of the instruction at pc, 0 when it does not fit or is unknown.
uint32_t BytecodeLength(const uint8_t* code, uint32_t len, uint32_t pc);
// Branch targets of the instruction at pc (not counting fall-through).
void BytecodeTargets(const uint8_t* code, uint32_t pc, std::vector<int64_t>* out);
// Posts the VerifyError that names the method and the fault.
void VmThrowVerifyError(VmThreadEnv* ee, const VmMethod* m, const std::string& fault);
