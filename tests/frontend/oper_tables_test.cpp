// The operator numbers and the attribute and relation tables.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "frontend/opcodes.h"
#include "frontend/oper_tables.h"

namespace {

// Pins the operator numbers, their names and the tables indexed by them to literal values, so that
// a moved enumerator or an altered table row fails here. The number list is checked for gaps and
// for both names of each number. The attribute tests either compare the whole set of operators
// that have a property, collected by OpsWhere, or sample single rows, and the relation test works
// through the branch and select operators by position. The last test overwrites the global tables
// and relies on InitOperTables to put them back for whatever runs after it.
struct NumberCase {
  unsigned enumerator;
  // Written out as a literal and compared with the enumerator, so inserting an operator in the
  // middle of the enumeration shows up at each one behind it.
  unsigned number;
  // The name OperName gives when its second argument is true, for records; the next field is the
  // one for nodes. They differ only for numbers with two meanings, such as 25, which is Pop in a
  // record and Fround in a node.
  const char* recordName;
  const char* nodeName;
};

// Every operator with its fixed number; the two-meaning numbers appear once
// per name.
const NumberCase kNumbers[] = {
    {Nop, 0, "Nop", "Nop"},
    {Lconst32, 1, "Lconst32", "Lconst32"},
    {Lconst64, 2, "Lconst64", "Lconst64"},
    {ClassInit, 3, "ClassInit", "ClassInit"},
    {Reserved4, 4, "Reserved4", "Reserved4"},
    {Lload32, 5, "Lload32", "Lload32"},
    {Lload64, 6, "Lload64", "Lload64"},
    {Iaload, 7, "Iaload", "Iaload"},
    {Laload, 8, "Laload", "Laload"},
    {Faload, 9, "Faload", "Faload"},
    {Daload, 10, "Daload", "Daload"},
    {Aaload, 11, "Aaload", "Aaload"},
    {Baload, 12, "Baload", "Baload"},
    {Caload, 13, "Caload", "Caload"},
    {Saload, 14, "Saload", "Saload"},
    {Lstore32, 15, "Lstore32", "Lstore32"},
    {Lstore64, 16, "Lstore64", "Lstore64"},
    {Iastore, 17, "Iastore", "Iastore"},
    {Lastore, 18, "Lastore", "Lastore"},
    {Fastore, 19, "Fastore", "Fastore"},
    {Dastore, 20, "Dastore", "Dastore"},
    {Aastore, 21, "Aastore", "Aastore"},
    {Bastore, 22, "Bastore", "Bastore"},
    {Castore, 23, "Castore", "Castore"},
    {Sastore, 24, "Sastore", "Sastore"},
    {Pop, 25, "Pop", "Fround"},
    {Fround, 25, "Pop", "Fround"},
    {Pop2, 26, "Pop2", "Dround"},
    {Dround, 26, "Pop2", "Dround"},
    {Dup, 27, "Dup", "ExecEnv"},
    {ExecEnv, 27, "Dup", "ExecEnv"},
    {DupX1, 28, "DupX1", "SehRecord"},
    {SehRecord, 28, "DupX1", "SehRecord"},
    {DupX2, 29, "DupX2", "SaveStackPointer"},
    {SaveStackPointer, 29, "DupX2", "SaveStackPointer"},
    {Dup2, 30, "Dup2", "SubclassOf"},
    {SubclassOf, 30, "Dup2", "SubclassOf"},
    {Dup2X1, 31, "Dup2X1", "StringInitBufferLocal"},
    {StringInitBufferLocal, 31, "Dup2X1", "StringInitBufferLocal"},
    {Dup2X2, 32, "Dup2X2", "NewArrayLocalVar"},
    {NewArrayLocalVar, 32, "Dup2X2", "NewArrayLocalVar"},
    {Swap, 33, "Swap", "Swap"},
    {Iadd, 34, "Iadd", "Iadd"},
    {Ladd, 35, "Ladd", "Ladd"},
    {Fadd, 36, "Fadd", "Fadd"},
    {Dadd, 37, "Dadd", "Dadd"},
    {Isub, 38, "Isub", "Isub"},
    {Lsub, 39, "Lsub", "Lsub"},
    {Fsub, 40, "Fsub", "Fsub"},
    {Dsub, 41, "Dsub", "Dsub"},
    {Imul, 42, "Imul", "Imul"},
    {Lmul, 43, "Lmul", "Lmul"},
    {Fmul, 44, "Fmul", "Fmul"},
    {Dmul, 45, "Dmul", "Dmul"},
    {Idiv, 46, "Idiv", "Idiv"},
    {Ldiv, 47, "Ldiv", "Ldiv"},
    {Fdiv, 48, "Fdiv", "Fdiv"},
    {Ddiv, 49, "Ddiv", "Ddiv"},
    {Irem, 50, "Irem", "Irem"},
    {Lrem, 51, "Lrem", "Lrem"},
    {Frem, 52, "Frem", "Frem"},
    {Drem, 53, "Drem", "Drem"},
    {Ineg, 54, "Ineg", "Ineg"},
    {Lneg, 55, "Lneg", "Lneg"},
    {Fneg, 56, "Fneg", "Fneg"},
    {Dneg, 57, "Dneg", "Dneg"},
    {Ishl, 58, "Ishl", "Ishl"},
    {Lshl, 59, "Lshl", "Lshl"},
    {Ishr, 60, "Ishr", "Ishr"},
    {Lshr, 61, "Lshr", "Lshr"},
    {Iushr, 62, "Iushr", "Iushr"},
    {Lushr, 63, "Lushr", "Lushr"},
    {Iand, 64, "Iand", "Iand"},
    {Land, 65, "Land", "Land"},
    {Ior, 66, "Ior", "Ior"},
    {Lor, 67, "Lor", "Lor"},
    {Ixor, 68, "Ixor", "Ixor"},
    {Lxor, 69, "Lxor", "Lxor"},
    {Iinc, 70, "Iinc", "Iinc"},
    {I2l, 71, "I2l", "I2l"},
    {I2f, 72, "I2f", "I2f"},
    {I2d, 73, "I2d", "I2d"},
    {L2i, 74, "L2i", "L2i"},
    {L2f, 75, "L2f", "L2f"},
    {L2d, 76, "L2d", "L2d"},
    {F2i, 77, "F2i", "F2i"},
    {F2l, 78, "F2l", "F2l"},
    {F2d, 79, "F2d", "F2d"},
    {D2i, 80, "D2i", "D2i"},
    {D2l, 81, "D2l", "D2l"},
    {D2f, 82, "D2f", "D2f"},
    {I2b, 83, "I2b", "I2b"},
    {I2c, 84, "I2c", "I2c"},
    {I2s, 85, "I2s", "I2s"},
    {Lcmp, 86, "Lcmp", "Lcmp"},
    {Fcmpl, 87, "Fcmpl", "Fcmpl"},
    {Fcmpg, 88, "Fcmpg", "Fcmpg"},
    {Dcmpl, 89, "Dcmpl", "Dcmpl"},
    {Dcmpg, 90, "Dcmpg", "Dcmpg"},
    {IfEq, 91, "IfEq", "IfEq"},
    {IfNe, 92, "IfNe", "IfNe"},
    {IfLt, 93, "IfLt", "IfLt"},
    {IfGe, 94, "IfGe", "IfGe"},
    {IfGt, 95, "IfGt", "IfGt"},
    {IfLe, 96, "IfLe", "IfLe"},
    {SbAppendStringLocal, 97, "SbAppendStringLocal", "SbAppendStringLocal"},
    {SbAppendCharLocal, 98, "SbAppendCharLocal", "SbAppendCharLocal"},
    {Fconst32, 99, "Fconst32", "Fconst32"},
    {Fconst64, 100, "Fconst64", "Fconst64"},
    {VirtualGuard, 101, "VirtualGuard", "VirtualGuard"},
    {StringCompareTo, 102, "StringCompareTo", "StringCompareTo"},
    {Goto, 103, "Goto", "Goto"},
    {Jsr, 104, "Jsr", "Jsr"},
    {Ret, 105, "Ret", "Ret"},
    {TableSwitch, 106, "TableSwitch", "TableSwitch"},
    {LookupSwitch, 107, "LookupSwitch", "LookupSwitch"},
    {Return32, 108, "Return32", "Return32"},
    {Return64, 109, "Return64", "Return64"},
    {ReturnVoid, 110, "ReturnVoid", "ReturnVoid"},
    {GetStatic32, 111, "GetStatic32", "GetStatic32"},
    {PutStatic32, 112, "PutStatic32", "PutStatic32"},
    {GetStatic64, 113, "GetStatic64", "GetStatic64"},
    {PutStatic64, 114, "PutStatic64", "PutStatic64"},
    {GetField32, 115, "GetField32", "GetField32"},
    {PutField32, 116, "PutField32", "PutField32"},
    {GetField64, 117, "GetField64", "GetField64"},
    {PutField64, 118, "PutField64", "PutField64"},
    {InvokeVirtual, 119, "InvokeVirtual", "InvokeVirtual"},
    {InvokeNonVirtual, 120, "InvokeNonVirtual", "InvokeNonVirtual"},
    {InvokeStatic, 121, "InvokeStatic", "InvokeStatic"},
    {SbAppendChar, 122, "SbAppendChar", "SbAppendChar"},
    {New, 123, "New", "New"},
    {NewArray, 124, "NewArray", "NewArray"},
    {ANewArray, 125, "ANewArray", "ANewArray"},
    {ArrayLength, 126, "ArrayLength", "ArrayLength"},
    {AThrow, 127, "AThrow", "AThrow"},
    {CheckCast, 128, "CheckCast", "CheckCast"},
    {InstanceOf, 129, "InstanceOf", "InstanceOf"},
    {MonitorEnter, 130, "MonitorEnter", "MonitorEnter"},
    {MonitorExit, 131, "MonitorExit", "MonitorExit"},
    {MultiANewArray, 132, "MultiANewArray", "MultiANewArray"},
    {LinkError, 133, "LinkError", "LinkError"},
    {Unresolved, 134, "Unresolved", "Unresolved"},
    {Label, 135, "Label", "Label"},
    {Entry, 136, "Entry", "Entry"},
    {End, 137, "End", "End"},
    {TryBegin, 138, "TryBegin", "TryBegin"},
    {TryEnd, 139, "TryEnd", "TryEnd"},
    {Unhand0, 140, "Unhand0", "Unhand0"},
    {BoundsCheck, 141, "BoundsCheck", "BoundsCheck"},
    {MethodTable, 142, "MethodTable", "MethodTable"},
    {MethodTableOrObject, 143, "MethodTableOrObject", "MethodTableOrObject"},
    {VtableEntry, 144, "VtableEntry", "VtableEntry"},
    {ReturnFloat, 145, "ReturnFloat", "ReturnFloat"},
    {ReturnDouble, 146, "ReturnDouble", "ReturnDouble"},
    {BaloadExtend, 147, "BaloadExtend", "BaloadExtend"},
    {StringIndexOf, 148, "StringIndexOf", "StringIndexOf"},
    {StringIndexOf1, 149, "StringIndexOf1", "StringIndexOf1"},
    {StringInitBuffer, 150, "StringInitBuffer", "StringInitBuffer"},
    {SelectEq, 151, "SelectEq", "SelectEq"},
    {SelectNe, 152, "SelectNe", "SelectNe"},
    {SelectLt, 153, "SelectLt", "SelectLt"},
    {SelectGe, 154, "SelectGe", "SelectGe"},
    {SelectGt, 155, "SelectGt", "SelectGt"},
    {SelectLe, 156, "SelectLe", "SelectLe"},
    {NotZero, 157, "NotZero", "NotZero"},
    {IsZero, 158, "IsZero", "IsZero"},
    {Reserved159, 159, "Reserved159", "Reserved159"},
    {BoolNot, 160, "BoolNot", "BoolNot"},
    {CatchEntry, 161, "CatchEntry", "CatchEntry"},
    {SbAppendString, 162, "SbAppendString", "SbAppendString"},
    {Reserved163, 163, "Reserved163", "Reserved163"},
    {SystemArraycopy, 164, "SystemArraycopy", "SystemArraycopy"},
    {Sin, 165, "Sin", "Sin"},
    {Cos, 166, "Cos", "Cos"},
    {SinCos, 167, "SinCos", "SinCos"},
    {Sqrt, 168, "Sqrt", "Sqrt"},
    {Iabs, 169, "Iabs", "Iabs"},
    {Labs, 170, "Labs", "Labs"},
    {Fabs, 171, "Fabs", "Fabs"},
    {Dabs, 172, "Dabs", "Dabs"},
    {Imax, 173, "Imax", "Imax"},
    {Imin, 174, "Imin", "Imin"},
    {SystemCurrentTimeMillis, 175, "SystemCurrentTimeMillis", "SystemCurrentTimeMillis"},
    {ArrayStoreCheck, 176, "ArrayStoreCheck", "ArrayStoreCheck"},
    {ArrayElementClass, 177, "ArrayElementClass", "ArrayElementClass"},
    {InstanceOfFinal, 178, "InstanceOfFinal", "InstanceOfFinal"},
    {NullCheckStackTop, 179, "NullCheckStackTop", "NullCheckStackTop"},
    {DiscardArgs, 180, "DiscardArgs", "IncomingStackArg"},
    {IncomingStackArg, 180, "DiscardArgs", "IncomingStackArg"},
    {Inot, 181, "Inot", "Inot"},
    {Lnot, 182, "Lnot", "Lnot"},
    {NullCheck, 183, "NullCheck", "NullCheck"},
    {StackPick, 184, "StackPick", "NewArrayLocal"},
    {NewArrayLocal, 184, "StackPick", "NewArrayLocal"},
    {StackPut, 185, "StackPut", "NewLocal"},
    {NewLocal, 185, "StackPut", "NewLocal"},
    {StackCollapse, 186, "StackCollapse", "ANewArrayLocal"},
    {ANewArrayLocal, 186, "StackCollapse", "ANewArrayLocal"},
    {Op187, 187, "Op187", "Op187"},
    {DirectCall2, 188, "DirectCall2", "DirectCall2"},
    {UshrBy3, 189, "UshrBy3", "UshrBy3"},
    {GetClass, 190, "GetClass", "GetClass"},
    {Pow, 191, "Pow", "Pow"},
    {CaughtException, 192, "CaughtException", "CaughtException"},
    {JsrReturnAddress, 193, "JsrReturnAddress", "JsrReturnAddress"},
    {ParamLoad32, 194, "ParamLoad32", "ParamLoad32"},
    {ParamLoad64, 195, "ParamLoad64", "ParamLoad64"},
    {IremPow2, 196, "IremPow2", "IremPow2"},
    {LremPow2, 197, "LremPow2", "LremPow2"},
    {Unhand1, 198, "Unhand1", "Unhand1"},
    {IntBitsToFloat, 199, "IntBitsToFloat", "IntBitsToFloat"},
    {LongBitsToDouble, 200, "LongBitsToDouble", "LongBitsToDouble"},
    {Exp, 201, "Exp", "Exp"},
    {Log, 202, "Log", "Log"},
    {Tan, 203, "Tan", "Tan"},
    {Atan, 204, "Atan", "Atan"},
    {Atan2, 205, "Atan2", "Atan2"},
    {IdivPow2, 206, "IdivPow2", "IdivPow2"},
    {LdivPow2, 207, "LdivPow2", "LdivPow2"},
    {Icmp, 208, "Icmp", "Icmp"},
    {CpConst, 209, "CpConst", "CpConst"},
    {GetField32Alt, 210, "GetField32Alt", "GetField32Alt"},
    {PutField32Alt, 211, "PutField32Alt", "PutField32Alt"},
    {GetField64Alt, 212, "GetField64Alt", "GetField64Alt"},
    {PutField64Alt, 213, "PutField64Alt", "PutField64Alt"},
    {IaloadAlt, 214, "IaloadAlt", "IaloadAlt"},
    {LaloadAlt, 215, "LaloadAlt", "LaloadAlt"},
    {FaloadAlt, 216, "FaloadAlt", "FaloadAlt"},
    {DaloadAlt, 217, "DaloadAlt", "DaloadAlt"},
    {AaloadAlt, 218, "AaloadAlt", "AaloadAlt"},
    {BaloadAlt, 219, "BaloadAlt", "BaloadAlt"},
    {CaloadAlt, 220, "CaloadAlt", "CaloadAlt"},
    {SaloadAlt, 221, "SaloadAlt", "SaloadAlt"},
    {IastoreAlt, 222, "IastoreAlt", "IastoreAlt"},
    {LastoreAlt, 223, "LastoreAlt", "LastoreAlt"},
    {FastoreAlt, 224, "FastoreAlt", "FastoreAlt"},
    {DastoreAlt, 225, "DastoreAlt", "DastoreAlt"},
    {AastoreAlt, 226, "AastoreAlt", "AastoreAlt"},
    {BastoreAlt, 227, "BastoreAlt", "BastoreAlt"},
    {CastoreAlt, 228, "CastoreAlt", "CastoreAlt"},
    {SastoreAlt, 229, "SastoreAlt", "SastoreAlt"},
    {InstanceOfCall, 230, "InstanceOfCall", "InstanceOfCall"},
    {ANewArrayBig, 231, "ANewArrayBig", "ANewArrayBig"},
    {NewArrayBig, 232, "NewArrayBig", "NewArrayBig"},
    {MultiANewArrayBig, 233, "MultiANewArrayBig", "MultiANewArrayBig"},
    {ParamStore32, 234, "ParamStore32", "ParamStore32"},
    {ParamStore64, 235, "ParamStore64", "ParamStore64"},
    {CurrentFrame, 236, "CurrentFrame", "CurrentFrame"},
    {NativeCallOld, 237, "NativeCallOld", "NativeCallOld"},
    {NativeFrameReset, 238, "NativeFrameReset", "NativeFrameReset"},
    {ExceptionPending, 239, "ExceptionPending", "ExceptionPending"},
    {NativeResult32, 240, "NativeResult32", "NativeResult32"},
    {NativeResult64, 241, "NativeResult64", "NativeResult64"},
    {NativeResultFloat, 242, "NativeResultFloat", "NativeResultFloat"},
    {NativeResultDouble, 243, "NativeResultDouble", "NativeResultDouble"},
    {NativeCallJni, 244, "NativeCallJni", "NativeCallJni"},
    {FloatToIntBits, 245, "FloatToIntBits", "FloatToIntBits"},
    {DoubleToLongBits, 246, "DoubleToLongBits", "DoubleToLongBits"},
    {MarkerNullChecked, 247, "MarkerNullChecked", "MarkerNullChecked"},
    {MarkerClassInited, 248, "MarkerClassInited", "MarkerClassInited"},
    {MarkerBoundsChecked, 249, "MarkerBoundsChecked", "MarkerBoundsChecked"},
    {MarkerStoreChecked, 250, "MarkerStoreChecked", "MarkerStoreChecked"},
    {MarkerReserved, 251, "MarkerReserved", "MarkerReserved"},
    {PersistFloatEscape, 252, "PersistFloatEscape", "PersistFloatEscape"},
    {NewArrayLocalVarBig, 253, "NewArrayLocalVarBig", "NewArrayLocalVarBig"},
};

TEST(OperatorNumbers, EveryNameHasItsNumber) {
  std::set<unsigned> seen;
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.recordName);
    EXPECT_EQ(c.enumerator, c.number);
    EXPECT_STREQ(OperName(c.number, true), c.recordName);
    EXPECT_STREQ(OperName(c.number, false), c.nodeName);
    // A set, because a number with two meanings is listed twice: Pop and Fround both add 25 and
    // must count once.
    seen.insert(c.number);
  }
  // Together with the next check this rules out gaps. As many distinct numbers as there are
  // operators, with the largest one below that count, can only be 0 up to 253. An operator added
  // to the enumeration without a line in kNumbers fails here.
  EXPECT_EQ(seen.size(), kInternalOpcodeCount);
  EXPECT_EQ(*seen.rbegin(), kInternalOpcodeCount - 1);
  // A number past the end gives "?" and must not read beyond the name table. 0xFFFF is the largest
  // value a node's 16-bit op field can hold.
  EXPECT_STREQ(OperName(kInternalOpcodeCount, false), "?");
  EXPECT_STREQ(OperName(0xFFFF, true), "?");
}

