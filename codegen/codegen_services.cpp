// The code generator's driver and assembly before they are built: each
// stops the compile with a silent exception naming the stage, so the method
// stays interpreted without a notice.
#include "codegen/codegen_services.h"

#include "runtime/exceptions.h"

void CodegenMethod(CompileContext*) { throw eSilentException("CodegenMethod NYI"); }
void PassB(CompileContext*, DagNode*, uint32_t, uint32_t) { throw eSilentException("PassB NYI"); }
void Specials(CompileContext*) { throw eSilentException("Specials NYI"); }
void AssembleMethod(CompileContext*) { throw eSilentException("AssembleMethod NYI"); }
void LinkCallSites(CompileContext*) { throw eSilentException("LinkCallSites NYI"); }
void BuildMethodRecord(CompileContext*) { throw eSilentException("BuildMethodRecord NYI"); }
