#pragma once
// The LIR opcode table: one row per opcode with its number, name, layout class and result type.
// The recorder, the backward reader, the printer, the evaluator and the back end all read it.

#include <cstdint>

// clang-format off
// X(number, name, layout class, result type)
// Result types: V none, I 32-bit integer, Q quad, D double, F float, F4 float4.
#define LIR_OPCODE_TABLE(X)                  \
    X(0, Start, 0, V)                        \
    X(1, RegisterFence, 0, V)                \
    X(2, RegisterRelease, 0, V)              \
    X(3, Skip, 8, V)                         \
    X(5, Param, 10, Q)                       \
    X(6, StackAlloc, 11, Q)                  \
    X(7, RetI32, 1, V)                       \
    X(8, RetQuad, 1, V)                      \
    X(9, RetDouble, 1, V)                    \
    X(10, RetFloat, 1, V)                    \
    X(11, RetFloat4, 1, V)                   \
    X(12, KeepI32, 1, V)                     \
    X(13, KeepQuad, 1, V)                    \
    X(14, KeepDouble, 1, V)                  \
    X(15, KeepFloat, 1, V)                   \
    X(16, KeepFloat4, 1, V)                  \
    X(17, Unwritten17, 1, V)                 \
    X(18, Unwritten18, 1, V)                 \
    X(19, NoteCodeAddress, 1, V)             \
    X(20, Comment, 1, V)                     \
    X(21, ReportCodeAddress, 15, V)          \
    X(22, ReportCodeAddressAlt, 15, V)       \
    X(23, LoadI8, 6, I)                      \
    X(24, LoadI16, 6, I)                     \
    X(25, LoadU8, 6, I)                      \
    X(26, LoadU16, 6, I)                     \
    X(27, LoadI32, 6, I)                     \
    X(28, LoadQuad, 6, Q)                    \
    X(29, LoadDouble, 6, D)                  \
    X(30, LoadFloat, 6, F)                   \
    X(31, LoadFloatAsDouble, 6, D)           \
    X(32, LoadFloat4, 6, F4)                 \
    X(33, StoreI8, 7, V)                     \
    X(34, StoreI16, 7, V)                    \
    X(35, StoreI32, 7, V)                    \
    X(36, StoreQuad, 7, V)                   \
    X(37, StoreDouble, 7, V)                 \
    X(38, StoreDoubleAsFloat, 7, V)          \
    X(39, StoreFloat, 7, V)                  \
    X(40, StoreFloat4, 7, V)                 \
    X(41, CallVoid, 9, V)                    \
    X(42, CallI32, 9, I)                     \
    X(43, CallQuad, 9, Q)                    \
    X(44, CallDouble, 9, D)                  \
    X(45, CallFloat, 9, F)                   \
    X(46, CallFloat4, 9, F4)                 \
    X(47, Jump, 3, V)                        \
    X(48, JumpIfTrue, 3, V)                  \
    X(49, JumpIfFalse, 3, V)                 \
    X(50, JumpTable, 14, V)                  \
    X(51, Label, 0, V)                       \
    X(53, Exit, 3, V)                        \
    X(54, ExitIfTrue, 3, V)                  \
    X(55, ExitIfFalse, 3, V)                 \
    X(56, ReservedExit, 3, V)                \
    X(57, ImmI32, 11, I)                     \
    X(58, ImmQuad, 12, Q)                    \
    X(59, ImmDouble, 12, D)                  \
    X(60, ImmFloat, 11, F)                   \
    X(61, ImmFloat4, 13, F4)                 \
    X(63, EqI32, 3, I)                       \
    X(64, LtI32, 3, I)                       \
    X(65, GtI32, 3, I)                       \
    X(66, LeI32, 3, I)                       \
    X(67, GeI32, 3, I)                       \
    X(68, LtU32, 3, I)                       \
    X(69, GtU32, 3, I)                       \
    X(70, LeU32, 3, I)                       \
    X(71, GeU32, 3, I)                       \
    X(73, EqQuad, 3, I)                      \
    X(74, LtQuad, 3, I)                      \
    X(75, GtQuad, 3, I)                      \
    X(76, LeQuad, 3, I)                      \
    X(77, GeQuad, 3, I)                      \
    X(78, LtUQuad, 3, I)                     \
    X(79, GtUQuad, 3, I)                     \
    X(80, LeUQuad, 3, I)                     \
    X(81, GeUQuad, 3, I)                     \
    X(83, EqDouble, 3, I)                    \
    X(84, LtDouble, 3, I)                    \
    X(85, GtDouble, 3, I)                    \
    X(86, LeDouble, 3, I)                    \
    X(87, GeDouble, 3, I)                    \
    X(89, EqFloat, 3, I)                     \
    X(90, LtFloat, 3, I)                     \
    X(91, GtFloat, 3, I)                     \
    X(92, LeFloat, 3, I)                     \
    X(93, GeFloat, 3, I)                     \
    X(94, EqFloat4, 3, I)                    \
    X(95, NegI32, 1, I)                      \
    X(96, AddI32, 3, I)                      \
    X(97, SubI32, 3, I)                      \
    X(98, MulI32, 3, I)                      \
    X(99, DivI32, 3, I)                      \
    X(100, ModI32, 1, I)                     \
    X(101, NotI32, 1, I)                     \
    X(102, AndI32, 3, I)                     \
    X(103, OrI32, 3, I)                      \
    X(104, XorI32, 3, I)                     \
    X(105, ShlI32, 3, I)                     \
    X(106, SarI32, 3, I)                     \
    X(107, ShrI32, 3, I)                     \
    X(108, AddQuad, 3, Q)                    \
    X(109, SubQuad, 3, Q)                    \
    X(110, AndQuad, 3, Q)                    \
    X(111, OrQuad, 3, Q)                     \
    X(112, XorQuad, 3, Q)                    \
    X(113, ShlQuad, 3, Q)                    \
    X(114, SarQuad, 3, Q)                    \
    X(115, ShrQuad, 3, Q)                    \
    X(116, NegDouble, 1, D)                  \
    X(117, DoubleUnary117, 1, D)             \
    X(118, DoubleUnary118, 1, D)             \
    X(119, AddDouble, 3, D)                  \
    X(120, SubDouble, 3, D)                  \
    X(121, MulDouble, 3, D)                  \
    X(122, DivDouble, 3, D)                  \
    X(123, DoubleBinary123, 3, D)            \
    X(124, NegFloat, 1, F)                   \
    X(125, FloatUnary125, 1, F)              \
    X(126, FloatUnary126, 1, F)              \
    X(127, AddFloat, 3, F)                   \
    X(128, SubFloat, 3, F)                   \
    X(129, MulFloat, 3, F)                   \
    X(130, DivFloat, 3, F)                   \
    X(131, NegFloat4, 1, F4)                 \
    X(132, Float4Unary132, 1, F4)            \
    X(133, Float4Unary133, 1, F4)            \
    X(134, AddFloat4, 3, F4)                 \
    X(135, SubFloat4, 3, F4)                 \
    X(136, MulFloat4, 3, F4)                 \
    X(137, DivFloat4, 3, F4)                 \
    X(138, FloatUnary138, 1, F)              \
    X(139, FloatUnary139, 1, F)              \
    X(140, FloatBinary140, 3, F)             \
    X(141, FloatBinary141, 3, F)             \
    X(142, Float4Binary142, 3, F4)           \
    X(143, Float4Binary143, 3, F4)           \
    X(144, Float4Binary144, 3, F4)           \
    X(145, Float4Binary145, 3, F4)           \
    X(146, Float4Binary146, 3, F4)           \
    X(147, Float4Binary147, 3, F4)           \
    X(148, Float4Unary148, 1, F4)            \
    X(149, Float4Unary149, 1, F4)            \
    X(150, Float4Binary150, 3, F4)           \
    X(151, Float4Binary151, 3, F4)           \
    X(152, FloatBinary152, 3, F)             \
    X(153, FloatBinary153, 3, F)             \
    X(154, FloatBinary154, 3, F)             \
    X(155, ChooseI32, 4, I)                  \
    X(156, ChooseQuad, 4, Q)                 \
    X(157, ChooseDouble, 4, D)               \
    X(158, ChooseFloat, 4, F)                \
    X(159, ChooseFloat4, 4, F4)              \
    X(160, I32ToQuad, 1, Q)                  \
    X(161, U32ToQuad, 1, Q)                  \
    X(162, QuadToI32, 1, I)                  \
    X(163, QuadToDouble, 1, D)               \
    X(164, I32ToDouble, 1, D)                \
    X(165, I32ToFloat, 1, F)                 \
    X(166, U32ToDouble, 1, D)                \
    X(167, U32ToFloat, 1, F)                 \
    X(168, FloatToDouble, 1, D)              \
    X(169, DoubleToFloat, 1, F)              \
    X(170, DoubleToI32, 1, I)                \
    X(171, FloatToI32, 1, I)                 \
    X(172, FloatToFloat4, 1, F4)             \
    X(173, MakeFloat4, 5, F4)                \
    X(174, Float4X, 1, F)                    \
    X(175, Float4Y, 1, F)                    \
    X(176, Float4Z, 1, F)                    \
    X(177, Float4W, 1, F)                    \
    X(178, SwizzleFloat4, 2, F4)             \
    X(179, DoubleBitsToQuad, 1, Q)           \
    X(180, QuadBitsToDouble, 1, D)           \
    X(181, AddI32OrExit, 4, I)               \
    X(182, SubI32OrExit, 4, I)               \
    X(183, MulI32OrExit, 4, I)               \
    X(184, AddI32OrJump, 4, I)               \
    X(185, SubI32OrJump, 4, I)               \
    X(186, MulI32OrJump, 4, I)               \
    X(187, AddQuadOrJump, 4, Q)              \
    X(188, SubQuadOrJump, 4, Q)              \
    X(193, DomainAccessMark, 0, V)           \
    X(194, CallStubIfSet, 3, V)              \
    X(195, ResumeAfterCallSite, 0, V)        \
    X(196, SaveAllRegisters, 0, V)           \
    X(197, RestoreAllRegisters, 0, V)
