#pragma once

// The facts the interpreter, the verifier, the JIT and the tools share about each of the 256
// opcode bytes, in one table:
//   X(byte, mnemonic, operand count, can throw, stack effect, operand 1, operand 2,
//     runtime name, argument multiplier, lowering)
//   U(byte, can throw)  -- a byte that is not an instruction (operand count -1, stack effect 0)
// Every row has a verifier rule and an interpreter handler; the lowering says what the JIT's
// translator does with it: Jit, it lowers the row; Split, the verifier hands the row on as other
// instructions (a nop, or findpropstrict and getproperty for getlex); Interp, no lowering (a
// method with it is not compiled: callmethod, which the verifier refuses).
// The stack effect is the fixed part only. Instructions whose multiname operand may have
// run-time parts ("runtime name" 1) pop those too, and instructions with an argument count pop
// that count times the multiplier (newobject pops name/value pairs).

#include <array>
#include <cstdint>
#include <string_view>

// clang-format off
// clang-format off
#define ZVM_OPCODE_TABLE(X, U) \
    U(0x00, 0) \
    X(0x01, bkpt,            0, 0,  0, None,       None,   0, 0, Split) \
    X(0x02, nop,             0, 0,  0, None,       None,   0, 0, Jit) \
    X(0x03, throw,           0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x04, getsuper,        1, 1,  0, Multiname,  None,   1, 0, Jit) \
    X(0x05, setsuper,        1, 1, -2, Multiname,  None,   1, 0, Jit) \
    X(0x06, dxns,            1, 1,  0, String,     None,   0, 0, Jit) \
    X(0x07, dxnslate,        0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x08, kill,            1, 0,  0, Local,      None,   0, 0, Jit) \
    X(0x09, label,           0, 0,  0, None,       None,   0, 0, Jit) \
    U(0x0A, 0) \
    U(0x0B, 0) \
    X(0x0C, ifnlt,           1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x0D, ifnle,           1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x0E, ifngt,           1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x0F, ifnge,           1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x10, jump,            1, 0,  0, Offset,     None,   0, 0, Jit) \
    X(0x11, iftrue,          1, 0, -1, Offset,     None,   0, 0, Jit) \
    X(0x12, iffalse,         1, 0, -1, Offset,     None,   0, 0, Jit) \
    X(0x13, ifeq,            1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x14, ifne,            1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x15, iflt,            1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x16, ifle,            1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x17, ifgt,            1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x18, ifge,            1, 1, -2, Offset,     None,   0, 0, Jit) \
    X(0x19, ifstricteq,      1, 0, -2, Offset,     None,   0, 0, Jit) \
    X(0x1A, ifstrictne,      1, 0, -2, Offset,     None,   0, 0, Jit) \
    X(0x1B, lookupswitch,    2, 0, -1, Switch,     None,   0, 0, Jit) \
    X(0x1C, pushwith,        0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x1D, popscope,        0, 0,  0, None,       None,   0, 0, Jit) \
    X(0x1E, nextname,        0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x1F, hasnext,         0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x20, pushnull,        0, 0,  1, None,       None,   0, 0, Jit) \
    X(0x21, pushundefined,   0, 0,  1, None,       None,   0, 0, Jit) \
    U(0x22, 0) \
    X(0x23, nextvalue,       0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x24, pushbyte,        1, 0,  1, S8,         None,   0, 0, Jit) \
    X(0x25, pushshort,       1, 0,  1, U30,        None,   0, 0, Jit) \
    X(0x26, pushtrue,        0, 0,  1, None,       None,   0, 0, Jit) \
    X(0x27, pushfalse,       0, 0,  1, None,       None,   0, 0, Jit) \
    X(0x28, pushnan,         0, 0,  1, None,       None,   0, 0, Jit) \
    X(0x29, pop,             0, 0, -1, None,       None,   0, 0, Jit) \
    X(0x2A, dup,             0, 0,  1, None,       None,   0, 0, Jit) \
    X(0x2B, swap,            0, 0,  0, None,       None,   0, 0, Jit) \
    X(0x2C, pushstring,      1, 0,  1, String,     None,   0, 0, Jit) \
    X(0x2D, pushint,         1, 0,  1, Int,        None,   0, 0, Jit) \
    X(0x2E, pushuint,        1, 0,  1, UInt,       None,   0, 0, Jit) \
    X(0x2F, pushdouble,      1, 0,  1, Double,     None,   0, 0, Jit) \
    X(0x30, pushscope,       0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x31, pushnamespace,   1, 0,  1, Namespace,  None,   0, 0, Jit) \
    X(0x32, hasnext2,        2, 1,  1, Local,      Local,  0, 0, Jit) \
    U(0x33, 1) \
    U(0x34, 1) \
    X(0x35, li8,             0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x36, li16,            0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x37, li32,            0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x38, lf32,            0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x39, lf64,            0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x3A, si8,             0, 1, -2, None,       None,   0, 0, Jit) \
    X(0x3B, si16,            0, 1, -2, None,       None,   0, 0, Jit) \
    X(0x3C, si32,            0, 1, -2, None,       None,   0, 0, Jit) \
    X(0x3D, sf32,            0, 1, -2, None,       None,   0, 0, Jit) \
    X(0x3E, sf64,            0, 1, -2, None,       None,   0, 0, Jit) \
    U(0x3F, 0) \
    X(0x40, newfunction,     1, 1,  1, Method,     None,   0, 0, Jit) \
    X(0x41, call,            1, 1, -1, Count,      None,   0, 1, Jit) \
    X(0x42, construct,       1, 1,  0, Count,      None,   0, 1, Jit) \
    X(0x43, callmethod,      2, 1,  0, U30,        Count,  0, 1, Interp) \
    X(0x44, callstatic,      2, 1,  0, Method,     Count,  0, 1, Jit) \
    X(0x45, callsuper,       2, 1,  0, Multiname,  Count,  1, 1, Jit) \
    X(0x46, callproperty,    2, 1,  0, Multiname,  Count,  1, 1, Jit) \
    X(0x47, returnvoid,      0, 0,  0, None,       None,   0, 0, Jit) \
    X(0x48, returnvalue,     0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x49, constructsuper,  1, 1, -1, Count,      None,   0, 1, Jit) \
    X(0x4A, constructprop,   2, 1,  0, Multiname,  Count,  1, 1, Jit) \
    U(0x4B, 1) \
    X(0x4C, callproplex,     2, 1,  0, Multiname,  Count,  1, 1, Jit) \
    U(0x4D, 1) \
    X(0x4E, callsupervoid,   2, 1, -1, Multiname,  Count,  1, 1, Jit) \
    X(0x4F, callpropvoid,    2, 1, -1, Multiname,  Count,  1, 1, Jit) \
    X(0x50, sxi1,            0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x51, sxi8,            0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x52, sxi16,           0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x53, applytype,       1, 1,  0, Count,      None,   0, 1, Jit) \
    U(0x54, 0) \
    X(0x55, newobject,       1, 1,  1, Count,      None,   0, 2, Jit) \
    X(0x56, newarray,        1, 1,  1, Count,      None,   0, 1, Jit) \
    X(0x57, newactivation,   0, 1,  1, None,       None,   0, 0, Jit) \
    X(0x58, newclass,        1, 1,  0, Class,      None,   0, 0, Jit) \
    X(0x59, getdescendants,  1, 1,  0, Multiname,  None,   1, 0, Jit) \
    X(0x5A, newcatch,        1, 1,  1, Handler,    None,   0, 0, Jit) \
    U(0x5B, 1) \
    U(0x5C, 1) \
    X(0x5D, findpropstrict,  1, 1,  1, Multiname,  None,   1, 0, Jit) \
    X(0x5E, findproperty,    1, 1,  1, Multiname,  None,   1, 0, Jit) \
    X(0x5F, finddef,         1, 1,  1, Multiname,  None,   0, 0, Jit) \
    X(0x60, getlex,          1, 1,  1, Multiname,  None,   0, 0, Split) \
    X(0x61, setproperty,     1, 1, -2, Multiname,  None,   1, 0, Jit) \
    X(0x62, getlocal,        1, 0,  1, Local,      None,   0, 0, Jit) \
    X(0x63, setlocal,        1, 0, -1, Local,      None,   0, 0, Jit) \
    X(0x64, getglobalscope,  0, 0,  1, None,       None,   0, 0, Jit) \
    X(0x65, getscopeobject,  1, 0,  1, U8,         None,   0, 0, Jit) \
    X(0x66, getproperty,     1, 1,  0, Multiname,  None,   1, 0, Jit) \
    X(0x67, getouterscope,   1, 0,  1, U30,        None,   0, 0, Jit) \
    X(0x68, initproperty,    1, 1, -2, Multiname,  None,   1, 0, Jit) \
    U(0x69, 0) \
    X(0x6A, deleteproperty,  1, 1,  0, Multiname,  None,   1, 0, Jit) \
    U(0x6B, 0) \
    X(0x6C, getslot,         1, 1,  0, Slot,       None,   0, 0, Jit) \
    X(0x6D, setslot,         1, 1, -2, Slot,       None,   0, 0, Jit) \
    X(0x6E, getglobalslot,   1, 0,  1, Slot,       None,   0, 0, Jit) \
    X(0x6F, setglobalslot,   1, 1, -1, Slot,       None,   0, 0, Jit) \
    X(0x70, convert_s,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x71, esc_xelem,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x72, esc_xattr,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x73, convert_i,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x74, convert_u,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x75, convert_d,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x76, convert_b,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x77, convert_o,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x78, checkfilter,     0, 1,  0, None,       None,   0, 0, Jit) \
    U(0x79, 0) \
    U(0x7A, 0) \
    U(0x7B, 0) \
    U(0x7C, 0) \
    U(0x7D, 0) \
    U(0x7E, 0) \
    U(0x7F, 0) \
    X(0x80, coerce,          1, 1,  0, Multiname,  None,   0, 0, Jit) \
    X(0x81, coerce_b,        0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x82, coerce_a,        0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x83, coerce_i,        0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x84, coerce_d,        0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x85, coerce_s,        0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x86, astype,          1, 1,  0, Multiname,  None,   0, 0, Jit) \
    X(0x87, astypelate,      0, 1, -1, None,       None,   0, 0, Jit) \
    X(0x88, coerce_u,        0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x89, coerce_o,        0, 1,  0, None,       None,   0, 0, Jit) \
    U(0x8A, 0) \
    U(0x8B, 0) \
    U(0x8C, 0) \
    U(0x8D, 0) \
    U(0x8E, 0) \
    U(0x8F, 0) \
    X(0x90, negate,          0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x91, increment,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x92, inclocal,        1, 1,  0, Local,      None,   0, 0, Jit) \
    X(0x93, decrement,       0, 1,  0, None,       None,   0, 0, Jit) \
    X(0x94, declocal,        1, 1,  0, Local,      None,   0, 0, Jit) \
    X(0x95, typeof,          0, 0,  0, None,       None,   0, 0, Jit) \
    X(0x96, not,             0, 0,  0, None,       None,   0, 0, Jit) \
    X(0x97, bitnot,          0, 1,  0, None,       None,   0, 0, Jit) \
    U(0x98, 0) \
    U(0x99, 0) \
    U(0x9A, 0) \
    U(0x9B, 0) \
    U(0x9C, 0) \
    U(0x9D, 0) \
    U(0x9E, 0) \
    U(0x9F, 0) \
    X(0xA0, add,             0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA1, subtract,        0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA2, multiply,        0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA3, divide,          0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA4, modulo,          0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA5, lshift,          0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA6, rshift,          0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA7, urshift,         0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA8, bitand,          0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xA9, bitor,           0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xAA, bitxor,          0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xAB, equals,          0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xAC, strictequals,    0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xAD, lessthan,        0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xAE, lessequals,      0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xAF, greaterthan,     0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xB0, greaterequals,   0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xB1, instanceof,      0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xB2, istype,          1, 1,  0, Multiname,  None,   0, 0, Jit) \
    X(0xB3, istypelate,      0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xB4, in,              0, 1, -1, None,       None,   0, 0, Jit) \
    U(0xB5, 0) \
    U(0xB6, 0) \
    U(0xB7, 0) \
    U(0xB8, 0) \
    U(0xB9, 0) \
    U(0xBA, 0) \
    U(0xBB, 0) \
    U(0xBC, 0) \
    U(0xBD, 0) \
    U(0xBE, 0) \
    U(0xBF, 0) \
    X(0xC0, increment_i,     0, 1,  0, None,       None,   0, 0, Jit) \
    X(0xC1, decrement_i,     0, 1,  0, None,       None,   0, 0, Jit) \
    X(0xC2, inclocal_i,      1, 1,  0, Local,      None,   0, 0, Jit) \
    X(0xC3, declocal_i,      1, 1,  0, Local,      None,   0, 0, Jit) \
    X(0xC4, negate_i,        0, 1,  0, None,       None,   0, 0, Jit) \
    X(0xC5, add_i,           0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xC6, subtract_i,      0, 1, -1, None,       None,   0, 0, Jit) \
    X(0xC7, multiply_i,      0, 1, -1, None,       None,   0, 0, Jit) \
    U(0xC8, 0) \
    U(0xC9, 0) \
    U(0xCA, 0) \
    U(0xCB, 0) \
    U(0xCC, 0) \
    U(0xCD, 0) \
    U(0xCE, 0) \
    U(0xCF, 0) \
    X(0xD0, getlocal_0,      0, 0,  1, None,       None,   0, 0, Jit) \
    X(0xD1, getlocal_1,      0, 0,  1, None,       None,   0, 0, Jit) \
    X(0xD2, getlocal_2,      0, 0,  1, None,       None,   0, 0, Jit) \
    X(0xD3, getlocal_3,      0, 0,  1, None,       None,   0, 0, Jit) \
    X(0xD4, setlocal_0,      0, 0, -1, None,       None,   0, 0, Jit) \
    X(0xD5, setlocal_1,      0, 0, -1, None,       None,   0, 0, Jit) \
    X(0xD6, setlocal_2,      0, 0, -1, None,       None,   0, 0, Jit) \
    X(0xD7, setlocal_3,      0, 0, -1, None,       None,   0, 0, Jit) \
    U(0xD8, 0) \
    U(0xD9, 0) \
    U(0xDA, 0) \
    U(0xDB, 0) \
    U(0xDC, 0) \
    U(0xDD, 0) \
    U(0xDE, 0) \
    U(0xDF, 0) \
    U(0xE0, 0) \
    U(0xE1, 0) \
    U(0xE2, 0) \
    U(0xE3, 0) \
    U(0xE4, 0) \
    U(0xE5, 0) \
    U(0xE6, 0) \
    U(0xE7, 0) \
    U(0xE8, 0) \
    U(0xE9, 0) \
    U(0xEA, 0) \
    U(0xEB, 0) \
    U(0xEC, 0) \
    U(0xED, 0) \
    U(0xEE, 0) \
    X(0xEF, debug,           4, 1,  0, Debug,      None,   0, 0, Jit) \
    X(0xF0, debugline,       1, 1,  0, U30,        None,   0, 0, Jit) \
    X(0xF1, debugfile,       1, 1,  0, String,     None,   0, 0, Jit) \
    X(0xF2, bkptline,        1, 0,  0, U30,        None,   0, 0, Split) \
    X(0xF3, timestamp,       0, 0,  0, None,       None,   0, 0, Split) \
    U(0xF4, 1) \
    U(0xF5, 1) \
    U(0xF6, 0) \
    U(0xF7, 0) \
    U(0xF8, 0) \
    U(0xF9, 0) \
    U(0xFA, 0) \
    U(0xFB, 0) \
    U(0xFC, 0) \
    U(0xFD, 0) \
    U(0xFE, 0) \
    U(0xFF, 0) \
