#include "core/Bitmap3D/Pixasm.h"

#include <cstring>

#include "platform/PlayerTrace.h"

// clang-format off
const PixasmOpcodeInfo kPixasmOpcodes[kPixasmOpcodeCount] = {
    {"mov", 0, 0x02, 0x00}, {"add", 1, 0x02, 0x02}, {"sub", 2, 0x02, 0x02}, {"mul", 3, 0x02, 0x02},
    {"div", 4, 0x02, 0x02}, {"rcp", 5, 0x02, 0x00}, {"min", 6, 0x02, 0x02}, {"max", 7, 0x02, 0x02},
    {"frc", 8, 0x02, 0x00}, {"sqt", 9, 0x02, 0x00}, {"rsq", 10, 0x02, 0x00}, {"pow", 11, 0x02, 0x02},
    {"log", 12, 0x02, 0x00}, {"exp", 13, 0x02, 0x00}, {"nrm", 14, 0x02, 0x00}, {"sin", 15, 0x02, 0x00},
    {"cos", 16, 0x02, 0x00}, {"crs", 17, 0x02, 0x02}, {"dp3", 18, 0x02, 0x02}, {"dp4", 19, 0x02, 0x02},
    {"abs", 20, 0x02, 0x00}, {"neg", 21, 0x02, 0x00}, {"sat", 22, 0x02, 0x00}, {"m33", 23, 0x02, 0x10},
    {"m44", 24, 0x02, 0x20}, {"m43", 25, 0x02, 0x10}, {"ddx", 26, 0x02, 0x00}, {"ddy", 27, 0x02, 0x00},
    {"ife", 28, 0x01, 0x01}, {"ine", 29, 0x01, 0x01}, {"ifg", 30, 0x01, 0x01}, {"ifl", 31, 0x01, 0x01},
    {"els", 32, 0x00, 0x00}, {"eif", 33, 0x00, 0x00}, {"___", 34, 0x00, 0x00}, {"___", 35, 0x00, 0x00},
    {"___", 36, 0x00, 0x00}, {"___", 37, 0x00, 0x00}, {"ted", 38, 0x00, 0x00}, {"kil", 39, 0x01, 0x00},
    {"tex", 40, 0x42, 0x48}, {"sge", 41, 0x02, 0x02}, {"slt", 42, 0x02, 0x02}, {"sgn", 43, 0x02, 0x00},
    {"seq", 44, 0x02, 0x02}, {"sne", 45, 0x02, 0x02},
};

const PixasmLimits kPixasmLimits[5] = {
    {8, 128, 28, 7, 8, 8, 1, 0, 200, 0},
    {8, 128, 28, 8, 8, 8, 1, 0, 200, 0},
    {8, 250, 64, 26, 8, 8, 1, 0, 1024, 4},
    {8, 250, 64, 26, 10, 16, 4, 1, 1024, 4},
    {16, 250, 200, 26, 10, 16, 4, 1, 2048, 4},
};

const float kPixasmExtraConstants[4][4] = {
    {0.0f, 1.0f, 0.0f, 0.0f},
    {-1.5500992e-06f, -2.1701389e-05f, 0.0026041667f, 0.00026041668f},
    {-0.020833334f, -0.125f, 1.0f, 0.5f},
    {0.15915494f, 0.5f, 6.2831855f, -3.1415927f},
};
// clang-format on

