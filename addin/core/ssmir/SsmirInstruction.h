#pragma once

#include <cstdint>

// Internal opcodes of the software shader interpreter's program records.
enum class SsmirOp : uint8_t {
    Mov = 0x00,
    Add = 0x01,
    Sub = 0x02,
    Mul = 0x03,
    Div = 0x04,
    Min = 0x05,
    Max = 0x06,
    Mod = 0x07,
    Pow = 0x08,
    Step = 0x09,
    Atan2 = 0x0A,
    Abs = 0x0B,
    Rcp = 0x0C,
    Sin = 0x0D,
    Cos = 0x0E,
    Tan = 0x0F,
    Asin = 0x10,
    Acos = 0x11,
    Atan = 0x12,
    Sign = 0x13,
    Sqrt = 0x14,
    Rsqrt = 0x15,
    Exp = 0x16,
    Exp2 = 0x17,
    Log = 0x18,
    Log2 = 0x19,
    Floor = 0x1A,
    Ceil = 0x1B,
    Fract = 0x1C,
    FEq = 0x1D,
    FNe = 0x1E,
    FLt = 0x1F,
    FLe = 0x20,
    FToI = 0x21,
    IAdd = 0x30,
    ISub = 0x31,
    IMul = 0x32,
    IDiv = 0x33,
    INot = 0x34,
    IOr = 0x35,
    IAnd = 0x36,
    IXor = 0x37,
    IEq = 0x38,
    INe = 0x39,
    ILt = 0x3A,
    ILe = 0x3B,
    IToF = 0x3C,
    ClearIfZero = 0x3D,
    Header = 0x81,
    Advance = 0x82,
    Const = 0x83,
    Sample = 0x84,
    OutCoordX = 0x85,
    OutCoordY = 0x86,
    WriteOutput = 0x87,
    Select = 0x88,
    If = 0x89,
    Else = 0x8A,
    EndIf = 0x8B,
};

// One record of a translated program; record 0 is the header (a: record count, b: output
// channels, c: slot count, d: texture count).
struct SsmirInstruction {
    uint8_t op;
    uint8_t b1;  // Sample: bit 0 bilinear
    uint8_t b2;  // Sample, WriteOutput: component mask, bit 3 = component 0
    uint8_t b3;  // Sample, OutCoordX, OutCoordY: input index
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
};
static_assert(sizeof(SsmirInstruction) == 20);
