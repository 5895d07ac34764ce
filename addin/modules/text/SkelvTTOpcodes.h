#pragma once
// The hinting instructions, one row each: X(opcode, mnemonic, family). A trailing digit tells an
// instruction's variants apart (SVTCA0 and SVTCA1, ROUND0 to ROUND3); the family names the
// interpreter's function that runs it, ByRange the one that also runs MDRP (0xC0-0xDF), MIRP
// (0xE0-0xFF), the font's own instructions (IDEF) and the invalid.

#include <cstdint>

// clang-format off
#define SKELV_TT_OPCODES(X) \
    X(0x00, SVTCA0,    GraphicsState) \
    X(0x01, SVTCA1,    GraphicsState) \
    X(0x02, SPVTCA0,   GraphicsState) \
    X(0x03, SPVTCA1,   GraphicsState) \
    X(0x04, SFVTCA0,   GraphicsState) \
    X(0x05, SFVTCA1,   GraphicsState) \
    X(0x06, SPVTL0,    GraphicsState) \
    X(0x07, SPVTL1,    GraphicsState) \
    X(0x08, SFVTL0,    GraphicsState) \
    X(0x09, SFVTL1,    GraphicsState) \
    X(0x0A, SPVFS,     GraphicsState) \
    X(0x0B, SFVFS,     GraphicsState) \
    X(0x0C, GPV,       GraphicsState) \
    X(0x0D, GFV,       GraphicsState) \
    X(0x0E, SFVTPV,    GraphicsState) \
    X(0x0F, ISECT,     Points) \
    X(0x10, SRP0,      GraphicsState) \
    X(0x11, SRP1,      GraphicsState) \
    X(0x12, SRP2,      GraphicsState) \
    X(0x13, SZP0,      GraphicsState) \
    X(0x14, SZP1,      GraphicsState) \
    X(0x15, SZP2,      GraphicsState) \
    X(0x16, SZPS,      GraphicsState) \
    X(0x17, SLOOP,     GraphicsState) \
    X(0x18, RTG,       GraphicsState) \
    X(0x19, RTHG,      GraphicsState) \
    X(0x1A, SMD,       GraphicsState) \
    X(0x1B, ELSE,      Control) \
    X(0x1C, JMPR,      Control) \
    X(0x1D, SCVTCI,    GraphicsState) \
    X(0x1E, SSWCI,     GraphicsState) \
    X(0x1F, SSW,       GraphicsState) \
    X(0x20, DUP,       Stack) \
    X(0x21, POP,       Stack) \
    X(0x22, CLEAR,     Stack) \
    X(0x23, SWAP,      Stack) \
    X(0x24, DEPTH,     Stack) \
    X(0x25, CINDEX,    Stack) \
    X(0x26, MINDEX,    Stack) \
    X(0x27, ALIGNPTS,  Points) \
    X(0x28, INS28,     Points) \
    X(0x29, UTP,       Points) \
    X(0x2A, LOOPCALL,  Control) \
    X(0x2B, CALL,      Control) \
    X(0x2C, FDEF,      Control) \
    X(0x2D, ENDF,      ByRange) \
    X(0x2E, MDAP0,     Points) \
    X(0x2F, MDAP1,     Points) \
    X(0x30, IUP0,      Points) \
    X(0x31, IUP1,      Points) \
    X(0x32, SHP0,      Points) \
    X(0x33, SHP1,      Points) \
    X(0x34, SHC0,      Points) \
    X(0x35, SHC1,      Points) \
    X(0x36, SHZ0,      Points) \
    X(0x37, SHZ1,      Points) \
    X(0x38, SHPIX,     Points) \
    X(0x39, IP,        Points) \
    X(0x3A, MSIRP0,    Points) \
    X(0x3B, MSIRP1,    Points) \
    X(0x3C, ALIGNRP,   Points) \
    X(0x3D, RTDG,      GraphicsState) \
    X(0x3E, MIAP0,     Points) \
    X(0x3F, MIAP1,     Points) \
    X(0x40, NPUSHB,    Stack) \
    X(0x41, NPUSHW,    Stack) \
    X(0x42, WS,        Storage) \
    X(0x43, RS,        Storage) \
    X(0x44, WCVTP,     Storage) \
    X(0x45, RCVT,      Storage) \
    X(0x46, GC0,       Measure) \
    X(0x47, GC1,       Measure) \
    X(0x48, SCFS,      Measure) \
    X(0x49, MD0,       Measure) \
    X(0x4A, MD1,       Measure) \
    X(0x4B, MPPEM,     Measure) \
    X(0x4C, MPS,       Measure) \
    X(0x4D, FLIPON,    GraphicsState) \
    X(0x4E, FLIPOFF,   GraphicsState) \
    X(0x4F, DEBUG,     ByRange) \
    X(0x50, LT,        Arithmetic) \
    X(0x51, LTEQ,      Arithmetic) \
    X(0x52, GT,        Arithmetic) \
    X(0x53, GTEQ,      Arithmetic) \
    X(0x54, EQ,        Arithmetic) \
    X(0x55, NEQ,       Arithmetic) \
    X(0x56, ODD,       Arithmetic) \
    X(0x57, EVEN,      Arithmetic) \
    X(0x58, IF,        Control) \
    X(0x59, EIF,       Control) \
    X(0x5A, AND,       Arithmetic) \
    X(0x5B, OR,        Arithmetic) \
    X(0x5C, NOT,       Arithmetic) \
    X(0x5D, DELTAP1,   Points) \
    X(0x5E, SDB,       GraphicsState) \
    X(0x5F, SDS,       GraphicsState) \
    X(0x60, ADD,       Arithmetic) \
    X(0x61, SUB,       Arithmetic) \
    X(0x62, DIV,       Arithmetic) \
    X(0x63, MUL,       Arithmetic) \
    X(0x64, ABS,       Arithmetic) \
    X(0x65, NEG,       Arithmetic) \
    X(0x66, FLOOR,     Arithmetic) \
    X(0x67, CEILING,   Arithmetic) \
    X(0x68, ROUND0,    Arithmetic) \
    X(0x69, ROUND1,    Arithmetic) \
    X(0x6A, ROUND2,    Arithmetic) \
    X(0x6B, ROUND3,    Arithmetic) \
    X(0x6C, NROUND0,   ByRange) \
    X(0x6D, NROUND1,   ByRange) \
    X(0x6E, NROUND2,   ByRange) \
    X(0x6F, NROUND3,   ByRange) \
    X(0x70, WCVTF,     Storage) \
    X(0x71, DELTAP2,   Points) \
    X(0x72, DELTAP3,   Points) \
    X(0x73, DELTAC1,   Points) \
    X(0x74, DELTAC2,   Points) \
    X(0x75, DELTAC3,   Points) \
    X(0x76, SROUND,    GraphicsState) \
    X(0x77, S45ROUND,  GraphicsState) \
    X(0x78, JROT,      Control) \
    X(0x79, JROF,      Control) \
    X(0x7A, ROFF,      GraphicsState) \
    X(0x7C, RUTG,      GraphicsState) \
    X(0x7D, RDTG,      GraphicsState) \
    X(0x7E, SANGW,     ByRange) \
    X(0x7F, AA,        ByRange) \
    X(0x80, FLIPPT,    Points) \
    X(0x81, FLIPRGON,  Points) \
    X(0x82, FLIPRGOFF, ByRange) \
    X(0x85, SCANCTRL,  GraphicsState) \
    X(0x86, SDPVTL0,   Points) \
    X(0x87, SDPVTL1,   Points) \
    X(0x88, GETINFO,   Measure) \
    X(0x89, IDEF,      Control) \
    X(0x8A, ROLL,      Stack) \
    X(0x8B, MAX,       Arithmetic) \
    X(0x8C, MIN,       Arithmetic) \
    X(0x8D, SCANTYPE,  GraphicsState) \
    X(0x8E, INSTCTRL,  GraphicsState) \
    X(0xB0, PUSHB0,    Stack) \
    X(0xB1, PUSHB1,    Stack) \
    X(0xB2, PUSHB2,    Stack) \
    X(0xB3, PUSHB3,    Stack) \
    X(0xB4, PUSHB4,    Stack) \
    X(0xB5, PUSHB5,    Stack) \
    X(0xB6, PUSHB6,    Stack) \
    X(0xB7, PUSHB7,    Stack) \
    X(0xB8, PUSHW0,    Stack) \
    X(0xB9, PUSHW1,    Stack) \
    X(0xBA, PUSHW2,    Stack) \
    X(0xBB, PUSHW3,    Stack) \
    X(0xBC, PUSHW4,    Stack) \
    X(0xBD, PUSHW5,    Stack) \
    X(0xBE, PUSHW6,    Stack) \
    X(0xBF, PUSHW7,    Stack)
// clang-format on

enum SkelvTTOpcode : uint8_t {
#define SKELV_TT_OPCODE(code, name, family) kTT_##name = code,
    SKELV_TT_OPCODES(SKELV_TT_OPCODE)
#undef SKELV_TT_OPCODE
};
