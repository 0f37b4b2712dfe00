// The operator attribute values, one row per operator, and the tables the
// passes index. The rows are the single source: the nine tables are built from
// them at compile time, and InitOperTables stores them again from the same
// rows at library initialisation.
#include "frontend/oper_tables.h"

namespace {

// Holds the attributes of the internal operators as one row per operator and turns them into
// lookup tables indexed by operator number. Column copies one field out of all the rows into one
// attribute table, and Relate expands short lists of operator pairs into full-size tables that are
// 0 outside those pairs. A compile-time check ties a row's position to its operator number, which
// is what lets Column, InitOperTables and OperName use the number directly as the index.
// InitOperTables writes the nine attribute tables again from the rows, while the relation tables
// are const and are left alone. To change an attribute, edit the row, not a table.
constexpr uint32_t kAll = kExcAll;

}  // namespace

// op, record name, node name, cost, flags, arity, value arity, deref operand,
// exception mask, node estimate, node type, identifier type.
constexpr OperRow kOperRows[kInternalOpcodeCount] = {
    {  0, "Nop", "Nop", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {  1, "Lconst32", "Lconst32", 0, 0x25, 0, 0, 0, 0, 1, 0x05, 0},
    {  2, "Lconst64", "Lconst64", 1, 0x25, 0, 0, 0, 0, 3, 0x06, 0},
    {  3, "ClassInit", "ClassInit", 1, 0x02, 1, 1, 0, 0x200000, 1, 0x01, 0},
    {  4, "Reserved4", "Reserved4", 0, 0, 0, 0, 0, 0, 1, 0x80, 0},
    {  5, "Lload32", "Lload32", 0, 0x05, 0, 0, 0, 0, 1, 0x01, 0x10},
    {  6, "Lload64", "Lload64", 0, 0x05, 0, 0, 0, 0, 1, 0x02, 0x10},
    {  7, "Iaload", "Iaload", 1, 0x11, 5, 0, 0x11, 0, 8, 0x01, 0x73},
    {  8, "Laload", "Laload", 2, 0x11, 5, 0, 0x11, 0, 8, 0x02, 0x73},
    {  9, "Faload", "Faload", 1, 0x15, 5, 0, 0x11, 0, 8, 0x21, 0x73},
    { 10, "Daload", "Daload", 1, 0x15, 5, 0, 0x11, 0, 8, 0x22, 0x73},
    { 11, "Aaload", "Aaload", 1, 0x11, 5, 0, 0x11, 0, 8, 0x01, 0x73},
    { 12, "Baload", "Baload", 1, 0x11, 5, 0, 0x11, 0, 8, 0x01, 0x73},
    { 13, "Caload", "Caload", 1, 0x11, 5, 0, 0x11, 0, 8, 0x01, 0x73},
    { 14, "Saload", "Saload", 1, 0x11, 5, 0, 0x11, 0, 8, 0x01, 0x73},
    { 15, "Lstore32", "Lstore32", 0, 0, 1, 0, 0, 0, 1, 0x01, 0x21},
    { 16, "Lstore64", "Lstore64", 0, 0, 1, 0, 0, 0, 1, 0x02, 0x21},
    { 17, "Iastore", "Iastore", 1, 0x10, 6, 0, 0x22, kAll, 8, 0x01, 0x83},
    { 18, "Lastore", "Lastore", 2, 0x10, 6, 0, 0x22, kAll, 8, 0x02, 0x83},
    { 19, "Fastore", "Fastore", 1, 0x10, 6, 0, 0x22, kAll, 8, 0x21, 0x83},
    { 20, "Dastore", "Dastore", 1, 0x10, 6, 0, 0x22, kAll, 8, 0x22, 0x83},
    { 21, "Aastore", "Aastore", 1, 0x10, 7, 0, 0x22, kAll, 14, 0x01, 0x83},
    { 22, "Bastore", "Bastore", 1, 0x10, 6, 0, 0x22, kAll, 8, 0x01, 0x83},
    { 23, "Castore", "Castore", 1, 0x10, 6, 0, 0x22, kAll, 8, 0x01, 0x83},
    { 24, "Sastore", "Sastore", 1, 0x10, 6, 0, 0x22, kAll, 8, 0x01, 0x83},
    { 25, "Pop", "Fround", 1, 0x04, 1, 1, 0, 0, 0, 0x21, 0},
    { 26, "Pop2", "Dround", 1, 0x04, 1, 1, 0, 0, 0, 0x22, 0},
    { 27, "Dup", "ExecEnv", 2, 0, 1, 1, 0, 0, 0, 0x01, 0},
    { 28, "DupX1", "SehRecord", 1, 0, 0, 0, 0, 0, 0, 0x01, 0},
    { 29, "DupX2", "SaveStackPointer", 0, 0, 1, 0, 0, 0, 0, 0, 0},
    { 30, "Dup2", "SubclassOf", 2, 0, 2, 2, 0, 0, 2, 0, 0},
    { 31, "Dup2X1", "StringInitBufferLocal", 2, 0x02, 3, 0, 0, 0x20, 2, 0x01, 0x02},
    { 32, "Dup2X2", "NewArrayLocalVar", 2, 0x0A, 2, 0, 0, 0x8200, 0, 0x01, 0},
    { 33, "Swap", "Swap", 3, 0x1A, 255, 0, 0, 0x8200, 0, 0x01, 0x03},
    { 34, "Iadd", "Iadd", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 35, "Ladd", "Ladd", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 36, "Fadd", "Fadd", 1, 0, 2, 2, 0, 0, 3, 0x21, 0},
    { 37, "Dadd", "Dadd", 1, 0, 2, 2, 0, 0, 3, 0x22, 0},
    { 38, "Isub", "Isub", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 39, "Lsub", "Lsub", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 40, "Fsub", "Fsub", 1, 0, 2, 2, 0, 0, 3, 0x21, 0},
    { 41, "Dsub", "Dsub", 1, 0, 2, 2, 0, 0, 3, 0x22, 0},
    { 42, "Imul", "Imul", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 43, "Lmul", "Lmul", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 44, "Fmul", "Fmul", 1, 0, 2, 2, 0, 0, 3, 0x21, 0},
    { 45, "Dmul", "Dmul", 1, 0, 2, 2, 0, 0, 3, 0x22, 0},
    { 46, "Idiv", "Idiv", 2, 0x02, 2, 2, 0, 0x10, 2, 0x01, 0},
    { 47, "Ldiv", "Ldiv", 2, 0x02, 2, 2, 0, 0x10, 2, 0x02, 0},
    { 48, "Fdiv", "Fdiv", 1, 0, 2, 2, 0, 0, 3, 0x21, 0},
    { 49, "Ddiv", "Ddiv", 1, 0, 2, 2, 0, 0, 3, 0x22, 0},
    { 50, "Irem", "Irem", 2, 0, 1, 1, 0, 0, 4, 0x01, 0},
    { 51, "Lrem", "Lrem", 2, 0, 1, 1, 0, 0, 4, 0x02, 0},
    { 52, "Frem", "Frem", 2, 0, 2, 2, 0, 0, 3, 0x21, 0},
    { 53, "Drem", "Drem", 2, 0, 2, 2, 0, 0, 3, 0x22, 0},
    { 54, "Ineg", "Ineg", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    { 55, "Lneg", "Lneg", 2, 0, 1, 1, 0, 0, 2, 0x02, 0},
    { 56, "Fneg", "Fneg", 1, 0x04, 1, 1, 0, 0, 2, 0x21, 0},
    { 57, "Dneg", "Dneg", 1, 0x04, 1, 1, 0, 0, 2, 0x22, 0},
    { 58, "Ishl", "Ishl", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 59, "Lshl", "Lshl", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 60, "Ishr", "Ishr", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 61, "Lshr", "Lshr", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 62, "Iushr", "Iushr", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 63, "Lushr", "Lushr", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 64, "Iand", "Iand", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 65, "Land", "Land", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 66, "Ior", "Ior", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 67, "Lor", "Lor", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 68, "Ixor", "Ixor", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 69, "Lxor", "Lxor", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    { 70, "Iinc", "Iinc", 1, 0, 0, 0, 0, 0, 4, 0x01, 0},
    { 71, "I2l", "I2l", 1, 0, 1, 1, 0, 0, 2, 0x02, 0},
    { 72, "I2f", "I2f", 1, 0, 1, 1, 0, 0, 4, 0x21, 0},
    { 73, "I2d", "I2d", 1, 0x04, 1, 1, 0, 0, 2, 0x22, 0},
    { 74, "L2i", "L2i", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    { 75, "L2f", "L2f", 2, 0, 1, 1, 0, 0, 4, 0x21, 0},
    { 76, "L2d", "L2d", 2, 0, 1, 1, 0, 0, 2, 0x22, 0},
    { 77, "F2i", "F2i", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    { 78, "F2l", "F2l", 1, 0, 1, 1, 0, 0, 2, 0x02, 0},
    { 79, "F2d", "F2d", 1, 0x04, 1, 1, 0, 0, 2, 0x22, 0},
    { 80, "D2i", "D2i", 2, 0, 1, 1, 0, 0, 2, 0x01, 0},
    { 81, "D2l", "D2l", 2, 0, 1, 1, 0, 0, 2, 0x02, 0},
    { 82, "D2f", "D2f", 1, 0, 1, 1, 0, 0, 2, 0x21, 0},
    { 83, "I2b", "I2b", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    { 84, "I2c", "I2c", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    { 85, "I2s", "I2s", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    { 86, "Lcmp", "Lcmp", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 87, "Fcmpl", "Fcmpl", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 88, "Fcmpg", "Fcmpg", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 89, "Dcmpl", "Dcmpl", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 90, "Dcmpg", "Dcmpg", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    { 91, "IfEq", "IfEq", 1, 0, 1, 1, 0, 0, 1, 0, 0},
    { 92, "IfNe", "IfNe", 1, 0, 1, 1, 0, 0, 1, 0, 0},
    { 93, "IfLt", "IfLt", 1, 0, 1, 1, 0, 0, 1, 0, 0},
    { 94, "IfGe", "IfGe", 1, 0, 1, 1, 0, 0, 1, 0, 0},
    { 95, "IfGt", "IfGt", 1, 0, 1, 1, 0, 0, 1, 0, 0},
    { 96, "IfLe", "IfLe", 1, 0, 1, 1, 0, 0, 1, 0, 0},
    { 97, "SbAppendStringLocal", "SbAppendStringLocal", 2, 0x0A, 3, 0, 0, 0x8000, 2, 0x01, 0x02},
    { 98, "SbAppendCharLocal", "SbAppendCharLocal", 2, 0x0A, 3, 0, 0, 0x8000, 2, 0, 0x02},
    { 99, "Fconst32", "Fconst32", 0, 0x05, 0, 0, 0, 0, 1, 0x25, 0},
    {100, "Fconst64", "Fconst64", 1, 0x05, 0, 0, 0, 0, 3, 0x26, 0},
    {101, "VirtualGuard", "VirtualGuard", 1, 0, 1, 0, 0, 0, 1, 0x01, 0},
    {102, "StringCompareTo", "StringCompareTo", 2, 0x10, 4, 0, 0, 0, 2, 0x01, 0x03},
    {103, "Goto", "Goto", 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {104, "Jsr", "Jsr", 1, 0, 0, 0, 0, 0, 1, 0, 0},
    {105, "Ret", "Ret", 1, 0, 1, 0, 0, 0, 1, 0x01, 0},
    {106, "TableSwitch", "TableSwitch", 3, 0, 1, 0, 0, 0, 1, 0x01, 0},
    {107, "LookupSwitch", "LookupSwitch", 3, 0, 1, 0, 0, 0, 1, 0x01, 0},
    {108, "Return32", "Return32", 3, 0, 1, 0, 0, 0, 1, 0x01, 0},
    {109, "Return64", "Return64", 3, 0, 1, 0, 0, 0, 1, 0x02, 0},
    {110, "ReturnVoid", "ReturnVoid", 3, 0, 0, 0, 0, 0, 1, 0, 0},
    {111, "GetStatic32", "GetStatic32", 1, 0x05, 2, 0, 0, 0, 3, 0x01, 0x30},
    {112, "PutStatic32", "PutStatic32", 1, 0, 3, 0, 0, kAll, 3, 0x01, 0x42},
    {113, "GetStatic64", "GetStatic64", 1, 0x05, 2, 0, 0, 0, 3, 0x02, 0x30},
    {114, "PutStatic64", "PutStatic64", 1, 0, 3, 0, 0, kAll, 3, 0x02, 0x42},
    {115, "GetField32", "GetField32", 1, 0x05, 3, 3, 0x05, 0, 5, 0x01, 0x52},
    {116, "PutField32", "PutField32", 1, 0x10, 4, 0, 0x0A, kAll, 5, 0x01, 0x63},
    {117, "GetField64", "GetField64", 2, 0x05, 3, 3, 0x05, 0, 5, 0x02, 0x52},
    {118, "PutField64", "PutField64", 2, 0x10, 4, 0, 0x0A, kAll, 5, 0x02, 0x63},
    {119, "InvokeVirtual", "InvokeVirtual", 3, 0x12, 255, 0, 0, kAll, 5, 0, 0x93},
    {120, "InvokeNonVirtual", "InvokeNonVirtual", 3, 0x12, 255, 0, 0, kAll, 3, 0, 0x93},
    {121, "InvokeStatic", "InvokeStatic", 3, 0x12, 255, 0, 0, kAll, 5, 0, 0x93},
    {122, "SbAppendChar", "SbAppendChar", 2, 0x0A, 3, 0, 0, 0x8000, 2, 0, 0x02},
    {123, "New", "New", 2, 0x0A, 3, 0, 0, 0x8000, 8, 0x01, 0x02},
    {124, "NewArray", "NewArray", 2, 0x0A, 3, 0, 0, 0x8200, 7, 0x01, 0x02},
    {125, "ANewArray", "ANewArray", 2, 0x1A, 5, 0, 0, 0x8200, 8, 0x01, 0x03},
    {126, "ArrayLength", "ArrayLength", 1, 0x01, 2, 1, 0x01, 0, 3, 0x01, 0},
    {127, "AThrow", "AThrow", 2, 0x02, 1, 0, 0, kAll, 1, 0x01, 0},
    {128, "CheckCast", "CheckCast", 2, 0x02, 1, 1, 0, 0x100, 10, 0x01, 0},
    {129, "InstanceOf", "InstanceOf", 2, 0, 2, 2, 0, 0, 9, 0x01, 0},
    {130, "MonitorEnter", "MonitorEnter", 2, 0x12, 5, 0, 0, 0, 9, 0, 0x03},
    {131, "MonitorExit", "MonitorExit", 2, 0x12, 5, 0, 0, 0x20000, 9, 0, 0x03},
    {132, "MultiANewArray", "MultiANewArray", 3, 0x1A, 255, 0, 0, 0x8200, 7, 0x01, 0x03},
    {133, "LinkError", "LinkError", 2, 0x02, 0, 0, 0, kAll, 1, 0, 0},
    {134, "Unresolved", "Unresolved", 2, 0x02, 0, 0, 0, kAll, 1, 0, 0},
    {135, "Label", "Label", 0, 0, 0, 0, 0, 0, 1, 0x80, 0},
    {136, "Entry", "Entry", 3, 0, 0, 0, 0, 0, 1, 0x80, 0},
    {137, "End", "End", 0, 0, 0, 0, 0, 0, 1, 0, 0},
    {138, "TryBegin", "TryBegin", 0, 0, 0, 0, 0, 0, 1, 0x80, 0},
    {139, "TryEnd", "TryEnd", 0, 0, 0, 0, 0, 0, 1, 0x80, 0},
    {140, "Unhand0", "Unhand0", 1, 0, 2, 1, 0x01, 0, 3, 0x01, 0},
    {141, "BoundsCheck", "BoundsCheck", 1, 0x02, 2, 2, 0, 0x400, 1, 0x01, 0},
    {142, "MethodTable", "MethodTable", 1, 0, 2, 1, 0x01, 0, 1, 0x01, 0},
    {143, "MethodTableOrObject", "MethodTableOrObject", 3, 0, 2, 1, 0, 0, 1, 0x01, 0},
    {144, "VtableEntry", "VtableEntry", 1, 0, 2, 2, 0, 0, 1, 0x01, 0},
    {145, "ReturnFloat", "ReturnFloat", 3, 0, 1, 0, 0, 0, 1, 0x21, 0},
    {146, "ReturnDouble", "ReturnDouble", 3, 0, 1, 0, 0, 0, 1, 0x22, 0},
    {147, "BaloadExtend", "BaloadExtend", 1, 0, 1, 1, 0, 0, 1, 0x01, 0},
    {148, "StringIndexOf", "StringIndexOf", 2, 0, 3, 3, 0, 0, 2, 0x01, 0x02},
    {149, "StringIndexOf1", "StringIndexOf1", 2, 0, 0, 0, 0, 0, 2, 0x01, 0},
    {150, "StringInitBuffer", "StringInitBuffer", 2, 0x02, 3, 0, 0, 0x20020, 2, 0x01, 0x02},
    {151, "SelectEq", "SelectEq", 2, 0, 3, 3, 0, 0, 2, 0xFF, 0xA2},
    {152, "SelectNe", "SelectNe", 2, 0, 3, 3, 0, 0, 2, 0xFF, 0xA2},
    {153, "SelectLt", "SelectLt", 2, 0, 3, 3, 0, 0, 2, 0xFF, 0xA2},
    {154, "SelectGe", "SelectGe", 2, 0, 3, 3, 0, 0, 2, 0xFF, 0xA2},
    {155, "SelectGt", "SelectGt", 2, 0, 3, 3, 0, 0, 2, 0xFF, 0xA2},
    {156, "SelectLe", "SelectLe", 2, 0, 3, 3, 0, 0, 2, 0xFF, 0xA2},
    {157, "NotZero", "NotZero", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {158, "IsZero", "IsZero", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {159, "Reserved159", "Reserved159", 2, 0, 1, 1, 0, 0, 2, 0x01, 0},
    {160, "BoolNot", "BoolNot", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    {161, "CatchEntry", "CatchEntry", 1, 0, 0, 0, 0, 0, 1, 0x80, 0},
    {162, "SbAppendString", "SbAppendString", 2, 0x0A, 3, 0, 0, 0x8000, 2, 0x01, 0x02},
    {163, "Reserved163", "Reserved163", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {164, "SystemArraycopy", "SystemArraycopy", 3, 0x12, 5, 0, 0, kAll, 1, 0x01, 0x03},
    {165, "Sin", "Sin", 1, 0, 1, 1, 0, 0, 4, 0x22, 0},
    {166, "Cos", "Cos", 1, 0, 1, 1, 0, 0, 4, 0x22, 0},
    {167, "SinCos", "SinCos", 1, 0, 1, 1, 0, 0, 2, 0x22, 0},
    {168, "Sqrt", "Sqrt", 1, 0, 1, 1, 0, 0, 4, 0x22, 0},
    {169, "Iabs", "Iabs", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    {170, "Labs", "Labs", 2, 0, 1, 1, 0, 0, 2, 0x02, 0},
    {171, "Fabs", "Fabs", 1, 0x04, 1, 1, 0, 0, 2, 0x21, 0},
    {172, "Dabs", "Dabs", 1, 0x04, 1, 1, 0, 0, 2, 0x22, 0},
    {173, "Imax", "Imax", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {174, "Imin", "Imin", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {175, "SystemCurrentTimeMillis", "SystemCurrentTimeMillis", 1, 0x02, 0, 0, 0, 0, 1, 0x02, 0},
    {176, "ArrayStoreCheck", "ArrayStoreCheck", 2, 0x02, 1, 1, 0, 0x80, 0, 0x01, 0},
    {177, "ArrayElementClass", "ArrayElementClass", 1, 0, 3, 2, 0, 0, 3, 0x01, 0x02},
    {178, "InstanceOfFinal", "InstanceOfFinal", 3, 0, 2, 2, 0, 0, 0, 0x01, 0},
    {179, "NullCheckStackTop", "NullCheckStackTop", 1, 0x02, 0, 0, 0, 0, 1, 0, 0},
    {180, "DiscardArgs", "IncomingStackArg", 1, 0x08, 0, 0, 0, 0, 1, 0x01, 0},
    {181, "Inot", "Inot", 1, 0, 1, 1, 0, 0, 2, 0x01, 0},
    {182, "Lnot", "Lnot", 2, 0, 1, 1, 0, 0, 2, 0x02, 0},
    {183, "NullCheck", "NullCheck", 1, 0x02, 1, 1, 0, 0x20, 1, 0, 0},
    {184, "StackPick", "NewArrayLocal", 2, 0x08, 1, 0, 0, 0, 0, 0x01, 0},
    {185, "StackPut", "NewLocal", 2, 0x08, 1, 0, 0, 0, 0, 0x01, 0},
    {186, "StackCollapse", "ANewArrayLocal", 2, 0x08, 2, 0, 0, 0, 0, 0x01, 0},
    {187, "Op187", "Op187", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {188, "DirectCall2", "DirectCall2", 2, 0, 2, 0, 0, 0, 1, 0, 0},
    {189, "UshrBy3", "UshrBy3", 1, 0, 0, 0, 0, 0, 2, 0x01, 0},
    {190, "GetClass", "GetClass", 1, 0x08, 2, 1, 0, 0, 2, 0x01, 0},
    {191, "Pow", "Pow", 1, 0, 2, 2, 0, 0, 2, 0x22, 0},
    {192, "CaughtException", "CaughtException", 1, 0x08, 0, 0, 0, 0, 1, 0x01, 0},
    {193, "JsrReturnAddress", "JsrReturnAddress", 1, 0, 0, 0, 0, 0, 1, 0x01, 0},
    {194, "ParamLoad32", "ParamLoad32", 0, 0x05, 0, 0, 0, 0, 1, 0x01, 0},
    {195, "ParamLoad64", "ParamLoad64", 0, 0x05, 0, 0, 0, 0, 1, 0x02, 0},
    {196, "IremPow2", "IremPow2", 2, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {197, "LremPow2", "LremPow2", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    {198, "Unhand1", "Unhand1", 1, 0, 2, 1, 0x01, 0, 2, 0x01, 0},
    {199, "IntBitsToFloat", "IntBitsToFloat", 1, 0x04, 1, 1, 0, 0, 2, 0x21, 0},
    {200, "LongBitsToDouble", "LongBitsToDouble", 1, 0x04, 1, 1, 0, 0, 2, 0x22, 0},
    {201, "Exp", "Exp", 2, 0, 1, 1, 0, 0, 2, 0x22, 0},
    {202, "Log", "Log", 2, 0, 1, 1, 0, 0, 2, 0x22, 0},
    {203, "Tan", "Tan", 2, 0, 1, 1, 0, 0, 2, 0x22, 0},
    {204, "Atan", "Atan", 2, 0, 1, 1, 0, 0, 2, 0x22, 0},
    {205, "Atan2", "Atan2", 2, 0, 2, 2, 0, 0, 2, 0x22, 0},
    {206, "IdivPow2", "IdivPow2", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {207, "LdivPow2", "LdivPow2", 2, 0, 2, 2, 0, 0, 2, 0x02, 0},
    {208, "Icmp", "Icmp", 1, 0, 2, 2, 0, 0, 2, 0x01, 0},
    {209, "CpConst", "CpConst", 0, 0x05, 0, 0, 0, 0, 1, 0x01, 0},
    {210, "GetField32Alt", "GetField32Alt", 1, 0x05, 2, 0, 0x01, 0, 1, 0x01, 0x50},
    {211, "PutField32Alt", "PutField32Alt", 1, 0, 3, 0, 0x01, kAll, 1, 0x01, 0x62},
    {212, "GetField64Alt", "GetField64Alt", 2, 0x05, 2, 0, 0x01, 0, 1, 0x02, 0x50},
    {213, "PutField64Alt", "PutField64Alt", 2, 0, 3, 0, 0x01, kAll, 1, 0x02, 0x62},
    {214, "IaloadAlt", "IaloadAlt", 1, 0x01, 3, 0, 0, 0, 1, 0x01, 0x72},
    {215, "LaloadAlt", "LaloadAlt", 2, 0x01, 3, 0, 0, 0, 1, 0x02, 0x72},
    {216, "FaloadAlt", "FaloadAlt", 1, 0x05, 3, 0, 0, 0, 1, 0x21, 0x72},
    {217, "DaloadAlt", "DaloadAlt", 1, 0x05, 3, 0, 0, 0, 1, 0x22, 0x72},
    {218, "AaloadAlt", "AaloadAlt", 1, 0x01, 3, 0, 0, 0, 1, 0x01, 0x72},
    {219, "BaloadAlt", "BaloadAlt", 1, 0x01, 3, 0, 0, 0, 1, 0x01, 0x72},
    {220, "CaloadAlt", "CaloadAlt", 1, 0x01, 3, 0, 0, 0, 1, 0x01, 0x72},
    {221, "SaloadAlt", "SaloadAlt", 1, 0x01, 3, 0, 0, 0, 1, 0x01, 0x72},
    {222, "IastoreAlt", "IastoreAlt", 1, 0x10, 4, 0, 0, kAll, 1, 0x01, 0x83},
    {223, "LastoreAlt", "LastoreAlt", 2, 0x10, 4, 0, 0, kAll, 1, 0x02, 0x83},
    {224, "FastoreAlt", "FastoreAlt", 1, 0x10, 4, 0, 0, kAll, 1, 0x21, 0x83},
    {225, "DastoreAlt", "DastoreAlt", 1, 0x10, 4, 0, 0, kAll, 1, 0x22, 0x83},
    {226, "AastoreAlt", "AastoreAlt", 1, 0x10, 5, 0, 0, kAll, 1, 0x01, 0x83},
    {227, "BastoreAlt", "BastoreAlt", 1, 0x10, 4, 0, 0, kAll, 1, 0x01, 0x83},
    {228, "CastoreAlt", "CastoreAlt", 1, 0x10, 4, 0, 0, kAll, 1, 0x01, 0x83},
    {229, "SastoreAlt", "SastoreAlt", 1, 0x10, 4, 4, 0, kAll, 1, 0x01, 0x83},
    {230, "InstanceOfCall", "InstanceOfCall", 2, 0, 3, 2, 0, 0, 1, 0x01, 0x02},
    {231, "ANewArrayBig", "ANewArrayBig", 2, 0x1A, 5, 0, 0, 0x8200, 1, 0x01, 0x03},
    {232, "NewArrayBig", "NewArrayBig", 2, 0x0A, 3, 0, 0, 0x8200, 1, 0x01, 0x02},
    {233, "MultiANewArrayBig", "MultiANewArrayBig", 3, 0x1A, 255, 0, 0, 0x8200, 1, 0x01, 0x03},
    {234, "ParamStore32", "ParamStore32", 1, 0, 1, 1, 0, 0, 1, 0x01, 0},
    {235, "ParamStore64", "ParamStore64", 1, 0, 1, 1, 0, 0, 1, 0x02, 0},
    {236, "CurrentFrame", "CurrentFrame", 1, 0, 1, 1, 0, 0, 1, 0x01, 0},
    {237, "NativeCallOld", "NativeCallOld", 1, 0, 3, 0, 0, 0, 1, 0xFF, 0},
    {238, "NativeFrameReset", "NativeFrameReset", 1, 0, 2, 0, 0, 0, 1, 0x01, 0},
    {239, "ExceptionPending", "ExceptionPending", 1, 0, 1, 0, 0, 0, 1, 0x01, 0},
    {240, "NativeResult32", "NativeResult32", 1, 0, 0, 0, 0, 0, 1, 0x01, 0},
    {241, "NativeResult64", "NativeResult64", 1, 0, 0, 0, 0, 0, 1, 0x02, 0},
    {242, "NativeResultFloat", "NativeResultFloat", 1, 0, 0, 0, 0, 0, 1, 0x21, 0},
    {243, "NativeResultDouble", "NativeResultDouble", 1, 0, 0, 0, 0, 0, 1, 0x22, 0},
    {244, "NativeCallJni", "NativeCallJni", 1, 0, 3, 0, 0, 0, 1, 0xFF, 0},
    {245, "FloatToIntBits", "FloatToIntBits", 1, 0x04, 1, 1, 0, 0, 2, 0x01, 0},
    {246, "DoubleToLongBits", "DoubleToLongBits", 1, 0x04, 1, 1, 0, 0, 2, 0x02, 0},
    {247, "MarkerNullChecked", "MarkerNullChecked", 0, 0x25, 0, 0, 0, 0, 1, 0x05, 0},
    {248, "MarkerClassInited", "MarkerClassInited", 0, 0x25, 0, 0, 0, 0, 1, 0x05, 0},
    {249, "MarkerBoundsChecked", "MarkerBoundsChecked", 0, 0x25, 0, 0, 0, 0, 1, 0x05, 0},
    {250, "MarkerStoreChecked", "MarkerStoreChecked", 0, 0x25, 0, 0, 0, 0, 1, 0x05, 0},
    {251, "MarkerReserved", "MarkerReserved", 0, 0x25, 0, 0, 0, 0, 1, 0x05, 0},
    {252, "PersistFloatEscape", "PersistFloatEscape", 0, 0x05, 0, 0, 0, 0, 1, 0x05, 0},
    {253, "NewArrayLocalVarBig", "NewArrayLocalVarBig", 2, 0x0A, 2, 0, 0, 0x8200, 1, 0x01, 0},
};

namespace {

// Compares the number written in a row with the row's position. A row left out in the middle
// shifts the later ones and is caught at the gap. Rows missing at the end are zero-filled by the
// language, so their op is 0 and differs from their index. Rows beyond the array size do not
// compile at all.
constexpr bool RowsInOrder() {
  // Row 0 passes whether it is written or zero-filled, because its op is 0 either way; from index
  // 1 on a zero-filled row fails.
  for (unsigned i = 0; i < kInternalOpcodeCount; ++i)
    if (kOperRows[i].op != i) return false;
  return true;
}

// Stops the build when a row is added, removed or moved without renumbering. It compares rows with
// positions only, so the enumerators in opcodes.h must be kept in step by hand. Pass1 also
// computes operators by offset, such as Iaload + (op - kOpIaload), so runs like rows 7 to 14 must
// stay contiguous and in bytecode order.
static_assert(RowsInOrder(), "operator rows must be indexed by their operator");

// Table is named by the caller, while Field is deduced from the member pointer. The element type
// of Table must be wide enough for the field, because the assignment narrows silently: in a byte
// table the mask 0x8200 would become 0 and kExcAll would become 0xFF.
template <typename Table, typename Field>
constexpr Table Column(Field OperRow::*field) {
  // The braces zero the array. Before C++20 a constexpr function may not leave a local
  // uninitialised, so dropping them would break compile-time evaluation.
  Table t{};
  // The field pointer is applied to row i and stored at index i, so the table inherits the order
  // that RowsInOrder has checked. With &OperRow::cost, t[35] receives the 2 of the Ladd row.
  for (unsigned i = 0; i < kInternalOpcodeCount; ++i) t[i] = kOperRows[i].*field;
  return t;
}

// One directed entry of a relation: looking up from yields to. The reverse direction is not
// implied, so a symmetric relation has to list both pairs.
struct Relation {
  uint16_t from;
  uint16_t to;
};

// Takes the list by reference to an array so that N is deduced, and adding a pair needs no count
// to be updated. If two pairs share the same from, the later one wins. A from value must be below
// kInternalOpcodeCount, since the array's operator[] does not check its index.
template <unsigned N>
constexpr OperByteTable Relate(const Relation (&pairs)[N]) {
  // Operators not named in the list keep 0. That is also the number of Nop, so a caller must look
  // up only operators the relation covers, or treat 0 as "no relation".
  OperByteTable t{};
  // The cast loses nothing while operator numbers stay below 256; the last row is 253. A larger
  // operator set would need a wider table type here and in the header.
  for (unsigned i = 0; i < N; ++i) t[pairs[i].from] = static_cast<uint8_t>(pairs[i].to);
  return t;
}

// The condition that holds exactly when the original fails. Applying it twice returns the
// original: IfLt gives IfGe, and IfGe gives IfLt. The operands stay where they are, unlike in
// kSwapBranch.
constexpr Relation kInvertBranch[] = {{IfEq, IfNe}, {IfNe, IfEq}, {IfLt, IfGe},
                                      {IfGe, IfLt}, {IfGt, IfLe}, {IfLe, IfGt}};
// A diamond on branch B selects the value of the fall-through arm when B's
// condition fails, hence the select of the inverse condition.
constexpr Relation kBranchToSelect[] = {{IfEq, SelectNe}, {IfNe, SelectEq}, {IfLt, SelectGe},
                                        {IfGe, SelectLt}, {IfGt, SelectLe}, {IfLe, SelectGt}};
// The select counterpart of kInvertBranch. It also undoes the inversion built into
// kBranchToSelect: IfLt maps to SelectGe there, and inverting that gives SelectLt, the select with
// the branch's own condition.
constexpr Relation kInvertSelect[] = {{SelectEq, SelectNe}, {SelectNe, SelectEq},
                                      {SelectLt, SelectGe}, {SelectGe, SelectLt},
                                      {SelectGt, SelectLe}, {SelectLe, SelectGt}};
// Swapping the compared operands mirrors the relation; equality is symmetric.
constexpr Relation kSwapSelect[] = {{SelectEq, SelectEq}, {SelectNe, SelectNe},
                                    {SelectLt, SelectGt}, {SelectGe, SelectLe},
                                    {SelectGt, SelectLt}, {SelectLe, SelectGe}};
// Keeps the outcome of the test when the two operands trade places: 2 < 5 and 5 > 2 are both true,
// so IfLt becomes IfGt, not IfGe. The entries for IfEq and IfNe map to themselves but must be
// listed, or their lookup would give 0, which is Nop.
constexpr Relation kSwapBranch[] = {{IfEq, IfEq}, {IfNe, IfNe}, {IfLt, IfGt},
                                    {IfGe, IfLe}, {IfGt, IfLt}, {IfLe, IfGe}};

}  // namespace

// The rows use costs from 0 to 3. Two-word integer forms are often rated above the one-word form,
// for example Iadd 1 and Ladd 2, but not throughout: Idiv and Ldiv are both 2.
OperByteTable OpCost = Column<OperByteTable>(&OperRow::cost);
// A value is the union of the kOp bits. New has 0x0A, which is kOpMayThrow with kOpNeverNull;
// ANewArray has 0x1A, which adds kOpCellOperands.
OperByteTable OpFlags = Column<OperByteTable>(&OperRow::flags);
// This is a count only up to 3. Iaload's 5 and Aastore's 7 fall in the range that puts the
// operands in the cell list, and 255 marks a variable number, so code that loops over operands
// must test for those ranges first.
OperByteTable OpArity = Column<OperByteTable>(&OperRow::arity);
// Cannot be derived from OpArity, which is why it has its own column: Iadd has 2 in both,
// ArrayLength has arity 2 but value arity 1, and Iaload has arity 5 but value arity 0.
OperByteTable OpValueArity = Column<OperByteTable>(&OperRow::valueArity);
// Some rows hold more than the two named constants: GetField32 has 0x05 and Iaload 0x11. Both
// contain the bit of kDerefRefThenCheck without being equal to it, so an equality test and a bit
// test give different answers for them.
OperByteTable OpDerefOperand = Column<OperByteTable>(&OperRow::derefOperand);
// The one table of 32-bit words, since masks reach kExcAll. NewArray's 0x8200 combines
// kExcOutOfMemory and kExcNegativeArraySize. The mask and kOpMayThrow are set independently:
// PutStatic32 has a full mask without the flag, and SystemCurrentTimeMillis has the flag with a
// mask of 0. A change to one does not carry over to the other.
OperWordTable OpExceptionMask = Column<OperWordTable>(&OperRow::exceptionMask);
// The rows range from 0 to 14, the largest being Aastore, against 8 for the other array stores
// numbered 17 to 24.
OperByteTable OpNodeEstimate = Column<OperByteTable>(&OperRow::nodeEstimate);
// Built from the kTypeBit values: Fconst64's 0x26 is two words, constant and float. The selects
// hold kTypeVaries, which has all the bits set, so test for that value before testing single bits.
OperByteTable OpNodeType = Column<OperByteTable>(&OperRow::nodeType);
// Two nibbles packed in a byte. Iaload's 0x73 splits into memory class 7 and user slot 3, the
// operand cells; the selects' 0xA2 gives class 10 and slot 2.
OperByteTable OpIdentifierType = Column<OperByteTable>(&OperRow::identifierType);

// A const object at namespace scope has internal linkage by default. The extern declarations in
// the included header are what make this table and the four below visible to other source files.
const OperByteTable InvertBranchTable = Relate(kInvertBranch);
// By the row numbers, index 93 (IfLt) holds 154 (SelectGe). The index is a branch and the result a
// select, so the result cannot be looked up in this table again; use InvertSelectTable or
// SwapSelectTable on it.
const OperByteTable BranchToSelectTable = Relate(kBranchToSelect);
const OperByteTable InvertSelectTable = Relate(kInvertSelect);
// Swapping and inverting are independent and can be combined in either order: SelectLt swaps to
// SelectGt and then inverts to SelectLe, or inverts to SelectGe and then swaps to SelectLe.
const OperByteTable SwapSelectTable = Relate(kSwapSelect);
const OperByteTable SwapBranchTable = Relate(kSwapBranch);

// Stores the same row values that Column supplied, so repeating the call changes nothing unless a
// table entry was modified in between; such a change is overwritten. A new attribute needs a field
// in OperRow, a Column definition above and a store in this loop.
void InitOperTables() {
  for (unsigned op = 0; op < kInternalOpcodeCount; ++op) {
    // A reference, so the row is not copied; the rows are constant and are only read here.
    const OperRow& r = kOperRows[op];
    OpCost[op] = r.cost;
    OpFlags[op] = r.flags;
    OpArity[op] = r.arity;
    OpValueArity[op] = r.valueArity;
    OpDerefOperand[op] = r.derefOperand;
    OpExceptionMask[op] = r.exceptionMask;
    OpNodeEstimate[op] = r.nodeEstimate;
    OpNodeType[op] = r.nodeType;
    OpIdentifierType[op] = r.identifierType;
  }
}

// The returned pointer refers to a string literal, which lives as long as the program, so the
// caller must not free or modify it.
const char* OperName(unsigned op, bool record) {
  // Keeps the row access below in bounds. The first rejected number is 254, and a negative value
  // passed in converts to a large unsigned one and is rejected as well.
  if (op >= kInternalOpcodeCount) return "?";
  // The two names differ where a number is used for one thing in Pass1 records and another in DAG
  // nodes: 25 is Pop or Fround, 184 is StackPick or NewArrayLocal. Passing the wrong flag
  // therefore prints a plausible but different operator. The node type in row 25 is the float type
  // of Fround, while Pass1 gives a Pop record type 0 from its own bytecode table.
  return record ? kOperRows[op].recordName : kOperRows[op].nodeName;
}