// Keeps the families in one common order, so that code can go from one member or form to another
// by arithmetic on the number. Reordering a single family would break such steps without any
// compile error.
TEST(OperatorNumbers, FamiliesFollowTheirOrder) {
  // Element loads and stores run int, long, float, double, reference, byte,
  // char, short; their second forms keep the order at a fixed distance.
  const unsigned loads[] = {Iaload, Laload, Faload, Daload, Aaload, Baload, Caload, Saload};
  const unsigned stores[] = {Iastore, Lastore, Fastore, Dastore, Aastore, Bastore, Castore, Sastore};
  const unsigned loadAlts[] = {IaloadAlt, LaloadAlt, FaloadAlt, DaloadAlt,
                               AaloadAlt, BaloadAlt, CaloadAlt, SaloadAlt};
  const unsigned storeAlts[] = {IastoreAlt, LastoreAlt, FastoreAlt, DastoreAlt,
                                AastoreAlt, BastoreAlt, CastoreAlt, SastoreAlt};
  for (unsigned k = 0; k < 8; ++k) {
    EXPECT_EQ(loads[k], 7 + k);
    EXPECT_EQ(stores[k], 17 + k);
    // The distance is 207 for loads but 205 for stores, so the two cannot share one offset: Faload
    // 9 goes to FaloadAlt 216, and Aastore 21 to AastoreAlt 226.
    EXPECT_EQ(loadAlts[k], loads[k] + 207);
    EXPECT_EQ(storeAlts[k], stores[k] + 205);
  }
  const unsigned fields[] = {GetField32, PutField32, GetField64, PutField64};
  const unsigned fieldAlts[] = {GetField32Alt, PutField32Alt, GetField64Alt, PutField64Alt};
  // Field operators are 95 apart from their second forms: GetField64 is 117 and GetField64Alt 212.
  // Loads and stores alternate in both ranges, so one offset serves all four.
  for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(fieldAlts[k], fields[k] + 95);

  // Java opcodes iadd (96) .. ifle (158) map to operator = opcode - 62.
  struct JavaCase {
    unsigned javaOpcode;
    unsigned op;
  };
  // Samples from both ends and the middle of the range. The mapping is one subtraction, so iadd 96
  // gives 34, iinc 132 gives 70 and ifle 158 gives 96. An operator squeezed in between 34 and 96
  // would shift all the later ones away from their opcodes.
  const JavaCase java[] = {
      {96, Iadd},   {97, Ladd},   {98, Fadd},   {99, Dadd},    {100, Isub},  {104, Imul},
      {108, Idiv},  {109, Ldiv},  {112, Irem},  {113, Lrem},   {115, Drem},  {116, Ineg},
      {119, Dneg},  {120, Ishl},  {121, Lshl},  {122, Ishr},   {124, Iushr}, {125, Lushr},
      {126, Iand},  {127, Land},  {128, Ior},   {130, Ixor},   {131, Lxor},  {132, Iinc},
      {133, I2l},   {134, I2f},   {135, I2d},   {136, L2i},    {141, F2d},   {143, D2l},   {144, D2f},
      {145, I2b},   {146, I2c},   {147, I2s},   {148, Lcmp},   {149, Fcmpl}, {150, Fcmpg},
      {151, Dcmpl}, {152, Dcmpg}, {153, IfEq},  {154, IfNe},   {155, IfLt},  {156, IfGe},
      {157, IfGt},  {158, IfLe},
  };
  for (const JavaCase& c : java) EXPECT_EQ(c.op, c.javaOpcode - kJavaArithmeticOffset) << c.javaOpcode;
}

