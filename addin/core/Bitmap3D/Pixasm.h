#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Bitmap3D/ShaderErrorContext.h"

// Pixasm shader bytecode: a 7-byte header and 24-byte tokens, all little-endian.
constexpr size_t kPixasmHeaderSize = 7;
constexpr size_t kPixasmTokenSize = 24;
constexpr uint8_t kPixasmMagic = 0xA0;
constexpr uint8_t kPixasmShaderTypeTag = 0xA1;
constexpr uint8_t kPixasmVertexProgram = 0;
constexpr uint8_t kPixasmFragmentProgram = 1;
constexpr uint8_t kPixasmIdentitySwizzle = 0xE4;

// Register types.
enum PixasmRegisterType : uint8_t {
    kPixasmAttribute = 0,
    kPixasmConstant = 1,
    kPixasmTemporary = 2,
    kPixasmOutput = 3,
    kPixasmVarying = 4,
    kPixasmSampler = 5,
    kPixasmDepthOutput = 6,
    kPixasmExtraConstant = 17,
    kPixasmScratchTemporary = 18,
    kPixasmInlineTemporary = 19,
    kPixasmAddressRegister = 22,
};

// Opcodes (0-45); 34-38 and 43 are rejected.
enum PixasmOpcode : uint32_t {
    kPixasmMov = 0,
    kPixasmAdd,
    kPixasmSub,
    kPixasmMul,
    kPixasmDiv,
    kPixasmRcp,
    kPixasmMin,
    kPixasmMax,
    kPixasmFrc,
    kPixasmSqt,
    kPixasmRsq,
    kPixasmPow,
    kPixasmLog,
    kPixasmExp,
    kPixasmNrm,
    kPixasmSin,
    kPixasmCos,
    kPixasmCrs,
    kPixasmDp3,
    kPixasmDp4,
    kPixasmAbs,
    kPixasmNeg,
    kPixasmSat,
    kPixasmM33,
    kPixasmM44,
    kPixasmM43,
    kPixasmDdx,
    kPixasmDdy,
    kPixasmIfe,
    kPixasmIne,
    kPixasmIfg,
    kPixasmIfl,
    kPixasmEls,
    kPixasmEif,
    kPixasmTed = 38,
    kPixasmKil = 39,
    kPixasmTex = 40,
    kPixasmSge = 41,
    kPixasmSlt = 42,
    kPixasmSgn = 43,
    kPixasmSeq = 44,
    kPixasmSne = 45,
    kPixasmOpcodeCount = 46,
};

// Source rule bits.
enum : uint8_t {
    kPixasmRuleScalar = 0x01,
    kPixasmRuleVector = 0x02,
    kPixasmRuleSampler = 0x08,
    kPixasmRuleMatrix3 = 0x10,
    kPixasmRuleMatrix4 = 0x20,
    kPixasmRuleNoIndirect = 0x40,
};

struct PixasmOpcodeInfo {
    char name[4];
    uint32_t opcode;
    uint8_t source1Rule, source2Rule;
};
extern const PixasmOpcodeInfo kPixasmOpcodes[kPixasmOpcodeCount];

struct PixasmLimits {
    uint16_t attributes, vertexConstants, fragmentConstants, temporaries, varyings, samplers, outputs, depthOutputs;
    uint32_t maxTokens, maxNesting;
};
extern const PixasmLimits kPixasmLimits[5];

// Row n of the built-in constants that extra-constant registers read.
extern const float kPixasmExtraConstants[4][4];

// Summary array sizes.
constexpr int kPixasmMaxAttributes = 16, kPixasmMaxVaryings = 10, kPixasmMaxConstants = 250, kPixasmMaxOutputs = 4,
              kPixasmMaxTemporaries = 26, kPixasmMaxSamplers = 16, kPixasmExtraRegisters = 4,
              kPixasmMaxConstantRanges = 8;

struct PixasmConstantRange {
    int16_t first;
    uint16_t count;
};

