// A method through every stage of the compile after Analyze, laid out and
// emitted into a buffer instead of installed, and disassembled.
#pragma once

#include <string>

struct CompileContext;

std::string CompileToText(CompileContext* c);