// Collects the operator numbers for which the predicate holds. Comparing the result with an
// expected set finds both a missing member and one too many, which a list of sampled rows would
// not. The parameter is a plain function pointer, so the lambdas passed in cannot capture
// anything; they read the global tables.
std::set<unsigned> OpsWhere(bool (*pred)(unsigned)) {
  std::set<unsigned> out;
  for (unsigned op = 0; op < kInternalOpcodeCount; ++op)
    if (pred(op)) out.insert(op);
  return out;
}

// Numbers with two meanings have one row in the table, so the flag holds for both. Setting it for
// NewArrayLocalVar, number 32, sets it for the record operator Dup2X2 as well. Field and element
// loads are not in the set; NullCheck and BoundsCheck, which are operators of their own, are.
TEST(OperatorAttributes, MayThrowFlag) {
  // OpFlags 0x02: the Coster's throw counter and the persisted position rule
  // depend on exactly this set.
  const std::set<unsigned> expected = {
      ClassInit, StringInitBufferLocal, NewArrayLocalVar, Swap, Idiv, Ldiv, SbAppendStringLocal,
      SbAppendCharLocal, InvokeVirtual, InvokeNonVirtual, InvokeStatic, SbAppendChar, New,
      NewArray, ANewArray, AThrow, CheckCast, MonitorEnter, MonitorExit, MultiANewArray,
      LinkError, Unresolved, BoundsCheck, StringInitBuffer, SbAppendString, SystemArraycopy,
      SystemCurrentTimeMillis, ArrayStoreCheck, NullCheckStackTop, NullCheck, ANewArrayBig,
      NewArrayBig, MultiANewArrayBig, NewArrayLocalVarBig};
  EXPECT_EQ(OpsWhere([](unsigned op) { return (OpFlags[op] & kOpMayThrow) != 0; }), expected);
  // Floating-point arithmetic never throws in Java; integer division does.
  for (unsigned op : {Fdiv, Ddiv, Frem, Drem, Irem, Lrem, IdivPow2, IremPow2})
    EXPECT_FALSE(OpFlags[op] & kOpMayThrow) << OperName(op, false);
}

