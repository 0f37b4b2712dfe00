// The code generator's entry points that the compile pipeline calls.
// Specials are not built yet: they stop the compile with a silent exception
// naming the stage, so the method stays interpreted without a notice.
#include "codegen/codegen_services.h"

#include "codegen/assemble.h"
#include "runtime/exceptions.h"

void Specials(CompileContext*) { throw eSilentException("Specials NYI"); }
void AssembleMethod(CompileContext* context) { AssembleAndInstall(context); }
void LinkCallSites(CompileContext*) { throw eSilentException("LinkCallSites NYI"); }
