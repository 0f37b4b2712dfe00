// Consistency checks of a method's graph between compile stages: the block
// list and its numbering, the edge lists and their counts, the node tables
// and the loop records. They run when the debugging setting asks for them
// (see the driver's debug aids) and in the soaks; a failure says which rule
// broke and where.
#pragma once

#include <string>

struct CompileContext;

// Empty when the graph is consistent, else one line per broken rule
// (at most a few dozen), each naming the block or loop.
std::string CheckGraph(CompileContext* context);
// Prints what CheckGraph found, naming the method and the stage just run,
// on standard error and throws an internal exception; returns when the
// graph is consistent.
void ThrowIfGraphBroken(CompileContext* context, const char* stage);