// The mask and the may-throw flag of the previous test are separate facts, and neither follows
// from the other. MonitorEnter has the flag but mask 0, while PutStatic32 and Iastore have the
// full mask without the flag. Code that needs one of them must not derive it from the other.
TEST(OperatorAttributes, ExceptionMasks) {
  struct Case {
    unsigned op;
    uint32_t mask;
  };
  const Case cases[] = {
      {Idiv, kExcArithmetic},          {Ldiv, kExcArithmetic},
      {NullCheck, kExcNullPointer},    {StringInitBufferLocal, kExcNullPointer},
      {ArrayStoreCheck, kExcArrayStore}, {CheckCast, kExcClassCast},
      {BoundsCheck, kExcArrayIndex},   {New, kExcOutOfMemory},
      {NewArray, kExcOutOfMemory | kExcNegativeArraySize},
      {ANewArray, 0x8200},             {MultiANewArray, 0x8200},
      {MonitorExit, kExcIllegalMonitorState}, {MonitorEnter, 0},
      {StringInitBuffer, 0x20020},     {ClassInit, kExcLinkage},
      {InvokeVirtual, kExcAll},        {InvokeStatic, kExcAll},
      {PutStatic32, kExcAll},          {PutField64, kExcAll},
      {Iastore, kExcAll},              {AastoreAlt, kExcAll},
      {AThrow, kExcAll},               {LinkError, kExcAll},
      {Unresolved, kExcAll},           {SystemArraycopy, kExcAll},
      {GetField32, 0},                 {Iaload, 0},
      {Iadd, 0},                       {Fdiv, 0},
  };
  // The operator name is printed on failure, since the row number alone says little. The second
  // argument false selects the node meaning, which is the one these rows describe.
  for (const Case& c : cases) EXPECT_EQ(OpExceptionMask[c.op], c.mask) << OperName(c.op, false);
}

