// Condition indices and their Jcc opcodes. A condition is an index into
// ConditionCodes; -1 stands for always (JMP).
#pragma once

#include <cstdint>

enum : int {
  kCondAlways = -1,
  kCondAE0 = 0,
  kCondE = 1,
  kCondNE = 2,
  kCondL = 3,
  kCondGE = 4,
  kCondG = 5,
  kCondLE = 6,
  kCondB = 7,
  kCondAE = 8,
  kCondA = 9,
  kCondBE = 10,
  kCondP = 11,
  kCondNP = 12,
  kCondNS = 13,
  kCondS = 14,
  kConditionCount = 15,
};

// Short Jcc opcode per index; SETcc is 0F (entry + 0x20), CMOVcc 0F
// (entry - 0x30), near Jcc 0F (entry + 0x10).
extern const uint8_t ConditionCodes[kConditionCount];
// The opposite condition per index.
extern const int8_t InverseCondition[kConditionCount];

// The opcode byte after 0F for each form; the index must be 0..14.
inline uint8_t SetccOpcode(int cc) { return static_cast<uint8_t>(ConditionCodes[cc] + 0x20); }
inline uint8_t CmovccOpcode(int cc) { return static_cast<uint8_t>(ConditionCodes[cc] - 0x30); }
inline uint8_t NearJccOpcode(int cc) { return static_cast<uint8_t>(ConditionCodes[cc] + 0x10); }
// Short branch opcode, EB for always.
inline uint8_t ShortJccOpcode(int cc) { return cc < 0 ? 0xEB : ConditionCodes[cc]; }
