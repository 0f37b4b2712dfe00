// The code generator's entry points that the compile pipeline calls.
#include "codegen/codegen_services.h"

#include "codegen/assemble.h"
#include "runtime/exceptions.h"

void AssembleMethod(CompileContext* context) { AssembleAndInstall(context); }
void LinkCallSites(CompileContext*) { throw eSilentException("LinkCallSites NYI"); }
