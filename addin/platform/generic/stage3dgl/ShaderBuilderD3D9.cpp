#include "platform/generic/stage3dgl/ShaderBuilderD3D9.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/PlayerTrace.h"

namespace {

// Register types of the token format.
enum : uint32_t {
    kTemp = 0,
    kInput = 1,
    kConst = 2,
    kAddress = 3,  // also the pixel shader's texture registers
    kPosition = 4,
    kOutput = 6,
    kColorOut = 8,
    kDepthOut = 9,
    kSampler = 10,
    kUnknownType = 17,
    kPredicate = 19,
};

// Opcodes of the token format.
enum : uint32_t {
    kOpMov = 1,
    kOpAdd = 2,
    kOpMad = 4,
    kOpMul = 5,
    kOpSlt = 12,
    kOpSge = 13,
    kOpFrc = 19,
    kOpDcl = 31,
    kOpSinCos = 37,
    kOpIfc = 41,
    kOpElse = 42,
    kOpEndIf = 43,
    kOpMova = 46,
    kOpTexKill = 65,
    kOpDef = 81,
    kOpCmp = 88,
    kOpSetp = 94,
};

constexpr uint32_t kRelativeA0x = 0xB0000000u;
constexpr uint32_t kPredicateDest = 0xB00F1000u, kPredicateTrue = 0xB0E41000u, kPredicateFalse = 0xBDE41000u;
constexpr uint32_t kSaturate = 1, kNegate = 1;
constexpr uint8_t kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF, kXYZW = 0xE4;

constexpr uint32_t TypeBits(uint32_t type) { return (type & 7) << 28 | (type >> 3 & 3) << 11; }
constexpr uint32_t Op(uint32_t opcode, uint32_t length) { return opcode | length << 24; }
constexpr uint32_t Dst(uint32_t type, uint32_t reg, uint32_t mask, uint32_t modifier = 0) {
    return 0x80000000u | TypeBits(type) | (reg & 0x7FF) | (mask & 15) << 16 | (modifier & 15) << 20;
}
constexpr uint32_t Src(uint32_t type, uint32_t reg, uint32_t swizzle, uint32_t modifier = 0) {
    return 0x80000000u | TypeBits(type) | (reg & 0x7FF) | (swizzle & 0xFF) << 16 | (modifier & 15) << 24;
}
constexpr uint32_t WithMask(uint32_t destination, uint32_t mask) { return (destination & ~0x000F0000u) | mask << 16; }

uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

struct Direct {
    uint32_t pixasm, opcode, operands;
};
// Instructions with one counterpart: destination, first source, and for three operands the second.
constexpr Direct kDirect[] = {
    {kPixasmMov, 1, 2},  {kPixasmAdd, 2, 3},  {kPixasmMul, 5, 3},  {kPixasmRcp, 6, 2},  {kPixasmMin, 10, 3},
    {kPixasmMax, 11, 3}, {kPixasmFrc, 19, 2}, {kPixasmRsq, 7, 2},  {kPixasmPow, 32, 3}, {kPixasmLog, 15, 2},
    {kPixasmExp, 14, 2}, {kPixasmNrm, 36, 2}, {kPixasmCrs, 33, 3}, {kPixasmDp3, 8, 3},  {kPixasmDp4, 9, 3},
    {kPixasmAbs, 35, 2}, {kPixasmM33, 23, 3}, {kPixasmM44, 20, 3}, {kPixasmM43, 21, 3}, {kPixasmDdx, 91, 2},
    {kPixasmDdy, 92, 2}, {kPixasmTed, 95, 3}, {kPixasmTex, 66, 3},
};

const Direct* FindDirect(uint32_t op) {
    for (const Direct& d : kDirect)
        if (d.pixasm == op) return &d;
    return nullptr;
}

// The builder's constants cK..cK+3.
constexpr float kConstants[4][4] = {{0.0f, 1.0f, 0.0f, 0.0f},
                                    {-1.5500992e-06f, -2.1701389e-05f, 0.0026041667f, 0.00026041668f},
                                    {-0.020833334f, -0.125f, 1.0f, 0.5f},
                                    {0.15915494f, 0.5f, 6.2831855f, -3.1415927f}};

bool IsSetCompare(uint32_t op) {
    return op == kPixasmSge || op == kPixasmSlt || op == kPixasmSgn || op == kPixasmSeq || op == kPixasmSne;
}

}  // namespace