namespace {

constexpr const char* kSourceOperand1 = "source operand 1";
constexpr const char* kSourceOperand2 = "source operand 2";
constexpr const char* kDestinationOperand = "destination operand";

// A token's fields, read once.
struct Source {
    uint16_t number;
    uint8_t offset, swizzle, type, indexType, indexComponent, flags;
    uint64_t raw;
};

struct Token {
    uint32_t opcode;
    uint16_t destNumber;
    uint8_t destMask, destType;
    uint64_t dest;  // the four destination bytes
    const uint8_t* source1;
    const uint8_t* source2;
};

uint64_t Load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

Source ReadSource(const uint8_t* p) {
    return {uint16_t(p[0] | p[1] << 8), p[2], p[3], p[4], p[5], p[6], p[7], Load64(p)};
}

Token ReadToken(const uint8_t* p) {
    return {Load32(p), uint16_t(p[4] | p[5] << 8), p[6], p[7], Load32(p + 4), p + 8, p + 16};
}

bool IsTwoSource(uint32_t op) {
    switch (op) {
    case kPixasmAdd:
    case kPixasmSub:
    case kPixasmMul:
    case kPixasmDiv:
    case kPixasmMin:
    case kPixasmMax:
    case kPixasmPow:
    case kPixasmCrs:
    case kPixasmDp3:
    case kPixasmDp4:
    case kPixasmM33:
    case kPixasmM44:
    case kPixasmM43:
    case kPixasmIfe:
    case kPixasmIne:
    case kPixasmIfg:
    case kPixasmIfl:
    case kPixasmTex:
    case kPixasmSge:
    case kPixasmSlt:
    case kPixasmSeq:
    case kPixasmSne: return true;
    default: return false;
    }
}

bool IsIf(uint32_t op) { return op >= kPixasmIfe && op <= kPixasmIfl; }
bool IsRejected(uint32_t op) { return (op >= 34 && op <= 38) || op == kPixasmSgn; }
bool IsVersion2(uint32_t op) { return op >= kPixasmDdx && op <= kPixasmEif; }
bool HasNoDestination(uint32_t op) { return (op >= kPixasmIfe && op <= 38) || op == kPixasmKil || op == kPixasmSgn; }
bool IsCompare(uint32_t op) {
    return IsIf(op) || op == kPixasmSge || op == kPixasmSlt || op == kPixasmSeq || op == kPixasmSne;
}
bool IsFragmentOnly(uint32_t op) {
    return op == kPixasmDdx || op == kPixasmDdy || op == kPixasmKil || op == kPixasmTex;
}

uint8_t SwizzleComponents(uint8_t swizzle) {
    return uint8_t(1 << (swizzle & 3) | 1 << (swizzle >> 2 & 3) | 1 << (swizzle >> 4 & 3) | 1 << (swizzle >> 6 & 3));
}

bool Fail(ShaderErrorContext& errors, ShaderErrorKind kind, int32_t id, int32_t number = 0,
          const char* name = nullptr) {
    errors.Record(kind, id, number, name);
    return false;
}

bool FailOperand(ShaderErrorContext& errors, int32_t id, int32_t number = 0) {
    return Fail(errors, kShaderErrorOperand, id, number);
}

// The limits record that a version and level choose, or -1 with the id and number of the refusal.
int LimitsRecord(uint32_t version, int32_t level) {
    switch (version) {
    case 0: return level;
    case 1: return level == 0 ? 0 : 1;
    case 2: return level < 2 ? -1 : (level == 2 ? 2 : 3);
    default: return level < 4 ? -1 : 4;
    }
}

constexpr uint32_t kSamplerSpecialContent = 4, kSamplerSpecialSecondPlane = 8;

struct SamplerFields {
    uint32_t number, dimension, special, wrap, mip, filter;
};

SamplerFields ReadSampler(uint64_t raw) {
    return {uint32_t(raw & 0xFFFF),   uint32_t(raw >> 44 & 15), uint32_t(raw >> 48 & 15),
            uint32_t(raw >> 52 & 15), uint32_t(raw >> 56 & 15), uint32_t(raw >> 60 & 15)};
}

constexpr uint64_t kSamplerSpecialBits = uint64_t(15) << 48;

struct BlockLevel {
    bool elseSeen;
    uint8_t thenMasks[kPixasmMaxTemporaries];
    uint8_t elseMasks[kPixasmMaxTemporaries];
};

}  // namespace

bool Pixasm::IsTwoSourceOpcode(uint32_t opcode) { return IsTwoSource(opcode); }

int Pixasm::BroadcastComponent(uint8_t swizzle) {
    switch (swizzle) {
    case 0x00: return 0;
    case 0x55: return 1;
    case 0xAA: return 2;
    case 0xFF: return 3;
    default: return -1;
    }
}

uint8_t Pixasm::BroadcastSwizzle(int component) {
    if (component < 0 || component > 3) {
        ZORVEL_ASSERT_FAILED();
        return 0;
    }
    return uint8_t(component * 0x55);
}