TEST(OperatorAttributes, ResultTypes) {
  // The arithmetic block follows Java's int, long, float, double rotation up
  // to the negations, then int/long pairs for shifts and bitwise operators.
  const uint8_t rotation[] = {kTypeInt, kTypeLong, kTypeFloat, kTypeDouble};
  // The 24 operators from Iadd 34 to Dneg 57 are six operations in four types each, so the
  // remainder by 4 gives the type: Fmul is 44, 44 - 34 = 10, and 10 % 4 = 2 is float.
  for (unsigned op = Iadd; op <= Dneg; ++op) EXPECT_EQ(OpNodeType[op], rotation[(op - Iadd) % 4]) << op;
  // From Ishl 58 to Lxor 69 there are only int and long forms, in turn. Lushr is 63, an odd
  // distance of 5, and so long. The type is that of the result: a long shift is long although its
  // shift count is an int in Java.
  for (unsigned op = Ishl; op <= Lxor; ++op)
    EXPECT_EQ(OpNodeType[op], (op - Ishl) % 2 ? kTypeLong : kTypeInt) << op;

  struct Case {
    unsigned op;
    uint8_t type;
  };
  // Two different values stand for "no result": Goto, IfEq, End and the checks have type 0, while
  // Label, Entry, TryBegin and CatchEntry have kTypeBitNoValue. A test for one of them does not
  // cover the other. Comparisons yield int whatever they compare, as Lcmp and Dcmpg show. For
  // numbers with two meanings the row describes the node: 25 is float for Fround, although it is
  // also Pop.
  const Case cases[] = {
      {Lconst32, kTypeIntConst}, {Lconst64, kTypeLongConst}, {Fconst32, kTypeFloatConst},
      {Fconst64, kTypeDoubleConst}, {I2l, kTypeLong},       {I2f, kTypeFloat},
      {L2d, kTypeDouble},        {D2i, kTypeInt},           {Lcmp, kTypeInt},
      {Dcmpg, kTypeInt},         {Icmp, kTypeInt},          {Sin, kTypeDouble},
      {Pow, kTypeDouble},        {Atan2, kTypeDouble},      {Fround, kTypeFloat},
      {Dround, kTypeDouble},     {IntBitsToFloat, kTypeFloat}, {FloatToIntBits, kTypeInt},
      {DoubleToLongBits, kTypeLong}, {SystemCurrentTimeMillis, kTypeLong},
      {Label, kTypeBitNoValue},  {Entry, kTypeBitNoValue},  {TryBegin, kTypeBitNoValue},
      {CatchEntry, kTypeBitNoValue}, {Goto, 0},             {IfEq, 0},
      {End, 0},                  {NullCheck, 0},            {InvokeVirtual, 0},
      {Return64, kTypeLong},     {ReturnFloat, kTypeFloat}, {ReturnDouble, kTypeDouble},
  };
  for (const Case& c : cases) EXPECT_EQ(OpNodeType[c.op], c.type) << OperName(c.op, false);

  // The persisted form always writes the type byte of these.
  EXPECT_EQ(OpsWhere([](unsigned op) { return OpNodeType[op] == kTypeVaries; }),
            (std::set<unsigned>{SelectEq, SelectNe, SelectLt, SelectGe, SelectGt, SelectLe,
                                NativeCallOld, NativeCallJni}));
  // Persisted-stream marker codes stand for Lconst32 values.
  for (unsigned op = MarkerNullChecked; op <= MarkerReserved; ++op) {
    // Compared with the row of Lconst32 instead of with literals, so that a change to the
    // constant's row has to be made for the five marker codes 247 to 251 too.
    EXPECT_EQ(OpNodeType[op], OpNodeType[Lconst32]);
    EXPECT_EQ(OpFlags[op], OpFlags[Lconst32]);
  }
}

