#include "platform/generic/stage3dgl/ShaderBuilderGLSL.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {

struct GlslOpcodeInfo {
    uint32_t flags;
    const char* format;
};

constexpr uint32_t kHasDestination = 0x1, kNeedsSource1 = 0x2, kNeedsSource2 = 0x4, kScalar = 0x8, kFullWidth = 0x20,
                   kSpecial = 0x8000;

// clang-format off
const GlslOpcodeInfo kGlslOpcodes[kPixasmOpcodeCount] = {
    {0x1C0003, "%s(%s)"}, {0x9C0007, "%s(%s + %s)"}, {0x9C0007, "%s(%s - %s)"}, {0x9C0007, "%s(%s * %s)"},
    {0x9C0007, "%s(%s / %s)"}, {0x1C0003, "%s(1.0)/%s"}, {0x9C0007, "%s(min(%s,%s))"}, {0x9C0007, "%s(max(%s,%s))"},
    {0x1C0003, "%s(fract(%s))"}, {0x1C0003, "%s(sqrt(abs(%s)))"}, {0x1C0003, "%s(inversesqrt(abs(%s)))"},
    {0x9C0007, "%s(pow(abs(%s),%s))"}, {0x1C0003, "%s(log2(abs(%s)))"}, {0x1C0003, "%s(exp2(%s))"},
    {0x1C8003, "%s(normalize(%s))"}, {0x1C0003, "%s(sin(%s))"}, {0x1C0003, "%s(cos(%s))"},
    {0x9C0027, "%s(cross(vec3(%s),vec3(%s)))"}, {0x9C0027, "%s(dot(vec3(%s),vec3(%s)))"},
    {0x9C0027, "%s(dot(vec4(%s),vec4(%s)))"}, {0x1C0003, "%s(abs(%s))"}, {0x1C0003, "%s(%s * -1.0)"},
    {0x1C0003, "%s(clamp(%s,0.0,1.0))"}, {0x4000, nullptr}, {0x4000, nullptr}, {0x4000, nullptr},
    {0x1C0003, "%s(dFdx(%s))"}, {0x1C0003, "%s(-yflip*dFdy(%s))"},
    {0x24000E, "if (float(%s)==float(%s)) {"}, {0x24000E, "if (float(%s)!=float(%s)) {"},
    {0x24000E, "if (float(%s)>=float(%s)) {"}, {0x24000E, "if (float(%s)<float(%s)) {"},
    {0, "} else {"}, {0, "}"}, {0x4000, nullptr}, {0x4000, nullptr}, {0x4000, nullptr}, {0x4000, nullptr},
    {0x6C8037, "%s(texture2DLod(%s,vec2(%s)%s)"}, {0x4800A, "if(float(%s)>=0.0) {\n"},
    {0x6C8037, "%s(texture2D(%s,vec2(%s)%s)"}, {0x9C8007, "%s(greaterThanEqual(%s,%s))"},
    {0x9C8007, "%s(lessThan(%s,%s))"}, {0x1C0003, "%s(sign(%s))"}, {0x9C8007, "%s(equal(%s,%s))"},
    {0x9C8007, "%s(notEqual(%s,%s))"},
};
// clang-format on

constexpr char kComponent[4] = {'x', 'y', 'z', 'w'};
constexpr const char* kTypeNames[5] = {"", "float", "vec2", "vec3", "vec4"};
constexpr size_t kNameLimit = 63;

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(buffer, size_t(n) < sizeof buffer ? size_t(n) : sizeof buffer - 1);
}

uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Load64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

int Components(uint8_t mask) { return (mask & 1) + (mask >> 1 & 1) + (mask >> 2 & 1) + (mask >> 3 & 1); }

std::string MaskSuffix(uint8_t mask) {
    if (mask == 15) return "";
    std::string s = ".";
    for (int c = 0; c < 4; ++c)
        if (mask >> c & 1) s += kComponent[c];
    return s;
}

// The alpha-plane sampler: format value 2 in bits 0, 1 and 3 with special flag 8.
bool IsAlphaPlaneSampler(uint64_t token) { return (token >> 40 & 0xB) == 2 && (token >> 48 & 8) != 0; }