// clang-format on

// clang-format on

// How an operand is encoded and what it refers to.
enum OperandKind : uint8_t {
    kOperandNone,
    kOperandMultiname,  // u30 index into the multiname pool
    kOperandString,     // u30 index into the string pool
    kOperandInt,        // u30 index into the integer pool
    kOperandUInt,       // u30 index into the unsigned integer pool
    kOperandDouble,     // u30 index into the double pool
    kOperandNamespace,  // u30 index into the namespace pool
    kOperandMethod,     // u30 method index
    kOperandClass,      // u30 class index
    kOperandHandler,    // u30 index into the body's exception table
    kOperandLocal,      // u30 register
    kOperandCount,      // u30 argument, pair or element count
    kOperandSlot,       // u30 slot id
    kOperandU30,        // u30 plain number (dispatch id, scope index, line, short value)
    kOperandU8,         // one byte (scope stack index)
    kOperandS8,         // one signed byte (pushbyte)
    kOperandOffset,     // s24 branch offset from the end of the instruction
    kOperandSwitch,     // lookupswitch: s24 default, u30 case count n, n+1 x s24
    kOperandDebug,      // debug: u8 kind, u30 string, u8 register, u30 extra
};

// clang-format off
// The forms the verifier hands its writers that no instruction has, on bytes that are not
// instructions: a load fused with the sign extension after it, the scope search that ends at the
// global scope, and the reads of a rest array left uncreated (its length, an element by name).
#define ZVM_WRITER_FORM_TABLE(W) \
    W(0x33, li8_sxi8) \
    W(0x34, li16_sxi16) \
    W(0x5B, findpropstrict_global) \
    W(0x5C, findproperty_global) \
    W(0xF4, rest_length) \
    W(0xF5, rest_element)