bool Pixasm::CheckRegister(uint32_t type, uint32_t number, uint8_t shaderType, const PixasmLimits& limits,
                           ShaderErrorContext& errors) {
    bool vertex = shaderType == kPixasmVertexProgram;
    switch (type) {
    case kPixasmAttribute: return number < limits.attributes || FailOperand(errors, 3658);
    case kPixasmConstant:
        return number < (vertex ? limits.vertexConstants : limits.fragmentConstants) || FailOperand(errors, 3659);
    case kPixasmTemporary: return number < limits.temporaries || FailOperand(errors, 3661);
    case kPixasmOutput: return (vertex ? number == 0 : number < limits.outputs) || FailOperand(errors, 3660);
    case kPixasmVarying: return number < limits.varyings || FailOperand(errors, 3657);
    case kPixasmSampler: return number < limits.samplers || FailOperand(errors, 3656);
    case kPixasmDepthOutput:
        if (vertex) return FailOperand(errors, 3750);
        return number < limits.depthOutputs || FailOperand(errors, 3749);
    case kPixasmExtraConstant:
    case kPixasmScratchTemporary:
    case kPixasmInlineTemporary:
    case kPixasmAddressRegister: return true;
    default: return FailOperand(errors, 3655);
    }
}

bool Pixasm::ValidateSource(const uint8_t* bytes, uint8_t rule, uint8_t shaderType, bool internal,
                            const uint8_t* temporaryMask, const PixasmLimits& limits, ShaderErrorContext& errors) {
    Source s = ReadSource(bytes);
    bool vertex = shaderType == kPixasmVertexProgram;
    if (rule == 0) return s.raw == 0 || FailOperand(errors, 3636);

    if (s.type == kPixasmSampler) {
        if (!CheckRegister(kPixasmSampler, s.number, shaderType, limits, errors)) return false;
        if (vertex) return FailOperand(errors, 3637);
        if (!(rule & kPixasmRuleSampler)) return FailOperand(errors, 3638);
        SamplerFields f = ReadSampler(s.raw);
        if (f.dimension == 1 && f.wrap != 0) return FailOperand(errors, 3662);
        if (f.dimension > 1) return FailOperand(errors, 3664, int32_t(f.dimension));
        if (f.filter > 5) return FailOperand(errors, 3665, int32_t(f.filter));
        if (f.mip > 2) return FailOperand(errors, 3666, int32_t(f.mip));
        if (f.wrap > 3) return FailOperand(errors, 3667, int32_t(f.wrap));
        uint32_t allowed = internal ? (kSamplerSpecialContent | kSamplerSpecialSecondPlane) : kSamplerSpecialContent;
        if (f.special & ~allowed) return FailOperand(errors, 3668, int32_t(f.special));
        return true;
    }
    if (rule & kPixasmRuleSampler) return FailOperand(errors, 3693);

    uint32_t typeLimit = internal ? 31 : 15;
    if ((s.flags & 0x7F) || s.indexComponent > 3 || s.indexType > typeLimit || s.type > typeLimit)
        return FailOperand(errors, 3654);

    bool internalType = s.indexType == kPixasmScratchTemporary || s.indexType == kPixasmInlineTemporary ||
                        s.indexType == kPixasmAddressRegister;

    if (s.flags & 0x80) {
        if (!vertex) return FailOperand(errors, 3639);
        if (s.type != kPixasmConstant) return FailOperand(errors, 3640);
        if (rule & kPixasmRuleNoIndirect) return FailOperand(errors, 3641);
        if (!CheckRegister(s.indexType, s.number, kPixasmVertexProgram, limits, errors)) return false;
        if (s.indexType == kPixasmAttribute || s.indexType == kPixasmConstant) return true;
        if (internalType && internal) return true;
        if (s.indexType == kPixasmTemporary) {
            uint8_t mask = temporaryMask[s.number];
            if (mask == 15 || (mask >> s.indexComponent & 1)) return true;
            return FailOperand(errors, mask == 0 ? 3647 : 3648);
        }
        return FailOperand(errors, 3642);
    }

    if (s.indexType || s.indexComponent || s.offset) return FailOperand(errors, 3643);
    if (!CheckRegister(s.type, s.number, shaderType, limits, errors)) return false;
    int extra = (rule & kPixasmRuleMatrix4) ? 3 : (rule & kPixasmRuleMatrix3) ? 2 : 0;
    for (int k = 1; k <= extra; ++k)
        if (!CheckRegister(s.type, uint32_t(s.number) + uint32_t(k), shaderType, limits, errors)) return false;
    if ((rule & kPixasmRuleScalar) && BroadcastComponent(s.swizzle) < 0) return FailOperand(errors, 3703);

    switch (s.type) {
    case kPixasmAttribute: return vertex || FailOperand(errors, 3645);
    case kPixasmConstant: return true;
    case kPixasmTemporary: {
        uint8_t mask = temporaryMask[s.number];
        if (mask == 0) return FailOperand(errors, 3647);
        if (mask == 15 || (internal && !vertex)) return true;
        uint8_t read = SwizzleComponents(s.swizzle);
        return (read & ~mask) == 0 || FailOperand(errors, 3648);
    }
    case kPixasmOutput: return FailOperand(errors, 3646);
    case kPixasmVarying: return !vertex || FailOperand(errors, 3644);
    case kPixasmExtraConstant:
    case kPixasmScratchTemporary:
    case kPixasmInlineTemporary:
    case kPixasmAddressRegister:
        if (internal) return true;
        return FailOperand(errors, 3655);
    default: return FailOperand(errors, 3655);
    }
}