std::string Substitute(const char* format, const std::string* fills, int count) {
    std::string out;
    int next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            if (next < count) out += fills[next];
            ++next;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

struct ShaderBuilderGLSL::Token {
    uint32_t opcode;
    uint16_t destNumber;
    uint8_t mask, destType;
    const uint8_t* source1;
    const uint8_t* source2;
};

void ShaderBuilderGLSL::Attach(Context3D*) { Reset(); }

bool ShaderBuilderGLSL::BuildShader(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary) {
    return Translate(kind, program, length, summary, nullptr, nullptr, false, 2);
}

bool ShaderBuilderGLSL::SetShaderCode(int32_t, const void* code) {
    if (!code) ZORVEL_ASSERT_FAILED();
    return false;
}

void ShaderBuilderGLSL::AddConstantName(int32_t kind, int32_t number, const char* name) {
    if ((kind != 0 && kind != 1) || !name) return;
    m_constantNames[kind].push_back({number, std::string(name).substr(0, kNameLimit)});
}

void ShaderBuilderGLSL::AddAttributeBinding(int32_t location, const char* name) {
    if (name) m_attributes.push_back({location, std::string(name).substr(0, kNameLimit)});
}

void ShaderBuilderGLSL::AddSamplerBinding(int32_t unit, const char* name) {
    if (name) m_samplers.push_back({unit, std::string(name).substr(0, kNameLimit)});
}

bool ShaderBuilderGLSL::AppendDeclaration(int32_t kind, const char* text) {
    if ((kind != 0 && kind != 1) || !text || !*text) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (m_state[kind] == kEmpty) m_state[kind] = kWritten;
    m_declarations[kind] += text;
    return true;
}

bool ShaderBuilderGLSL::AppendBody(int32_t kind, const char* text) {
    if ((kind != 0 && kind != 1) || !text || !*text) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (m_state[kind] == kEmpty) m_state[kind] = kWritten;
    m_body[kind] += text;
    return true;
}

void ShaderBuilderGLSL::Reset() {
    for (int k = 0; k < 2; ++k) {
        m_declarations[k].clear();
        m_body[k].clear();
        m_state[k] = kEmpty;
    }
}

std::string ShaderBuilderGLSL::Source(int32_t kind) const {
    if (kind < 0 || kind > 1 || m_state[kind] == kEmpty) return {};
    return m_declarations[kind] + "void main() {\n" + m_body[kind] + "}";
}

std::string ShaderBuilderGLSL::RegisterText(int32_t kind, uint8_t type, uint16_t number) const {
    switch (type) {
    case kPixasmAttribute:
        if (kind != 0) ZORVEL_ASSERT_FAILED();
        return Format("a%d", number);
    case kPixasmConstant:
        if (kind == 0 && m_useConstantArray) return Format("vcarrr[%d]", number);
        return Format("%cc%d", kind ? 'f' : 'v', number);
    case kPixasmTemporary: return Format("t%d", number);
    case kPixasmVarying: return Format("v%d", number);
    case kPixasmScratchTemporary: return Format("intt%d", number);
    case kPixasmInlineTemporary: return Format("inltmp%d", number);
    case kPixasmExtraConstant:
        if (number >= kPixasmExtraRegisters) {
            ZORVEL_ASSERT_FAILED();
            return "vec4(0.0)";
        }
        return Format("vec4(%f,%f,%f,%f)", double(kPixasmExtraConstants[number][0]),
                      double(kPixasmExtraConstants[number][1]), double(kPixasmExtraConstants[number][2]),
                      double(kPixasmExtraConstants[number][3]));
    default: ZORVEL_ASSERT_FAILED(); return "t0";
    }
}

std::string ShaderBuilderGLSL::SourceText(int32_t kind, const uint8_t* p, uint8_t mask, bool scalar,
                                          bool fullWidth) const {
    const uint16_t number = uint16_t(p[0] | p[1] << 8);
    const uint8_t offset = p[2], swizzle = p[3], type = p[4], indexType = p[5], indexComponent = p[6];
    const bool indirect = (p[7] & 0x80) != 0;
    if (type == kPixasmSampler) {
        if (kind != 1) ZORVEL_ASSERT_FAILED();
        const uint64_t token = Load64(p);
        return Format(IsAlphaPlaneSampler(token) && mask == 15 ? "w%d" : "s%d", number);
    }
    std::string text;
    if (indirect) {
        if (kind != 0 || !m_useConstantArray) ZORVEL_ASSERT_FAILED();
        // Clamped (in floats: the old GLSL has no integer clamp): an out-of-range uniform array read is
        // undefined.
        text =
            Format("vcarrr[int(clamp(float(int(%s.%c)+%d),0.0,%d.0))]", RegisterText(kind, indexType, number).c_str(),
                   kComponent[indexComponent & 3], offset, ShadersGLSL::kVertexConstants - 1);
    } else {
        text = RegisterText(kind, type, number);
    }
    if (scalar) {
        if (Pixasm::BroadcastComponent(swizzle) < 0) ZORVEL_ASSERT_FAILED();
        return text + "." + kComponent[swizzle & 3];
    }
    if (fullWidth) mask = 15;
    if (mask == 15) {
        if (swizzle == kPixasmIdentitySwizzle) return text;
        text += '.';
        for (int c = 0; c < 4; ++c) text += kComponent[swizzle >> (2 * c) & 3];
        return text;
    }
    text += '.';
    for (int c = 0; c < 4; ++c)
        if (mask >> c & 1) text += kComponent[swizzle >> (2 * c) & 3];
    return text;
}

std::string ShaderBuilderGLSL::Destination(int32_t kind, const Token& t, bool tegraKill, const char*& typeName) const {
    if (t.destType == kPixasmDepthOutput) {
        typeName = "float";
        return "tmp_FragDepth";
    }
    if (t.mask == 0) ZORVEL_ASSERT_FAILED();
    typeName = kTypeNames[t.mask == 0 ? 4 : Components(t.mask)];
    std::string text;
    switch (t.destType) {
    case kPixasmTemporary: text = Format("t%d", t.destNumber); break;
    case kPixasmOutput:
        text = kind == 0       ? "outpos"
               : tegraKill     ? "outColor"
               : m_useFragData ? Format("gl_FragData[%d]", t.destNumber)
                               : "gl_FragColor";
        break;
    case kPixasmVarying: text = Format("v%d", t.destNumber); break;
    case kPixasmScratchTemporary: text = Format("intt%d", t.destNumber); break;
    case kPixasmInlineTemporary: text = Format("inltmp%d", t.destNumber); break;
    default:
        ZORVEL_ASSERT_FAILED();
        text = "t0";
        break;
    }
    return text + MaskSuffix(t.mask);
}

bool ShaderBuilderGLSL::Declare(int32_t kind, const PixasmSummary& s, bool tegraKill) {
    const bool vertex = kind == 0;
    if (vertex || s.usesDerivatives) AppendDeclaration(kind, "uniform float yflip;\n");
    if (vertex && s.usesIndirect) {
        AppendDeclaration(kind, Format("uniform vec4 vcarrr[%d];\n", ShadersGLSL::kVertexConstants).c_str());
        m_useConstantArray = true;
    } else {
        const int count = vertex ? ShadersGLSL::kVertexConstants : ShadersGLSL::kFragmentConstants;
        for (int i = 0; i < count; ++i)
            if (s.constantMask[i])
                AppendDeclaration(kind, Format("uniform vec4 %cc%d;\n", vertex ? 'v' : 'f', i).c_str());
        if (vertex) m_useConstantArray = false;
    }
    for (int i = 0; i < kPixasmExtraRegisters; ++i)
        if (s.scratchMask[i]) AppendDeclaration(kind, Format("vec4 intt%d;\n", i).c_str());
    for (int i = 0; i < kPixasmMaxTemporaries; ++i)
        if (s.temporaryMask[i]) AppendDeclaration(kind, Format("vec4 t%d;\n", i).c_str());
    if (m_adrenoNormalize && !vertex) AppendDeclaration(kind, "highp vec4 ht;\n");
    for (int i = 0; i < kPixasmMaxVaryings; ++i)
        if (s.varyingMask[i]) AppendDeclaration(kind, Format("varying vec4 v%d;\n", i).c_str());
    int32_t location = 0;
    for (int i = 0; i < kPixasmMaxAttributes; ++i)
        if (s.attributeMask[i]) {
            AppendDeclaration(kind, Format("attribute vec4 a%d;\n", i).c_str());
            AddAttributeBinding(location++, Format("a%d", i).c_str());
        }
    int32_t unit = 0;
    for (int i = 0; i < kPixasmMaxSamplers; ++i, ++unit) {
        const uint64_t token = s.samplerTokens[i];
        if ((token >> 32 & 0xff) != kPixasmSampler) continue;
        if (int32_t(token & 0xffff) != i) ZORVEL_ASSERT_FAILED();
        const int32_t number = int32_t(token & 0xffff);
        const uint32_t dimension = uint32_t(token >> 44 & 15);
        const char* dim = dimension == 0 ? "2D" : dimension == 1 ? "Cube" : dimension == 2 ? "3D" : "";
        AppendDeclaration(kind, Format("uniform sampler%s s%d;\n", dim, number).c_str());
        AddSamplerBinding(unit, Format("s%d", number).c_str());
        if (IsAlphaPlaneSampler(token)) {
            AppendDeclaration(kind, Format("uniform sampler%s w%d;\n", dim, number).c_str());
            AddSamplerBinding(++unit, Format("w%d", number).c_str());
        }
    }
    if (vertex) AppendDeclaration(kind, "vec4 outpos;\n");
    if (s.depthMask) AppendDeclaration(kind, "\nfloat tmp_FragDepth;\n");
    if (tegraKill) {
        AppendDeclaration(kind, "vec4 outColor = vec4(1.0, 1.0, 1.0, 1.0);\n");
        AppendDeclaration(kind, "bool dodiscard=false;\n");
        AppendDeclaration(kind, "float dummy;\n");
    }
    return true;
}

void ShaderBuilderGLSL::WriteBody(int32_t kind, const uint8_t* program, size_t length, const PixasmSummary& s,
                                  bool tegraKill) {
    const size_t tokens = (length - kPixasmHeaderSize) / kPixasmTokenSize;
    for (size_t k = 0; k < tokens; ++k) {
        const uint8_t* p = program + kPixasmHeaderSize + k * kPixasmTokenSize;
        Token t{Load32(p), uint16_t(p[4] | p[5] << 8), p[6], p[7], p + 8, p + 16};
        if (t.opcode >= kPixasmOpcodeCount || !kGlslOpcodes[t.opcode].format) {
            ZORVEL_ASSERT_FAILED();
            continue;
        }
        const uint32_t rowFlags = kGlslOpcodes[t.opcode].flags;
        uint32_t flags = rowFlags;
        const char* format = kGlslOpcodes[t.opcode].format;
        std::string extra;
        std::string formatBuffer;
        if (flags & kSpecial) {
            const uint64_t sampler = Load64(t.source2);
            const uint32_t dimension = uint32_t(sampler >> 44 & 15);
            switch (t.opcode) {
            case kPixasmNrm:
                if (m_adrenoNormalize) format = "%s(normalize((ht.xyz=%s)))";
                flags = 0x1C0003;
                break;
            case kPixasmTex: {
                const int8_t bias = int8_t(sampler >> 16 & 0xff);
                if (bias != 0) extra = Format(",float(%f)", double(bias) * 0.125);
                extra += ")" + MaskSuffix(t.mask);
                if (dimension == 1) {
                    format = "%s(textureCube(%s,vec3(%s)%s)";
                    flags = 0x6C0037;
                }
                break;
            }
            case kPixasmTed: {
                // The level is the w component of source 1.
                const uint16_t n = uint16_t(t.source1[0] | t.source1[1] << 8);
                extra = ",float(" + RegisterText(kind, t.source1[4], n) + "." + kComponent[t.source1[3] >> 6 & 3] +
                        "))" + MaskSuffix(t.mask);
                if (dimension == 1) {
                    format = "%s(textureCubeLod(%s,vec3(%s)%s)";
                    flags = 0x6C0037;
                }
                break;
            }
            case kPixasmKil:
                if (m_version >= 2) {
                    format = "if(float(%s)<0.0) discard;\n";
                    flags = 0x4000A;
                }
                break;
            case kPixasmSge:
            case kPixasmSlt:
            case kPixasmSeq:
            case kPixasmSne:
                if (Components(t.mask) == 1) {
                    static const char* const kScalarForms[4] = {"%s(%s>=%s)", "%s(%s<%s)", "%s(%s==%s)", "%s(%s!=%s)"};
                    format = kScalarForms[t.opcode == kPixasmSge   ? 0
                                          : t.opcode == kPixasmSlt ? 1
                                          : t.opcode == kPixasmSeq ? 2
                                                                   : 3];
                    flags = 0x9C0007;
                }
                break;
            default: break;
            }
        }
        const bool scalar = (rowFlags & kScalar) != 0, fullWidth = (flags & kFullWidth) != 0;
        std::string texts[4];  // destination, source 1, source 2, type name
        const char* typeName = "vec4";
        if (flags & kHasDestination) texts[0] = Destination(kind, t, tegraKill, typeName);
        texts[3] = typeName;
        const uint8_t printMask = (flags & kHasDestination) ? (t.destType == kPixasmDepthOutput ? 1 : t.mask) : 15;
        if (flags & kNeedsSource1) texts[1] = SourceText(kind, t.source1, printMask, scalar, fullWidth);
        if (flags & kNeedsSource2) texts[2] = SourceText(kind, t.source2, printMask, scalar, fullWidth);
        std::string fills[4] = {texts[flags >> 18 & 3], texts[flags >> 20 & 3], texts[flags >> 22 & 3], extra};
        const std::string expression = Substitute(format, fills, 4);
        std::string statement;
        if ((flags & kHasDestination) && t.destType == kPixasmInlineTemporary) {
            statement = Format("#define inltmp%d ", int(k)) + expression + "\n";
        } else {
            if (flags & kHasDestination) statement = texts[0] + "=";
            statement += expression + ";\n";
        }
        AppendBody(kind, statement.c_str());
        if ((flags & kHasDestination) && t.destType == kPixasmDepthOutput)
            AppendBody(kind, "gl_FragDepth = clamp(tmp_FragDepth,0.0,1.0);\n");
    }
    if (kind == 0) {
        AppendBody(kind, "gl_Position = vec4(outpos.x, yflip*outpos.y, outpos.z*2.0 - outpos.w, outpos.w);\n");
    } else if (m_version == 1 && s.killCount > 0) {
        for (int32_t i = 0; i < s.killCount; ++i)
            AppendBody(kind, tegraKill ? "} else { dodiscard=true;}\n" : "} else { discard;}\n");
        if (tegraKill) {
            AppendBody(kind, "dummy = outColor.r / 100.0 + outColor.b;\n");
            AppendBody(kind,
                       "if (dodiscard && ((outColor.r + outColor.b * 100.0) / 100.0 - dummy) < 0.1) { discard; }\n");
            AppendBody(kind, "gl_FragColor=outColor;\n");
        }
    }
}

bool ShaderBuilderGLSL::Translate(int32_t kind, const uint8_t* program, size_t length, PixasmSummary& summary,
                                  const char* vendor, const char* renderer, bool extraFlag, int32_t) {
    if ((kind != 0 && kind != 1) || !program || length < kPixasmHeaderSize + kPixasmTokenSize) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const bool tegraCandidate = vendor && renderer && std::strcmp(vendor, "NVIDIA Corporation") == 0 &&
                                std::strcmp(renderer, "NVIDIA Tegra") == 0;
    if (renderer)
        m_adrenoNormalize = kind == 1 && (std::strcmp(renderer, "Adreno (TM) 330") == 0 ||
                                          std::strcmp(renderer, "Adreno (TM) 320") == 0);
    m_version = Load32(program + 1);
    m_useFragData = false;
    if (m_version >= 2)
        for (int i = 1; i < kPixasmMaxOutputs; ++i) m_useFragData |= summary.outputMask[i] != 0;

    const uint64_t options = kind == 0 ? 0x20001 : extraFlag ? 0x40000009 : 0x9;
    PixasmRewritten rewritten;
    if (!rewritten.Rewrite(program, length, options, summary)) return false;
    program = rewritten.program();
    length = rewritten.length();
    if (m_state[kind] != kEmpty) ZORVEL_ASSERT_FAILED();
    m_state[kind] = kTranslated;
    const bool tegraKill = tegraCandidate && kind == 1 && summary.killCount > 0;
    Declare(kind, summary, tegraKill);
    WriteBody(kind, program, length, summary, tegraKill);
    return true;
}

Shaders* ShaderBuilderGLSL::TakeShaders() {
    auto* shaders = new ShadersGLSL;
    const bool translated = m_state[0] == kTranslated || m_state[1] == kTranslated;
    if (translated) shaders->SetLocationCaching(false);
    shaders->m_vertexSource = Source(0);
    shaders->m_fragmentSource = Source(1);
    PlayerTrace("GLSL Fragment:\n%s\n", shaders->m_fragmentSource.c_str());
    PlayerTrace("GLSL Vertex:\n%s\n", shaders->m_vertexSource.c_str());
    if (shaders->m_vertexSource.empty() && shaders->m_fragmentSource.empty()) return shaders;
    shaders->Link(m_attributes.data(), m_attributes.size());
    shaders->Use();
    for (const ShadersGLSL::Binding& b : m_samplers) shaders->SetInt(b.name.c_str(), b.number);
    m_samplers.clear();
    m_attributes.clear();
    if (translated) {
        shaders->m_translated = true;
        shaders->BuildLocationTable();
    }
    return shaders;
}