// clang-format on

enum class LirOpcode : uint8_t {
#define LIR_OPCODE_ENUM(number, name, layout, result) name = number,
    LIR_OPCODE_TABLE(LIR_OPCODE_ENUM)
#undef LIR_OPCODE_ENUM
};

// Result type codes of the opcode table.
enum LirType : uint8_t {
    kLirVoid = 0,
    kLirI32 = 1,
    kLirQuad = 2,
    kLirDouble = 3,
    kLirFloat = 4,
    kLirFloat4 = 5,
};

enum LirLayoutClass : uint8_t {
    kLayoutHeaderOnly = 0,
    kLayoutOneOperand = 1,
    kLayoutSelector = 2,
    kLayoutTwoOperands = 3,
    kLayoutThreeOperands = 4,
    kLayoutFourOperands = 5,
    kLayoutLoad = 6,
    kLayoutStore = 7,
    kLayoutSkip = 8,
    kLayoutCall = 9,
    kLayoutParam = 10,
    kLayoutPayload32 = 11,
    kLayoutPayload64 = 12,
    kLayoutPayload128 = 13,
    kLayoutJumpTable = 14,
    kLayoutPointer = 15,
    kLayoutUnused = 16,
};

// Reuse classes of the filters.
enum LirReuseClass : uint8_t {
    kReuseNone = 0,       // effects, labels, branches
    kReusePure = 1,       // pure expressions
    kReuseSpecial = 255,  // loads, calls and unused numbers
};