bool Pixasm::Validate(const uint8_t* program, size_t length, bool internal, int32_t level, ShaderErrorContext& errors,
                      const char* kindText) {
    if (!program) return false;
    if (level < 0 || level > 4) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    errors.programKind = kindText;
    if (length <= kPixasmHeaderSize + kPixasmTokenSize - 1) return Fail(errors, kShaderErrorToken, 3615);
    if (program[0] != kPixasmMagic) return Fail(errors, kShaderErrorToken, 3616);
    uint32_t version = Load32(program + 1);
    if (version > 3) return Fail(errors, kShaderErrorNumber, 3617, 3);
    if (program[5] != kPixasmShaderTypeTag) return Fail(errors, kShaderErrorToken, 3618);
    uint8_t shaderType = program[6];
    if (shaderType > 1) return Fail(errors, kShaderErrorToken, 3619);
    int record = LimitsRecord(version, level);
    if (record < 0) return Fail(errors, kShaderErrorNumber, 3725, int32_t(version));
    const PixasmLimits& limits = kPixasmLimits[record];
    bool vertex = shaderType == kPixasmVertexProgram;

    uint8_t mainMasks[kPixasmMaxTemporaries] = {};
    BlockLevel levels[4];
    uint8_t* current = mainMasks;
    uint8_t outputMasks[kPixasmMaxOutputs] = {};
    uint64_t samplers[kPixasmMaxSamplers] = {};
    uint32_t depth = 0;
    uint32_t previous = kPixasmOpcodeCount;

    int32_t tokenNumber = 0;
    for (size_t at = kPixasmHeaderSize; at + kPixasmTokenSize <= length; at += kPixasmTokenSize) {
        errors.tokenNumber = ++tokenNumber;
        Token t = ReadToken(program + at);
        uint32_t op = t.opcode;
        if (op >= kPixasmOpcodeCount) return Fail(errors, kShaderErrorNumber, 3620, int32_t(op));
        const PixasmOpcodeInfo& info = kPixasmOpcodes[op];
        if (IsRejected(op)) return Fail(errors, kShaderErrorOpcode, 3621, 0, info.name);
        if (vertex && IsFragmentOnly(op)) return Fail(errors, kShaderErrorOpcode, 3622, 0, info.name);
        if (IsVersion2(op) && record < 2) return Fail(errors, kShaderErrorOpcode, 3726, 0, info.name);

        errors.operandText = kSourceOperand1;
        if (!ValidateSource(t.source1, info.source1Rule, shaderType, internal, current, limits, errors)) return false;
        errors.operandText = kSourceOperand2;
        if (!ValidateSource(t.source2, info.source2Rule, shaderType, internal, current, limits, errors)) return false;

        Source s1 = ReadSource(t.source1), s2 = ReadSource(t.source2);
        if (!(op >= kPixasmEls && op <= 38)) {
            bool twoSource = IsTwoSource(op);
            if (!twoSource && op != kPixasmMov && s1.type == kPixasmConstant && !internal)
                return Fail(errors, kShaderErrorNumber, 3625, int32_t(op));
            if (twoSource && s1.type == kPixasmConstant && s2.type == kPixasmConstant && !IsIf(op))
                return Fail(errors, kShaderErrorNumber, 3625, int32_t(op));
            if ((op == kPixasmM33 || op == kPixasmM44 || op == kPixasmM43) && s2.swizzle != kPixasmIdentitySwizzle)
                return Fail(errors, kShaderErrorOpcode, 3689, 0, info.name);
            if (twoSource && op != kPixasmTex && (s1.flags & 0x80) && (s2.flags & 0x80))
                return Fail(errors, kShaderErrorOpcode, 3626, 0, info.name);
        }
        if (record >= 2 && IsCompare(op) && s1.raw == s2.raw)
            return Fail(errors, kShaderErrorNumber, 3758, int32_t(op));

        if (IsIf(op)) {
            if (depth >= limits.maxNesting) return Fail(errors, kShaderErrorNumber, 3624, int32_t(op));
            BlockLevel& opened = levels[depth];
            opened.elseSeen = false;
            std::memcpy(opened.thenMasks, current, sizeof opened.thenMasks);
            current = opened.thenMasks;
            ++depth;
        } else if (op == kPixasmEls) {
            if (depth == 0 || levels[depth - 1].elseSeen) return Fail(errors, kShaderErrorNumber, 3752, int32_t(op));
            BlockLevel& inner = levels[depth - 1];
            inner.elseSeen = true;
            // The else branch starts from the then-branch at the outermost level, else from the enclosing
            // level's then-branch.
            const uint8_t* from = depth == 1 ? inner.thenMasks : levels[depth - 2].thenMasks;
            std::memcpy(inner.elseMasks, from, sizeof inner.elseMasks);
            current = inner.elseMasks;
        } else if (op == kPixasmEif) {
            if (depth == 0) return Fail(errors, kShaderErrorNumber, 3623, int32_t(op));
            BlockLevel& closed = levels[depth - 1];
            uint8_t* enclosing = mainMasks;
            if (depth >= 2) {
                BlockLevel& outer = levels[depth - 2];
                enclosing = outer.elseSeen ? outer.elseMasks : outer.thenMasks;
            }
            if (closed.elseSeen)
                for (int i = 0; i < kPixasmMaxTemporaries; ++i)
                    enclosing[i] |= uint8_t(closed.thenMasks[i] & closed.elseMasks[i]);
            current = enclosing;
            --depth;
            if (IsIf(previous) || previous == kPixasmEls) return Fail(errors, kShaderErrorNumber, 3748, int32_t(op));
        }

        if (HasNoDestination(op)) {
            if (t.dest != 0) return Fail(errors, kShaderErrorOpcode, 3627, 0, info.name);
        } else {
            errors.operandText = kDestinationOperand;
            if (!CheckRegister(t.destType, t.destNumber, shaderType, limits, errors)) return false;
            if (t.destMask > 15 || t.destType > (internal ? 31 : 15)) return FailOperand(errors, 3654);
            switch (t.destType) {
            case kPixasmAttribute: return FailOperand(errors, 3651);
            case kPixasmConstant: return FailOperand(errors, 3652);
            case kPixasmTemporary: break;
            case kPixasmOutput:
                if (!vertex && t.destMask != 15) return FailOperand(errors, 3701);
                break;
            case kPixasmVarying:
                if (!vertex) return FailOperand(errors, 3650);
                break;
            case kPixasmSampler: return FailOperand(errors, 3649);
            case kPixasmDepthOutput:
                if (t.destMask != 1) return FailOperand(errors, 3756);
                break;
            case kPixasmScratchTemporary:
            case kPixasmInlineTemporary:
            case kPixasmAddressRegister:
                if (!internal) return FailOperand(errors, 3655);
                break;
            default: return FailOperand(errors, 3655);
            }
            if (t.destMask == 0) return FailOperand(errors, 3653);
            if ((op == kPixasmNrm || op == kPixasmCrs || op == kPixasmM33 || op == kPixasmM43) && t.destMask != 7)
                return Fail(errors, kShaderErrorOpcode, 3628, 0, info.name);

            if (t.destType == kPixasmOutput || t.destType == kPixasmDepthOutput) {
                if (depth > 0) return Fail(errors, kShaderErrorNumber, 3751, t.destNumber);
                if (t.destType == kPixasmOutput) {
                    if (!vertex && (outputMasks[t.destNumber] & t.destMask))
                        return Fail(errors, kShaderErrorNumber, 3744, t.destNumber);
                    outputMasks[t.destNumber] |= t.destMask;
                }
            } else if (t.destType == kPixasmTemporary) {
                current[t.destNumber] |= t.destMask;
            }
        }

        if ((op == kPixasmDdx || op == kPixasmDdy) && depth > 0)
            return Fail(errors, kShaderErrorNumber, 3742, int32_t(op));
        if (op == kPixasmTex) {
            if (depth > 0 && s1.type != kPixasmVarying) return Fail(errors, kShaderErrorNumber, 3741, int32_t(op));
            uint64_t& entry = samplers[s2.number];
            if ((entry >> 32 & 0xFF) == kPixasmSampler) {
                if ((entry & ~kSamplerSpecialBits) != (s2.raw & ~kSamplerSpecialBits))
                    return Fail(errors, kShaderErrorNumber, 3696, s2.number);
                entry |= s2.raw & kSamplerSpecialBits;
            } else {
                entry = s2.raw;
            }
        }
        if (uint32_t(tokenNumber) > limits.maxTokens && !internal)
            return Fail(errors, kShaderErrorNumber, 3629, tokenNumber);
        previous = op;
    }
    if (depth > 0) return Fail(errors, kShaderErrorToken, 3739);
    return true;
}