// clang-format on

// clang-format off
enum Opcode : uint8_t {
#define ZVM_OPCODE_ENUM(code, name, ...) kOp_##name = code,
#define ZVM_OPCODE_SKIP(code, thr)
    ZVM_OPCODE_TABLE(ZVM_OPCODE_ENUM, ZVM_OPCODE_SKIP)
    ZVM_WRITER_FORM_TABLE(ZVM_OPCODE_ENUM)
#undef ZVM_OPCODE_ENUM
#undef ZVM_OPCODE_SKIP
};
// clang-format on

enum OpcodeLowering : uint8_t { kLoweringJit, kLoweringSplit, kLoweringInterp };

struct OpcodeInfo {
    const char* mnemonic;  // null for a byte that is not an instruction
    int8_t operandCount;   // -1: not an instruction
    uint8_t canThrow;
    int8_t stackEffect;
    OperandKind operands[2];
    uint8_t runtimeName;    // the multiname operand's run-time parts are popped
    uint8_t argMultiplier;  // the last operand, times this, is popped
    OpcodeLowering lowering;
};

extern const OpcodeInfo kOpcodeInfo[256];

inline bool isInstruction(uint8_t opcode) { return kOpcodeInfo[opcode].operandCount >= 0; }

// The opcode of a mnemonic, -1 when there is none.
int opcodeForMnemonic(std::string_view mnemonic);