// The arity is not the number of values the Java instruction pops. New pops nothing and has 3, and
// MonitorEnter pops one and has 5, so code that walks operands must take the count from the table
// and not from the bytecode.
TEST(OperatorAttributes, ArityAndOperandPlaces) {
  EXPECT_EQ(OpsWhere([](unsigned op) { return OpArity[op] == kArityVariable; }),
            (std::set<unsigned>{Swap, InvokeVirtual, InvokeNonVirtual, InvokeStatic,
                                MultiANewArray, MultiANewArrayBig}));
  // First forms keep operands in the cell list, second forms in the slots.
  for (unsigned k = 0; k < 8; ++k) {
    // The first form of an element access counts two more than the second: 5 against 3 for loads
    // and 6 against 4 for most stores.
    EXPECT_EQ(OpArity[Iaload + k], 5);
    EXPECT_EQ(OpArity[IaloadAlt + k], 3);
    // Reference stores have one operand more than the other stores in both forms, 5 here and 7 in
    // the first form. Treating AastoreAlt like its neighbours would miss its last operand.
    EXPECT_EQ(OpArity[IastoreAlt + k], IastoreAlt + k == AastoreAlt ? 5 : 4);
    EXPECT_EQ(OpArity[Iastore + k], Iastore + k == Aastore ? 7 : 6);
  }
  struct Case {
    unsigned op;
    uint8_t arity;
  };
  // Field accesses differ by one between the forms, not by two as element accesses do: GetField32
  // has 3 and GetField32Alt 2, PutField32 has 4 and PutField32Alt 3.
  const Case cases[] = {{Lconst32, 0}, {Ineg, 1}, {Iadd, 2},        {SelectEq, 3},
                        {GetField32, 3}, {PutField32, 4}, {GetField32Alt, 2}, {PutField32Alt, 3},
                        {MonitorEnter, 5}, {ANewArray, 5}, {New, 3}, {Return32, 1},
                        {ReturnVoid, 0}, {TableSwitch, 1}, {Goto, 0}, {IfLt, 1}};
  for (const Case& c : cases) EXPECT_EQ(OpArity[c.op], c.arity) << OperName(c.op, false);
  // Null-check folding looks at exactly these layouts.
  EXPECT_EQ(OpsWhere([](unsigned op) { return OpDerefOperand[op] == kDerefRefThenCheck; }),
            (std::set<unsigned>{ArrayLength, Unhand0, MethodTable, Unhand1, GetField32Alt,
                                PutField32Alt, GetField64Alt, PutField64Alt}));
  // First forms have other values here than kDerefRefThenCheck, which is why GetField32 is absent
  // from the set above while GetField32Alt is in it. Loads and stores differ as well, and so do
  // fields and elements.
  EXPECT_EQ(OpDerefOperand[GetField32], 0x05);
  EXPECT_EQ(OpDerefOperand[PutField32], 0x0A);
  EXPECT_EQ(OpDerefOperand[Iaload], 0x11);
  EXPECT_EQ(OpDerefOperand[Iastore], 0x22);
}