namespace {

void MarkSource(PixasmSummary& summary, const Source& s, int registers) {
    if (s.type == kPixasmSampler) return;
    uint8_t type = s.type;
    uint32_t number = s.number;
    uint8_t components = SwizzleComponents(s.swizzle);
    if (s.flags & 0x80) {
        type = s.indexType;
        components = uint8_t(1 << (s.indexComponent & 3));
        registers = 1;
        summary.usesIndirect = 1;
    }
    for (int k = 0; k < registers; ++k) {
        uint32_t n = number + uint32_t(k);
        // Internal register types have no numbers limit, so their masks keep only what fits.
        auto mark = [&](uint8_t* masks, uint32_t size) {
            if (n < size) masks[n] |= components;
        };
        switch (type) {
        case kPixasmAttribute: mark(summary.attributeMask, kPixasmMaxAttributes); break;
        case kPixasmConstant: mark(summary.constantMask, kPixasmMaxConstants); break;
        case kPixasmTemporary: mark(summary.temporaryMask, kPixasmMaxTemporaries); break;
        case kPixasmVarying: mark(summary.varyingMask, kPixasmMaxVaryings); break;
        case kPixasmExtraConstant: mark(summary.extraConstantMask, kPixasmExtraRegisters); break;
        case kPixasmScratchTemporary: mark(summary.scratchMask, kPixasmExtraRegisters); break;
        case kPixasmAddressRegister: summary.addressMask |= components; break;
        default: break;
        }
    }
}

void MarkDestination(PixasmSummary& summary, const Token& t, int depth) {
    auto mark = [&](uint8_t* masks, uint32_t size) {
        if (t.destNumber < size) masks[t.destNumber] |= t.destMask;
    };
    switch (t.destType) {
    case kPixasmTemporary: mark(summary.temporaryMask, kPixasmMaxTemporaries); break;
    case kPixasmOutput: mark(summary.outputMask, kPixasmMaxOutputs); break;
    case kPixasmVarying:
        mark(depth > 0 ? summary.varyingConditionalMask : summary.varyingMask, kPixasmMaxVaryings);
        break;
    case kPixasmDepthOutput: summary.depthMask |= t.destMask; break;
    case kPixasmScratchTemporary: mark(summary.scratchMask, kPixasmExtraRegisters); break;
    case kPixasmAddressRegister: summary.addressMask |= t.destMask; break;
    default: break;
    }
}

void BuildConstantRanges(PixasmSummary& summary) {
    int end = summary.shaderType == kPixasmFragmentProgram ? 200 : 250;
    for (int i = 0; i < end;) {
        if (!summary.constantMask[i]) {
            ++i;
            continue;
        }
        int first = i;
        while (i < end && summary.constantMask[i]) ++i;
        if (summary.constantRangeCount < kPixasmMaxConstantRanges) {
            summary.constantRanges[summary.constantRangeCount++] = {int16_t(first), uint16_t(i - first)};
        } else {
            PixasmConstantRange& last = summary.constantRanges[kPixasmMaxConstantRanges - 1];
            last.count = uint16_t(i - last.first);
        }
    }
}

}  // namespace