struct LirOpcodeInfo {
    LirLayoutClass layout[256];
    uint8_t recordSize[256];  // bytes a record of the opcode takes when written
    uint8_t readerSize[256];  // step of the backward reader: Start 0, unused numbers 1
    uint32_t resultType[256];
    uint8_t reuseClass[256];
    const char* name[256];
};

const LirOpcodeInfo& lirOpcodeInfo();

inline LirLayoutClass lirLayout(LirOpcode op) { return lirOpcodeInfo().layout[static_cast<uint8_t>(op)]; }
inline uint32_t lirResultType(LirOpcode op) { return lirOpcodeInfo().resultType[static_cast<uint8_t>(op)]; }
inline uint8_t lirReuseClass(LirOpcode op) { return lirOpcodeInfo().reuseClass[static_cast<uint8_t>(op)]; }
inline const char* lirOpcodeName(LirOpcode op) { return lirOpcodeInfo().name[static_cast<uint8_t>(op)]; }
bool lirOpcodeInUse(unsigned number);

// Comparisons give 0 or 1.
inline bool lirIsComparison(LirOpcode op) {
    unsigned n = static_cast<uint8_t>(op);
    return (n >= 63 && n <= 71) || (n >= 73 && n <= 81) || (n >= 83 && n <= 87) || (n >= 89 && n <= 94);
}
inline bool lirIsConstant(LirOpcode op) { return op >= LirOpcode::ImmI32 && op <= LirOpcode::ImmFloat4; }
inline bool lirIsChoose(LirOpcode op) { return op >= LirOpcode::ChooseI32 && op <= LirOpcode::ChooseFloat4; }
inline bool lirIsLoad(LirOpcode op) { return op >= LirOpcode::LoadI8 && op <= LirOpcode::LoadFloat4; }
inline bool lirIsStore(LirOpcode op) { return op >= LirOpcode::StoreI8 && op <= LirOpcode::StoreFloat4; }
inline bool lirIsCall(LirOpcode op) { return op >= LirOpcode::CallVoid && op <= LirOpcode::CallFloat4; }

// clang-format off
// The result of a comparison opcode on two values of its operand type (signed or unsigned as
// the caller passes them); unordered doubles and floats compare false.
template <class T>
int32_t lirCompareValues(LirOpcode op, T a, T b) {
    unsigned n = static_cast<uint8_t>(op);
    unsigned kind = n >= 89 ? n - 89 : n >= 83 ? n - 83 : n >= 73 ? n - 73 : n - 63;
    switch (kind) {
    case 0:
        return a == b;
    case 1:
    case 5:
        return a < b;
    case 2:
    case 6:
        return a > b;
    case 3:
    case 7:
        return a <= b;
    default:
        return a >= b;
    }
}
// clang-format on