TEST(OperatorAttributes, CostsEstimatesAndIdentifiers) {
  // Constants, loads of locals and parameters, labels and the marker codes cost nothing. The
  // markers have to agree with Lconst32 here too, because they stand for its values.
  for (unsigned op : {Lconst32, Fconst32, CpConst, Lload32, Lload64, ParamLoad32, ParamLoad64,
                      Label, MarkerNullChecked, MarkerReserved})
    EXPECT_EQ(OpCost[op], 0) << OperName(op, false);
  // Calls, returns, switches and the method entry share the highest cost. The loop below confirms
  // that no operator goes above 3, so code may rely on that as the upper limit of one entry.
  for (unsigned op : {InvokeVirtual, InvokeNonVirtual, InvokeStatic, Return32, Return64,
                      ReturnVoid, ReturnFloat, ReturnDouble, TableSwitch, LookupSwitch, Entry})
    EXPECT_EQ(OpCost[op], 3) << OperName(op, false);
  for (unsigned op = 0; op < kInternalOpcodeCount; ++op) EXPECT_LE(OpCost[op], 3) << op;

  // Pass2 sizes blocks by these.
  for (unsigned op = GetField32; op <= PutField64; ++op) EXPECT_EQ(OpNodeEstimate[op], 5);
  // Walks both families by position, which works because loads and stores keep the same order of
  // element types. Position 4 is the reference type.
  for (unsigned k = 0; k < 8; ++k) {
    EXPECT_EQ(OpNodeEstimate[Iaload + k], 8);
    // A reference store is estimated at 14 nodes against 8 for the others, and the loop below
    // shows that 14 is the largest estimate of all. Java checks the type of the stored object at
    // run time, which other element stores do not need.
    EXPECT_EQ(OpNodeEstimate[Iastore + k], Iastore + k == Aastore ? 14 : 8);
  }
  for (unsigned op = 0; op < kInternalOpcodeCount; ++op) EXPECT_LE(OpNodeEstimate[op], 14) << op;

  struct Case {
    unsigned op;
    uint8_t ident;
  };
  // The first hex digit is the same for both forms of an access: 5 for field loads, 6 for field
  // stores, 7 for element loads and 8 for element stores. The second digit can differ between the
  // forms, as 0x63 for PutField32 and 0x62 for PutField64Alt show. New and MonitorExit have a
  // first digit of 0 but are not zero as a whole, so "has no memory class" must be tested on that
  // digit and not on the byte.
  const Case cases[] = {{Lload32, 0x10},      {Lstore64, 0x21},      {GetStatic32, 0x30},
                        {PutStatic64, 0x42},  {GetField64, 0x52},    {PutField32, 0x63},
                        {GetField32Alt, 0x50}, {PutField64Alt, 0x62}, {Saload, 0x73},
                        {DaloadAlt, 0x72},    {Castore, 0x83},       {SastoreAlt, 0x83},
                        {InvokeStatic, 0x93}, {SelectGt, 0xA2},      {New, 0x02},
                        {MonitorExit, 0x03},  {Iadd, 0}};
  for (const Case& c : cases) EXPECT_EQ(OpIdentifierType[c.op], c.ident) << OperName(c.op, false);
  // The two accessors split the byte into its hex digits. The selects carry 0xA2, which gives
  // class 10 and user slot 2.
  EXPECT_EQ(IdentifierMemClass(OpIdentifierType[SelectEq]), 10);
  EXPECT_EQ(IdentifierUserSlot(OpIdentifierType[SelectEq]), 2);

  // The exactly-rounded flag spares an Fround/Dround over these results.
  for (unsigned op : {Fneg, Dneg, I2d, F2d, Fabs, Dabs, IntBitsToFloat, LongBitsToDouble, Faload,
                      Daload, Fround, Dround})
    EXPECT_TRUE(OpFlags[op] & kOpExactlyRounded) << OperName(op, false);
  // Arithmetic and narrowing conversions must stay without the flag, or a needed rounding step
  // would be dropped. I2f is here while I2d is above: a double holds any 32-bit int exactly, but a
  // float has 24 significant bits and cannot hold 16777217. Negation and absolute value only touch
  // the sign and so add no rounding.
  for (unsigned op : {Fadd, Dmul, Ddiv, I2f, L2f, D2f, Sqrt}) EXPECT_FALSE(OpFlags[op] & kOpExactlyRounded);
}

// The tables are indexed directly by operator number, so a reserved number needs a row like any
// other; leaving one out would shift the rows behind it. The three rows differ, and 159 even has
// an operand and an int result, so "reserved" does not mean an empty row.
TEST(OperatorAttributes, ReservedRowsExist) {
  EXPECT_EQ(OpNodeType[Reserved4], kTypeBitNoValue);
  EXPECT_EQ(OpNodeEstimate[Reserved4], 1);
  EXPECT_EQ(OpArity[Reserved159], 1);
  EXPECT_EQ(OpNodeType[Reserved159], kTypeInt);
  EXPECT_EQ(OpNodeEstimate[Reserved163], 0);
  EXPECT_EQ(OpNodeType[Reserved163], 0);
}