uint32_t ShaderBuilderD3D9::MakeDestToken(int32_t kind, const uint8_t* p, uint32_t resultModifier) const {
    const uint32_t number = uint32_t(p[0] | p[1] << 8), mask = p[2] & 15u, type = p[3];
    const bool vertex = kind == 0;
    const bool model3 = m_major == 3;
    switch (type) {
    case kPixasmAttribute: return Dst(kInput, number, mask, resultModifier);
    case kPixasmConstant: return Dst(kConst, number, mask, resultModifier);
    case kPixasmExtraConstant: return Dst(kConst, m_extraConstantBase + number, mask, resultModifier);
    case kPixasmTemporary: return Dst(kTemp, number, mask, resultModifier);
    case kPixasmOutput:
        // The vertex position goes through the position temporary, which the epilogue offsets.
        return vertex ? Dst(kTemp, m_scratchBase + 4, mask, resultModifier)
                      : Dst(kColorOut, number, mask, resultModifier);
    case kPixasmVarying:
        if (vertex) return Dst(kOutput, number, mask, resultModifier);
        return Dst(model3 ? kInput : kAddress, number, mask, resultModifier);
    case kPixasmDepthOutput:
        if (!vertex) return 0x901F0800u;
        break;
    case kPixasmScratchTemporary: return Dst(kTemp, m_scratchBase + number, mask, resultModifier);
    case kPixasmAddressRegister: return Dst(kAddress, number, mask, resultModifier);
    default: break;
    }
    ZORVEL_ASSERT_FAILED();
    return Dst(kUnknownType, number, mask, resultModifier);
}

uint32_t ShaderBuilderD3D9::MakeSourceToken(int32_t kind, const uint8_t* p, uint32_t sourceModifier) const {
    const bool indirect = (p[7] & 0x80) != 0;
    const uint32_t number = indirect ? p[2] : uint32_t(p[0] | p[1] << 8);
    const uint32_t swizzle = p[3], type = p[4];
    const bool vertex = kind == 0;
    const bool model3 = m_major == 3;
    uint32_t token = 0;
    switch (type) {
    case kPixasmAttribute:
        token = Src(kInput, vertex && number < kPixasmMaxAttributes ? m_attributeRegister[number] : number, swizzle,
                    sourceModifier);
        break;
    case kPixasmConstant: token = Src(kConst, number, swizzle, sourceModifier); break;
    case kPixasmExtraConstant: token = Src(kConst, m_extraConstantBase + number, swizzle, sourceModifier); break;
    case kPixasmTemporary: token = Src(kTemp, number, swizzle, sourceModifier); break;
    case kPixasmScratchTemporary: token = Src(kTemp, m_scratchBase + number, swizzle, sourceModifier); break;
    case kPixasmOutput:
        if (vertex) {
            ZORVEL_ASSERT_FAILED();
            token = Src(model3 ? kOutput : kPosition, number, swizzle, sourceModifier);
        } else {
            token = Src(kColorOut, number, swizzle, sourceModifier);
        }
        break;
    case kPixasmVarying:
        token = Src(vertex ? kOutput : model3 ? kInput : kAddress, number, swizzle, sourceModifier);
        break;
    case kPixasmSampler: return 0xA0E40800u | (number & 0x7FF);
    case kPixasmDepthOutput:
        if (!vertex && model3) {
            token = Src(kDepthOut, number, swizzle, sourceModifier);
            break;
        }
        ZORVEL_ASSERT_FAILED();
        token = Src(kUnknownType, number, swizzle, sourceModifier);
        break;
    case kPixasmAddressRegister: token = Src(kAddress, number, swizzle, sourceModifier); break;
    default:
        ZORVEL_ASSERT_FAILED();
        token = Src(kUnknownType, number, swizzle, sourceModifier);
        break;
    }
    return indirect ? token | 1u << 13 : token;
}