// What a valid program reads and writes.
struct PixasmSummary {
    uint8_t shaderType;
    uint32_t version;
    int32_t instructionCount;
    int32_t varyingCount;
    uint64_t samplerTokens[kPixasmMaxSamplers];
    uint8_t attributeMask[kPixasmMaxAttributes];
    uint8_t varyingMask[kPixasmMaxVaryings];
    uint8_t varyingConditionalMask[kPixasmMaxVaryings];
    uint8_t constantMask[kPixasmMaxConstants];
    uint8_t outputMask[kPixasmMaxOutputs];
    uint8_t temporaryMask[kPixasmMaxTemporaries];
    uint8_t depthMask;
    uint8_t extraConstantMask[kPixasmExtraRegisters];
    uint8_t scratchMask[kPixasmExtraRegisters];
    uint8_t addressMask;
    uint8_t usesIndirect;
    uint8_t usesSinCos;
    uint8_t usesKillOrCompare;
    uint8_t usesDerivatives;
    int32_t textureCount;
    int32_t killCount;
    int32_t constantRangeCount;
    PixasmConstantRange constantRanges[kPixasmMaxConstantRanges];
};

// A program rewritten for a back-end (the program as given when nothing changed), with the summary
// of the program used; the rewritten copy is freed with the object.
class PixasmRewritten {
public:
    PixasmRewritten() = default;
    ~PixasmRewritten();
    PixasmRewritten(const PixasmRewritten&) = delete;
    PixasmRewritten& operator=(const PixasmRewritten&) = delete;
    // False when the rewrite fails.
    bool Rewrite(const uint8_t* program, size_t length, uint64_t options, PixasmSummary& summary);
    const uint8_t* program() const { return m_program; }
    size_t length() const { return m_length; }

private:
    uint8_t* m_owned = nullptr;
    const uint8_t* m_program = nullptr;
    size_t m_length = 0;
};

// The profile levels that choose the limits.
enum PixasmLevel : int32_t {
    kPixasmLevelBaselineConstrained = 0,
    kPixasmLevelBaseline = 1,
    kPixasmLevelStandardConstrained = 2,
    kPixasmLevelStandard = 3,
    kPixasmLevelStandardExtended = 4,
};

class Pixasm {
public:
    // Checks one program against the limits of its version and level. On the first fault the error is
    // recorded (and thrown unless deferred) when the context has a core; the result is false either way.
    // `internal` admits the rewrite's register types and lifts the token limit.
    static bool Validate(const uint8_t* program, size_t length, bool internal, int32_t level,
                         ShaderErrorContext& errors, const char* kindText);
    static bool ValidateSource(const uint8_t* source, uint8_t rule, uint8_t shaderType, bool internal,
                               const uint8_t* temporaryMask, const PixasmLimits& limits, ShaderErrorContext& errors);
    static bool CheckRegister(uint32_t type, uint32_t number, uint8_t shaderType, const PixasmLimits& limits,
                              ShaderErrorContext& errors);
    // Fills a summary of a valid program; an invalid one leaves it zero-filled and is reported as an assertion.
    static void Summarize(const uint8_t* program, size_t length, PixasmSummary& summary);
    static bool CheckLink(const PixasmSummary& fragment, const PixasmSummary& vertex, ShaderErrorContext& errors);

    // Rewrites the constructs that the option bits name into simpler instructions, pass by pass. True with
    // no program when nothing changes; true with a new program (free() it) otherwise; false on failure.
    // Clears the summary's conditional-varying entries it handles.
    static bool Rewrite(const uint8_t* program, size_t length, uint64_t options, uint8_t*& outProgram,
                        size_t& outLength, PixasmSummary& summary, int32_t pass);

    // Opcodes that read two sources (tex, the compares and the matrices included).
    static bool IsTwoSourceOpcode(uint32_t opcode);
    static int BroadcastComponent(uint8_t swizzle);
    static uint8_t BroadcastSwizzle(int component);
};