// Inverting negates the condition, so a < b becomes a >= b. Mirroring keeps the condition and
// exchanges the operands, so a < b becomes b > a. Mixing the two up gives wrong results only for
// some inputs, so both are checked for each relation.
TEST(OperatorRelations, InversesAndMirrors) {
  const unsigned branches[] = {IfEq, IfNe, IfLt, IfGe, IfGt, IfLe};
  const unsigned selects[] = {SelectEq, SelectNe, SelectLt, SelectGe, SelectGt, SelectLe};
  // The numbers are positions in the two arrays above, which list the relations in the same order.
  // Position 2 is "less than": inverse[2] is 3, "greater or equal", and mirror[2] is 4, "greater
  // than".
  const unsigned inverse[] = {1, 0, 3, 2, 5, 4};  // eq<->ne, lt<->ge, gt<->le
  const unsigned mirror[] = {0, 1, 4, 5, 2, 3};   // eq, ne kept; lt<->gt, ge<->le
  for (unsigned k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(InvertBranchTable[branches[k]], branches[inverse[k]]);
    EXPECT_EQ(InvertSelectTable[selects[k]], selects[inverse[k]]);
    // Going from a branch to a select also inverts the condition: IfLt gives SelectGe and not
    // SelectLt. Code that wants the same condition has to pass the result through
    // InvertSelectTable once more.
    EXPECT_EQ(BranchToSelectTable[branches[k]], selects[inverse[k]]);
    EXPECT_EQ(SwapBranchTable[branches[k]], branches[mirror[k]]);
    EXPECT_EQ(SwapSelectTable[selects[k]], selects[mirror[k]]);
    // Applying a table twice must lead back to the start, for inversion as well as for mirroring.
    // Together with the checks above this catches a pair that was changed on one side only.
    EXPECT_EQ(InvertBranchTable[InvertBranchTable[branches[k]]], branches[k]);
    EXPECT_EQ(InvertSelectTable[InvertSelectTable[selects[k]]], selects[k]);
    EXPECT_EQ(SwapBranchTable[SwapBranchTable[branches[k]]], branches[k]);
    EXPECT_EQ(SwapSelectTable[SwapSelectTable[selects[k]]], selects[k]);
  }
  // Nothing outside the six entries.
  for (unsigned op = 0; op < kInternalOpcodeCount; ++op) {
    // Depends on the six branches, 91 to 96, and the six selects, 151 to 156, each being an
    // unbroken range.
    bool branch = op >= IfEq && op <= IfLe;
    bool select = op >= SelectEq && op <= SelectLe;
    if (!branch) {
      // An operator without a counterpart gives 0, which is also the number of Nop. A caller that
      // looks up anything but a branch gets a valid operator number back and no error, so it has
      // to test the operator first. A branch is no select either, so the select tables hold 0 at
      // its number.
      EXPECT_EQ(InvertBranchTable[op], 0) << op;
      EXPECT_EQ(BranchToSelectTable[op], 0) << op;
      EXPECT_EQ(SwapBranchTable[op], 0) << op;
    }
    if (!select) {
      EXPECT_EQ(InvertSelectTable[op], 0) << op;
      EXPECT_EQ(SwapSelectTable[op], 0) << op;
    }
  }
}

// Works on the global tables shared by all tests in the program. The first two checks need them
// filled at program start, before any call to InitOperTables.
TEST(InitOperTables, RestoresEveryTableAndIsIdempotent) {
  // The tables hold their values before initialisation runs.
  EXPECT_EQ(OpCost[InvokeVirtual], 3);
  EXPECT_EQ(OpExceptionMask[Idiv], kExcArithmetic);

  // These are copies and not references, since they must keep the values while the originals are
  // overwritten further down.
  const OperByteTable cost = OpCost, flags = OpFlags, arity = OpArity, varity = OpValueArity,
                      deref = OpDerefOperand, estimate = OpNodeEstimate, type = OpNodeType,
                      ident = OpIdentifierType;
  const OperWordTable mask = OpExceptionMask;
  InitOperTables();
  // The second call shows that initialising twice changes nothing, for example by adding to
  // entries instead of storing them. Two tables are enough here, because all nine are compared
  // after the fill.
  InitOperTables();
  EXPECT_EQ(OpCost, cost);
  EXPECT_EQ(OpExceptionMask, mask);

  // Every table gets every entry stored again.
  OpCost.fill(0x5A);
  OpFlags.fill(0x5A);
  OpArity.fill(0x5A);
  OpValueArity.fill(0x5A);
  OpDerefOperand.fill(0x5A);
  // The exception masks are 32-bit words, so the pattern is repeated over all four bytes.
  OpExceptionMask.fill(0x5A5A5A5A);
  OpNodeEstimate.fill(0x5A);
  OpNodeType.fill(0x5A);
  OpIdentifierType.fill(0x5A);
  // Besides being what is tested, this call repairs the tables. Without it, tests that run later
  // in the same process would read the pattern.
  InitOperTables();
  EXPECT_EQ(OpCost, cost);
  EXPECT_EQ(OpFlags, flags);
  EXPECT_EQ(OpArity, arity);
  EXPECT_EQ(OpValueArity, varity);
  EXPECT_EQ(OpDerefOperand, deref);
  EXPECT_EQ(OpExceptionMask, mask);
  EXPECT_EQ(OpNodeEstimate, estimate);
  EXPECT_EQ(OpNodeType, type);
  EXPECT_EQ(OpIdentifierType, ident);
  // Ties the table to its source: the entry at number n must come from row n of kOperRows. The
  // comparisons with the saved copies cannot show this, because a table shifted by one row would
  // have been saved shifted as well.
  for (unsigned op = 0; op < kInternalOpcodeCount; ++op) EXPECT_EQ(OpCost[op], kOperRows[op].cost);
}

}  // namespace