ShaderBuilderD3D9::ShaderBuilderD3D9(bool constrained, SwiftRenderDevice* device, GPUResourceList* owner)
    : m_constrained(constrained), m_device(device), m_owner(owner) {}

ShaderBuilderD3D9::~ShaderBuilderD3D9() = default;

void ShaderBuilderD3D9::Attach(Context3D* context) {
    m_context = context;
    if (m_device == nullptr) return;
    // The pair keeps its own reference on the device.
    m_device->AddRef();
    m_pair = std::make_unique<ShadersSwift>(m_device, m_owner);
}

const ShaderCode* ShaderBuilderD3D9::Code(int32_t kind) const {
    if (kind != 0 && kind != 1) return nullptr;
    return m_pair != nullptr ? m_pair->Code(kind) : m_code[kind].get();
}

bool ShaderBuilderD3D9::SetShaderCode(int32_t kind, const void* code) {
    const auto* stream = static_cast<const ShaderCode*>(code);
    if (stream == nullptr || m_pair == nullptr || (kind != 0 && kind != 1) || m_pair->HasCode(kind)) {
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    // The pair keeps a copy of the finished stream, ended once.
    auto copy = std::make_unique<ShaderCode>();
    const int64_t body = stream->Ended() ? stream->Count() - 1 : stream->Count();
    copy->Reserve(body + 1);
    for (int64_t i = 0; i < body; ++i) copy->Append(stream->Tokens()[i]);
    copy->End();
    m_pair->SetCode(kind, std::move(copy));
    return true;
}

Shaders* ShaderBuilderD3D9::TakeShaders() {
    if (m_context == nullptr) return nullptr;
    if (m_pair == nullptr) {
        if (m_device != nullptr) ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    std::unique_ptr<ShadersSwift> pair = std::move(m_pair);
    return pair->CreateShaders() ? pair.release() : nullptr;
}

void ShaderBuilderD3D9::SetLimits(ShaderCodeStats& s) const {
    const bool c = m_constrained;
    s.instructionLimitFragment = c ? 96 : 2048;
    s.instructionLimitVertex = c ? 256 : 2048;
    s.arithmeticLimit = c ? 64 : 2048;
    s.textureLimit = c ? 32 : 2048;
    s.constantLimitFragment = c ? 32 : 1024;
    s.constantLimitVertex = c ? 256 : 1024;
    s.temporaryLimit = 12;
    s.inputLimit = c ? 8 : 16;
    s.dependentReadLimit = c ? 4 : 2048;
    s.reservedLimit = 8;
}

bool ShaderBuilderD3D9::BuildShader(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary) {
    if (kind != 0 && kind != 1) return false;
    m_code[kind].reset();
    const bool vertex = kind == 0;
    if (program == nullptr || length <= 30) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    uint32_t version = Load32(program + 1);
    if (program[0] != kPixasmMagic || version > 4) ZORVEL_ASSERT_FAILED();
    if (version > 4) version = 4;
    uint32_t versionToken;
    if (version >= 2) {
        if (m_constrained) ZORVEL_ASSERT_FAILED();
        m_major = 3;
        m_minor = 0;
        versionToken = vertex ? 0xFFFE0300u : 0xFFFF0300u;
    } else {
        m_major = 2;
        m_minor = m_constrained ? 0 : 1;
        versionToken = (vertex ? 0xFFFE0200u : 0xFFFF0200u) | uint32_t(m_minor);
    }

    uint64_t options = vertex ? 0x07B34370ull : 0x1B31DD321Bull;
    if (m_constrained) options |= vertex ? 0x80000000ull : 0x08000000ull;
    PixasmRewritten rewritten;
    if (!rewritten.Rewrite(program, length, options, summary)) return false;
    program = rewritten.program();
    length = rewritten.length();

    const PixasmLimits& row = kPixasmLimits[m_constrained ? 0 : version];
    m_extraConstantBase = vertex ? row.vertexConstants : row.fragmentConstants;
    m_scratchBase = row.temporaries;

    auto code = std::make_unique<ShaderCode>();
    code->Reserve(1);
    code->Append(versionToken);
    auto dcl = [&](uint32_t usage, uint32_t reg) {
        code->Reserve(3);
        code->Append(Op(kOpDcl, 2));
        code->Append(usage);
        code->Append(reg);
    };
    if (!vertex) {
        for (uint32_t i = 0; i < kPixasmMaxVaryings; ++i) {
            if (!summary.varyingMask[i]) continue;
            if (m_major == 3)
                dcl(0x80000005u | i << 16, 0x900F0000u | i);
            else
                dcl(0x80000000u, 0xB00F0000u | i);
        }
        for (uint32_t j = 0; j < kPixasmMaxSamplers; ++j) {
            const uint64_t sampler = summary.samplerTokens[j];
            if (sampler == 0) continue;
            dcl((sampler >> 44 & 15) == 1 ? 0x98000000u : 0x90000000u, 0xA00F0800u | j);
        }
    } else {
        for (uint32_t n = 0; n < kPixasmMaxAttributes; ++n) {
            if (!summary.attributeMask[n]) continue;
            dcl(0x80000005u | n << 16, 0x900F0000u | n);
            m_attributeRegister[n] = n;
        }
        if (m_major == 3) {
            for (uint32_t i = 0; i < kPixasmMaxVaryings; ++i)
                if (summary.varyingMask[i]) dcl(0x80000005u | i << 16, 0xE00F0000u | i);
            dcl(0x80000000u, 0xE00F000Bu);
        }
    }

    const size_t tokens = (length - kPixasmHeaderSize) / kPixasmTokenSize;
    bool compares = false, sines = false;
    for (size_t k = 0; k < tokens; ++k) {
        const uint32_t op = Load32(program + kPixasmHeaderSize + k * kPixasmTokenSize);
        compares |= IsSetCompare(op);
        sines |= op == kPixasmSin || op == kPixasmCos;
    }
    const bool defined[4] = {summary.extraConstantMask[0] || compares || sines, summary.extraConstantMask[1] || sines,
                             summary.extraConstantMask[2] || sines, summary.extraConstantMask[3] || sines};
    for (uint32_t n = 0; n < 4; ++n) {
        if (!defined[n]) continue;
        code->Reserve(6);
        code->Append(Op(kOpDef, 5));
        code->Append(Dst(kConst, m_extraConstantBase + n, 15));
        for (float f : kConstants[n]) code->Append(Bits(f));
    }

    for (size_t k = 0; k < tokens; ++k)
        if (!Translate(kind, program + kPixasmHeaderSize + k * kPixasmTokenSize, *code)) return false;

    if (vertex) {
        const uint32_t p = m_scratchBase + 4;
        code->Reserve(5);
        code->Append(Op(kOpMad, 4));
        code->Append(m_major == 3 ? 0xE00F000Bu : 0xC00F0000u);
        code->Append(Src(kTemp, p, kWWWW));
        code->Append(Src(kConst, kOffsetConstant, kXYZW));
        code->Append(Src(kTemp, p, kXYZW));
    }
    code->End();
    code->AnalyzeUsage(m_stats[kind]);
    SetLimits(m_stats[kind]);
    if (m_pair != nullptr)
        m_pair->SetCode(kind, std::move(code));
    else
        m_code[kind] = std::move(code);
    return true;
}

bool ShaderBuilderD3D9::Translate(int32_t kind, const uint8_t* t, ShaderCode& code) {
    const uint32_t op = Load32(t);
    const uint8_t* d = t + 4;
    const uint8_t* s1 = t + 8;
    const uint8_t* s2 = t + 16;
    const bool vertex = kind == 0;
    const uint32_t S = m_scratchBase, K = m_extraConstantBase;
    const uint32_t mask = d[2] & 15u;
    const bool twoSources = Pixasm::IsTwoSourceOpcode(op);
    const bool relative = vertex && ((s1[7] & 0x80) || (twoSources && (s2[7] & 0x80)));
    // The first instruction of a translation carries the relative-address token after its operands.
    bool relativePending = relative;
    auto emit = [&](std::initializer_list<uint32_t> tokens) {
        const bool withRelative = relativePending;
        relativePending = false;
        code.Reserve(int64_t(tokens.size()) + (withRelative ? 1 : 0));
        bool first = true;
        for (uint32_t token : tokens) {
            code.Append(first && withRelative ? token + (1u << 24) : token);
            first = false;
        }
        if (withRelative) code.Append(kRelativeA0x);
    };
    const uint32_t dest = MakeDestToken(kind, d, 0);
    if (op > kPixasmSne) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }

    if (op == kPixasmMov && d[3] == kPixasmAddressRegister) {
        emit({Op(kOpMova, 2), dest, MakeSourceToken(kind, s1, 0)});
        return true;
    }
    const bool compareRule =
        op == kPixasmSeq || op == kPixasmSne || (!vertex && (op == kPixasmSge || op == kPixasmSlt));
    if (const Direct* direct = FindDirect(op)) {
        if (direct->operands == 2)
            emit({Op(direct->opcode, 2), dest, MakeSourceToken(kind, s1, 0)});
        else
            emit({Op(direct->opcode, 3), dest, MakeSourceToken(kind, s1, 0), MakeSourceToken(kind, s2, 0)});
        return true;
    }
    switch (op) {
    case kPixasmSub:
        emit({Op(kOpAdd, 3), dest, MakeSourceToken(kind, s1, 0), MakeSourceToken(kind, s2, kNegate)});
        return true;
    case kPixasmNeg: emit({Op(kOpMov, 2), dest, MakeSourceToken(kind, s1, kNegate)}); return true;
    case kPixasmSat:
        if (vertex) ZORVEL_ASSERT_FAILED();
        emit({Op(kOpMov, 2), MakeDestToken(kind, d, kSaturate), MakeSourceToken(kind, s1, 0)});
        return true;
    case kPixasmIfe:
    case kPixasmIne:
    case kPixasmIfg:
    case kPixasmIfl: {
        static const uint32_t kComparisons[4] = {2, 5, 1, 4};
        emit({Op(kOpIfc, 2) | kComparisons[op - kPixasmIfe] << 16, MakeSourceToken(kind, s1, 0),
              MakeSourceToken(kind, s2, 0)});
        return true;
    }
    case kPixasmEls: emit({Op(kOpElse, 0)}); return true;
    case kPixasmEif: emit({Op(kOpEndIf, 0)}); return true;
    case kPixasmKil:
        if (vertex || s1[4] != kPixasmScratchTemporary) {
            ZORVEL_ASSERT_FAILED();
            return true;
        }
        emit({Op(kOpTexKill, 1), 0x800F0000u | (S + uint32_t(s1[0] | s1[1] << 8))});
        return true;
    case kPixasmSin:
    case kPixasmCos: {
        const bool sine = op == kPixasmSin;
        emit({Op(kOpMov, 2), Dst(kTemp, S, mask), MakeSourceToken(kind, s1, 0)});
        emit({Op(kOpMad, 4), Dst(kTemp, S, mask), Src(kTemp, S, kXYZW), Src(kConst, K + 3, kXXXX),
              Src(kConst, K + 3, kYYYY)});
        emit({Op(kOpFrc, 2), Dst(kTemp, S, mask), Src(kTemp, S, kXYZW)});
        emit({Op(kOpMad, 4), Dst(kTemp, S, mask), Src(kTemp, S, kXYZW), Src(kConst, K + 3, kZZZZ),
              Src(kConst, K + 3, kWWWW)});
        for (uint32_t i = 0; i < 4; ++i) {
            if (!(mask & 1u << i)) continue;
            const uint32_t broadcast = i | i << 2 | i << 4 | i << 6;
            const uint32_t into = Dst(kTemp, S + 1, sine ? 2 : 1);
            if (m_major == 3)
                emit({Op(kOpSinCos, 2), into, Src(kTemp, S, broadcast)});
            else
                emit({Op(kOpSinCos, 4), into, Src(kTemp, S, broadcast), Src(kConst, K + 1, kXYZW),
                      Src(kConst, K + 2, kXYZW)});
            emit({Op(kOpMov, 2), WithMask(dest, 1u << i), Src(kTemp, S + 1, sine ? kYYYY : kXXXX)});
        }
        return true;
    }
    case kPixasmSge:
    case kPixasmSlt:
        if (vertex) {
            emit({Op(op == kPixasmSge ? kOpSge : kOpSlt, 3), dest, MakeSourceToken(kind, s1, 0),
                  MakeSourceToken(kind, s2, 0)});
            return true;
        }
        break;
    case kPixasmSgn:
        if (vertex) {
            emit({Op(34, 2), dest, MakeSourceToken(kind, s1, 0)});
            return true;
        }
        ZORVEL_ASSERT_FAILED();
        return false;
    default: break;
    }
    if (!compareRule) {
        // div, sqt and the codes that name no instruction: the rewrite should have removed them.
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const uint32_t a = MakeSourceToken(kind, s1, 0), b = MakeSourceToken(kind, s2, 0);
    const uint32_t zero = Src(kConst, K, kXXXX), one = Src(kConst, K, kYYYY);
    if (!m_constrained) {
        const uint32_t comparison = op == kPixasmSge ? 3 : op == kPixasmSlt ? 4 : op == kPixasmSeq ? 2 : 5;
        emit({Op(kOpSetp, 3) | comparison << 16, kPredicateDest, a, b});
        emit({Op(kOpMov, 3) | 1u << 28, dest, kPredicateFalse, zero});
        emit({Op(kOpMov, 3) | 1u << 28, dest, kPredicateTrue, one});
        return true;
    }
    if (vertex) {
        // Equal and not equal have no form in the smallest vertex model.
        ZORVEL_ASSERT_FAILED();
        return true;
    }
    const uint32_t negatedB = MakeSourceToken(kind, s2, kNegate), negatedA = MakeSourceToken(kind, s1, kNegate);
    if (op == kPixasmSge || op == kPixasmSlt) {
        emit({Op(kOpAdd, 3), Dst(kTemp, S, mask), a, negatedB});
        emit({Op(kOpCmp, 4), dest, Src(kTemp, S, kXYZW), op == kPixasmSge ? one : zero, op == kPixasmSge ? zero : one});
        return true;
    }
    const uint32_t hit = op == kPixasmSeq ? one : zero, miss = op == kPixasmSeq ? zero : one;
    emit({Op(kOpAdd, 3), Dst(kTemp, S, mask), a, negatedB});
    emit({Op(kOpCmp, 4), Dst(kTemp, S, mask), Src(kTemp, S, kXYZW), hit, miss});
    emit({Op(kOpAdd, 3), Dst(kTemp, S + 1, mask), b, negatedA});
    emit({Op(kOpCmp, 4), Dst(kTemp, S + 1, mask), Src(kTemp, S + 1, kXYZW), hit, miss});
    if (op == kPixasmSeq)
        emit({Op(kOpMul, 3), dest, Src(kTemp, S, kXYZW), Src(kTemp, S + 1, kXYZW)});
    else
        emit({Op(kOpAdd, 3), MakeDestToken(kind, d, kSaturate), Src(kTemp, S, kXYZW), Src(kTemp, S + 1, kXYZW)});
    return true;
}