// Values the instruction pops beyond its fixed stack effect: `count` is its argument count (the
// last u30 operand) and `nameParts` the run-time parts of its multiname operand (0 to 2).
uint32_t variablePops(uint8_t opcode, uint32_t count, uint32_t nameParts);

// clang-format off
// How a translator that lowers the bytes marked in `lowered` matches the rows: the first byte
// whose row is marked Jit, or which is a writer form, and is not lowered, or that is lowered while
// its row is marked otherwise (or it is no instruction); -1 when every byte matches.
constexpr int firstLoweringMismatch(const std::array<bool, 256>& lowered) {
    std::array<bool, 256> wanted{};
#define ZVM_OPCODE_WANTED(code, name, count, thr, stack, op1, op2, rtname, argmul, lowering) \
    wanted[code] = kLowering##lowering == kLoweringJit;
#define ZVM_OPCODE_UNWANTED(code, thr)
#define ZVM_WRITER_FORM_WANTED(code, name) wanted[code] = true;
    ZVM_OPCODE_TABLE(ZVM_OPCODE_WANTED, ZVM_OPCODE_UNWANTED)
    ZVM_WRITER_FORM_TABLE(ZVM_WRITER_FORM_WANTED)
#undef ZVM_OPCODE_WANTED
#undef ZVM_OPCODE_UNWANTED
#undef ZVM_WRITER_FORM_WANTED
    for (int code = 0; code < 256; ++code) {
        if (lowered[code] != wanted[code]) return code;
    }
    return -1;
}
// clang-format on
