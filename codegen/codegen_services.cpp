// The code generator's entry points that the compile pipeline calls.
#include "codegen/codegen_services.h"

#include "codegen/assemble.h"

void AssembleMethod(CompileContext* context) { AssembleAndInstall(context); }
