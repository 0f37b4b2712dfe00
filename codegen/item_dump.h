// A text dump of the method's code items, for reading a miscompile: one line
// an item, in list order, with its opcode (a mnemonic where the primary
// opcode has one), operands, the registers it writes and reads and its flags
// by name. Absolute targets and the x87 items' operand descriptors print as
// the raw words they are.
#pragma once

#include <string>

#include "codegen/codegen_item.h"

// One item, without a line break:
//   12 MOV r,r/m modrm=45 op0=0x8 def=EAX use=ESP [frame]
std::string DumpItem(const CodegenItem* item);
// Every item from `head` along `next`.
std::string DumpItems(const CodegenItem* head);