void Pixasm::Summarize(const uint8_t* program, size_t length, PixasmSummary& summary) {
    std::memset(&summary, 0, sizeof summary);
    ShaderErrorContext errors;
    errors.Init(nullptr, false);
    if (!Validate(program, length, true, kPixasmLevelStandardExtended, errors, nullptr)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    summary.shaderType = program[6];
    summary.version = Load32(program + 1);
    int depth = 0;
    for (size_t at = kPixasmHeaderSize; at + kPixasmTokenSize <= length; at += kPixasmTokenSize) {
        Token t = ReadToken(program + at);
        uint32_t op = t.opcode;
        Source s1 = ReadSource(t.source1), s2 = ReadSource(t.source2);
        if (!(op >= kPixasmEls && op <= 38)) {
            MarkSource(summary, s1, 1);
            if (IsTwoSource(op))
                MarkSource(summary, s2, (op == kPixasmM33 || op == kPixasmM43) ? 3 : op == kPixasmM44 ? 4 : 1);
        }
        if (IsIf(op)) ++depth;
        if (op == kPixasmEif) --depth;
        if (!HasNoDestination(op)) MarkDestination(summary, t, depth);

        switch (op) {
        case kPixasmSin:
        case kPixasmCos: summary.usesSinCos = 1; break;
        case kPixasmDdx:
        case kPixasmDdy: summary.usesDerivatives = 1; break;
        case kPixasmTex:
        case kPixasmTed: {
            ++summary.textureCount;
            // One sampler keeps one setting; the special flags of all its uses add up, as validation saw them.
            uint64_t& entry = summary.samplerTokens[s2.number & (kPixasmMaxSamplers - 1)];
            entry = s2.raw | (entry & kSamplerSpecialBits);
            break;
        }
        case kPixasmKil:
            ++summary.killCount;
            summary.usesKillOrCompare = 1;
            break;
        case kPixasmSge:
        case kPixasmSlt:
        case kPixasmSeq:
        case kPixasmSne:
        case kPixasmSgn: summary.usesKillOrCompare = 1; break;
        default: break;
        }
        ++summary.instructionCount;
    }
    for (int i = 0; i < kPixasmMaxVaryings; ++i) {
        uint8_t& conditional = summary.varyingConditionalMask[i];
        if ((conditional & ~summary.varyingMask[i]) == 0)
            conditional = 0;
        else
            summary.varyingMask[i] |= conditional;
        if (summary.varyingMask[i]) ++summary.varyingCount;
    }
    if (summary.usesIndirect) std::memset(summary.constantMask, 15, sizeof summary.constantMask);
    BuildConstantRanges(summary);
}

bool Pixasm::CheckLink(const PixasmSummary& f, const PixasmSummary& v, ShaderErrorContext& errors) {
    if (f.shaderType != kPixasmFragmentProgram) return Fail(errors, kShaderErrorPlain, 3630);
    if (v.shaderType != kPixasmVertexProgram) return Fail(errors, kShaderErrorPlain, 3631);
    for (int i = 0; i < kPixasmMaxVaryings; ++i) {
        if (f.varyingMask[i] & ~v.varyingMask[i]) return Fail(errors, kShaderErrorVarying, 3632, i);
        if (v.varyingMask[i] != 0 && v.varyingMask[i] != 15) return Fail(errors, kShaderErrorVarying, 3633, i);
    }
    if (f.outputMask[0] != 15) return Fail(errors, kShaderErrorPlain, 3634);
    // Output by output, so a gap before a partly written output is reported as the gap.
    for (int i = 1; i < kPixasmMaxOutputs; ++i) {
        if (f.outputMask[i] != 0 && f.outputMask[i] != 15) return Fail(errors, kShaderErrorPlain, 3634);
        if (i >= 2 && f.outputMask[i] && !f.outputMask[i - 1]) return Fail(errors, kShaderErrorPlain, 3775);
    }
    if (v.outputMask[0] != 15) return Fail(errors, kShaderErrorPlain, 3635);
    if (f.version != v.version) return Fail(errors, kShaderErrorPlain, 3757);
    return true;
}
