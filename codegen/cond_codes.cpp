#include "codegen/cond_codes.h"

// Index 0 and 8 are both AE: 0 is the unsigned test the front end's
// compares produce first, 8 its pair with B (7).
const uint8_t ConditionCodes[kConditionCount] = {
    0x73, 0x74, 0x75, 0x7C, 0x7D, 0x7F, 0x7E, 0x72, 0x73, 0x77, 0x76, 0x7A, 0x7B, 0x79, 0x78,
};

const int8_t InverseCondition[kConditionCount] = {
    7, 2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11, 14, 13,
};
