// The GLSL fragment shader written from a shader token stream: declarations gathered while the
// instructions are translated, extension lines, main with one statement per instruction, then
// the subroutines.
#include <atomic>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ShaderCode/ShaderCode.h"
#include "core/ShaderCode/ShaderTokenCodes.h"

namespace {

using namespace ShaderTokenCodes;

constexpr uint32_t kCommentToken = 0xFFFE;
constexpr uint32_t kIdentitySwizzle = 0xE4;
constexpr uint32_t kRelativeBit = 1u << 13;
constexpr int kRegisters = 2048;
constexpr char kLetters[] = "rgba";
constexpr double kLargestDirectInteger = 1e15;

// Loop variables are numbered across every shader of the process so that no two nest alike.
std::atomic<uint32_t> g_repCounter{0};

uint32_t Type(uint32_t t) { return ((t >> 11) & 3) * 8 + ((t >> 28) & 7); }
uint32_t Number(uint32_t t) { return t & 0x7FF; }
uint32_t Mask(uint32_t t) { return (t >> 16) & 0xF; }
uint32_t ResultModifier(uint32_t t) { return (t >> 20) & 0xF; }
uint32_t Shift(uint32_t t) { return (t >> 24) & 0xF; }
uint32_t Swizzle(uint32_t t) { return (t >> 16) & 0xFF; }
uint32_t SourceModifier(uint32_t t) { return (t >> 24) & 0xF; }
bool IsConstant(uint32_t type) { return type == kConst || (type >= kConst2 && type <= kConst4); }
std::string Decimal(uint32_t v) { return std::to_string(v); }

// The legacy number text (integers directly, else 15 significant digits), made a GLSL float
// literal. Infinities and NaN have no literal and are written as constant expressions.
std::string FloatLiteral(float value) {
    const double v = value;
    if (std::isnan(v)) return "(0.0/0.0)";
    if (std::isinf(v)) return v > 0 ? "(1.0/0.0)" : "(-1.0/0.0)";
    char text[64];
    if (v == std::floor(v) && std::fabs(v) < kLargestDirectInteger)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%.15g", v);
    std::string s = text;
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

const char* Comparison(uint32_t control) {
    static constexpr const char* kTexts[8] = {nullptr, " > ", " == ", " >= ", " < ", " != ", " <= ", nullptr};
    return control < 8 ? kTexts[control] : nullptr;
}

// The component-wise form of a comparison, for more than one component.
const char* ComparisonFunction(uint32_t control) {
    static constexpr const char* kNames[8] = {nullptr,    "greaterThan", "equal",         "greaterThanEqual",
                                              "lessThan", "notEqual",    "lessThanEqual", nullptr};
    return control < 8 ? kNames[control] : nullptr;
}

std::string VecType(int n) { return n == 1 ? "float" : "vec" + Decimal(static_cast<uint32_t>(n)); }

class Generator {
public:
    explicit Generator(uint32_t target) : m_target(target) {}

    void Translate(const uint32_t* tokens, int64_t end) {
        int64_t i = 1;
        while (i < end) {
            const uint32_t token = tokens[i];
            if ((token & 0xFFFF) == kCommentToken) {
                i += 1 + static_cast<int64_t>(token >> 16);
                continue;
            }
            const int64_t operands = (token >> 24) & 0xF;
            // An instruction whose operands run past the stream is not translated.
            if (i + 1 + operands > end) break;
            m_op = tokens + i + 1;
            m_operands = static_cast<int>(operands);
            Instruction(token & 0xFFFF, (token >> 16) & 0xFF);
            i += 1 + operands;
        }
        if (m_inFunction) m_functions += "}\n";
    }

    void Assemble(ShaderText& out) const {
        std::string text;
        if (m_rectangle) text += "#extension GL_ARB_texture_rectangle : enable\n";
        if (m_gradients) text += "#extension GL_ARB_shader_texture_lod : enable\n";
        text += m_declarations;
        if (m_readsFramebuffer) text += "#extension GL_NV_shader_framebuffer_fetch : enable\n";
        text += "void main(void)\n{\n";
        text += m_body;
        text += "}\n";
        text += m_functions;
        out.Append(text.data(), static_cast<int64_t>(text.size()));
    }

private:
    std::string& Out() { return m_inFunction ? m_functions : m_body; }

    std::string Name(uint32_t t, bool destination) {
        const uint32_t type = Type(t);
        const std::string n = Decimal(Number(t));
        switch (type) {
        case kTemp: return "r" + n;
        case kInput: return "gl_Color";
        case kConst:
        case kConst2:
        case kConst3:
        case kConst4: return "c" + n;
        case kTexCoord: return "gl_TexCoord[" + n + "]";
        case kOutput: return "o" + n;
        case kIntConst: return "i" + n;
        case kColorOut:
            if (destination) return "gl_FragColor";
            m_readsFramebuffer = true;
            return "gl_LastFragColor";
        case kDepthOut: return "oD";
        case kSampler: return "s" + n;
        case kBoolConst: return "b" + n;
        case kLoop: return "aL";
        case kHalfTemp: return "t" + n;
        case kMisc: return "m" + n;
        case kLabelReg: return destination ? "L" + n : "l" + n;
        case kPredicate: return "p" + n;
        default: return n;
        }
    }

    // The destination text; a temporary or predicate written for the first time is declared.
    std::string Dest(uint32_t t) {
        const uint32_t type = Type(t), number = Number(t);
        if (type == kTemp && !m_tempDeclared[number]) {
            m_tempDeclared[number] = true;
            m_declarations += " vec4 r" + Decimal(number) + ";\n";
        } else if (type == kPredicate && !m_predicateDeclared[number]) {
            m_predicateDeclared[number] = true;
            m_declarations += " bvec4 p" + Decimal(number) + ";\n";
        }
        return Name(t, true) + MaskSuffix(t);
    }

    // The source text taking the swizzle fields listed; constants are declared as uniforms on
    // first use.
    std::string Src(uint32_t t, const int* fields, int n) {
        const uint32_t type = Type(t), number = Number(t);
        if (IsConstant(type) && !m_constDeclared[number]) {
            m_constDeclared[number] = true;
            m_declarations += "uniform  vec4 c" + Decimal(number) + ";\n";
        }
        const std::string name = Name(t, false);
        std::string s = name;
        const uint32_t swizzle = Swizzle(t);
        // Labels and the integer and boolean constants are scalars in the generated text.
        const bool scalar = type == kLabelReg || type == kIntConst || type == kBoolConst;
        bool identity = n == 4 && swizzle == kIdentitySwizzle;
        for (int k = 0; identity && k < n; ++k) identity = fields[k] == k;
        if (!scalar && !identity) {
            s += '.';
            for (int k = 0; k < n; ++k) s += kLetters[(swizzle >> (2 * fields[k])) & 3];
        }
        switch (SourceModifier(t)) {
        case 1: return "-(" + s + ")";
        case 2: return "(" + s + " - 0.5)";
        case 3: return "-(" + s + " - 0.5)";
        case 4: return "(" + s + " * 2.0 - 1.0)";
        case 5: return "-(" + s + " * 2.0 - 1.0)";
        case 6: return "(1.0 - " + s + ")";
        case 7: return "(" + s + " * 2.0)";
        case 8: return "-(" + s + " * 2.0)";
        case 9: return "(" + s + " / " + name + ".b)";
        case 10: return "(" + s + " / " + name + ".a)";
        case 11: return "abs(" + s + ")";
        case 12: return "-abs(" + s + ")";
        case 13: return "!" + s;
        default: return s;
        }
    }

    // A source of n components from swizzle fields 0 to n - 1.
    std::string SrcN(uint32_t t, int n) {
        static constexpr int kFirst[4] = {0, 1, 2, 3};
        return Src(t, kFirst, n);
    }

    // A source read component by component: the fields of the destination's written components.
    std::string SrcMasked(uint32_t t) { return Src(t, m_fields, m_written); }

    void SetMask(uint32_t dst) {
        m_written = 0;
        for (int c = 0; c < 4; ++c)
            if (Mask(dst) & (1u << c)) m_fields[m_written++] = c;
    }

    std::string Opening(uint32_t dst) const {
        std::string s;
        if (ResultModifier(dst) & 1)
            s = "clamp(";
        else if (ResultModifier(dst) & 2)
            s = "(";
        if (Shift(dst) != 0) s += "(";
        return s;
    }

    std::string Closing(uint32_t dst, int n) const {
        std::string s;
        const uint32_t shift = Shift(dst);
        if (shift >= 1 && shift <= 7) s = ")*" + Decimal(1u << shift) + ".0";
        if (shift >= 8) s = ")/" + Decimal(1u << (16 - shift)) + ".0";
        if (ResultModifier(dst) & 1) {
            static constexpr const char* kBounds[5] = {", 0.0, 1.0)", ", 0.0, 1.0)", ", vec2(0.0,0.0), vec2(1.0,1.0))",
                                                       ", vec3(0.0,0.0,0.0), vec3(1.0,1.0,1.0))",
                                                       ", vec4(0.0,0.0,0.0,0.0), vec4(1.0,1.0,1.0,1.0))"};
            s += kBounds[n];
        } else if (ResultModifier(dst) & 2) {
            s += ")";
        }
        return s;
    }

    void Assign(uint32_t dst, const std::string& destText, const std::string& expr) {
        Out() += destText + " = " + Opening(dst) + expr + Closing(dst, m_written) + ";\n";
    }

    // A scalar result written to more than one component is widened.
    std::string Widen(const std::string& scalar) const {
        return m_written == 1 ? scalar : VecType(m_written) + "(" + scalar + ")";
    }

    bool Needs(int n) const { return m_operands >= n; }

    void Instruction(uint32_t opcode, uint32_t control) {
        switch (opcode) {
        case kMov: return Move();
        case kRcp: return Unary("1.0/(");
        case kRsq: return Unary("inversesqrt(");
        case kExp: return Unary("exp2(");
        case kLog: return Unary("log2(");
        case kFrc: return Unary("fract(");
        case kAbs: return Unary("abs(");
        case kDsx: return Unary("dFdx(");
        case kDsy: return Unary("dFdy(");
        case kNrm: return Normalize();
        case kAdd: return Binary(" + ", false);
        case kSub: return Binary(" - ", false);
        case kMul: return Binary(" * ", true);
        case kMin: return Call("min(");
        case kMax: return Call("max(");
        case kPow: return Call("pow(");
        case kCrs: return Cross();
        case kDp3: return Dot(3);
        case kDp4: return Dot(4);
        case kSetp: return SetPredicate(control);
        case kMad: return Mad();
        case kLrp: return Lerp();
        case kDp2add: return Dot2Add();
        case kCmp: return Compare();
        case kSincos: return SinCos();
        case kM4x4: return Matrix(4, 4);
        case kM4x3: return Matrix(4, 3);
        case kM3x4: return Matrix(3, 4);
        case kM3x3: return Matrix(3, 3);
        case kM3x2: return Matrix(3, 2);
        case kTex: return Texture(control, false);
        case kTexldd: return Texture(control, true);
        case kTexkill: return Kill();
        case kIf:
            if (Needs(1)) Out() += "if (" + SrcN(m_op[0], 1) + ")\n{\n";
            return;
        case kIfc:
        case kBreakc: return ConditionalCompare(opcode, control);
        case kBreakp:
            if (Needs(1)) Out() += "if (" + SrcN(m_op[0], 1) + ") break;\n";
            return;
        case kElse: Out() += "} else {\n"; return;
        case kEndif:
        case kEndrep: Out() += "}\n"; return;
        case kBreak: Out() += "break;\n"; return;
        case kRep: return Repeat();
        case kCall:
            if (Needs(1)) Out() += Label(m_op[0]) + "()\n;";
            return;
        case kCallnz:
            if (Needs(2)) Out() += "if (" + SrcN(m_op[1], 1) + ") " + Label(m_op[0]) + "();\n";
            return;
        case kLabel: return BeginFunction();
        case kRet: return Return();
        case kDef: return DefineFloat();
        case kDefb: return DefineBool();
        case kDefi: return DefineInt();
        case kDcl: return DeclareSampler();
        default: return;
        }
    }

    // Starts a statement writing operand 1; false when there is nothing to write.
    bool BeginWrite(int operands, std::string& destText) {
        if (!Needs(operands)) return false;
        SetMask(m_op[0]);
        if (m_written == 0) return false;
        destText = Dest(m_op[0]);
        return true;
    }

    void Move() {
        if (!Needs(2)) return;
        const uint32_t dst = m_op[0], src = m_op[1];
        SetMask(dst);
        bool same = Type(dst) == Type(src) && Number(dst) == Number(src) && ResultModifier(dst) == 0 &&
                    SourceModifier(src) == 0;
        for (int k = 0; same && k < m_written; ++k)
            same = ((Swizzle(src) >> (2 * m_fields[k])) & 3) == static_cast<uint32_t>(m_fields[k]);
        if (same) return;
        std::string d;
        if (BeginWrite(2, d)) Assign(dst, d, SrcMasked(src));
    }

    void Unary(const char* function) {
        std::string d;
        if (BeginWrite(2, d)) Assign(m_op[0], d, function + SrcMasked(m_op[1]) + ")");
    }

    void Normalize() {
        std::string d;
        if (BeginWrite(2, d)) Assign(m_op[0], d, "normalize(" + SrcN(m_op[1], 3) + ")");
    }

    void Binary(const char* op, bool swapped) {
        std::string d;
        if (!BeginWrite(3, d)) return;
        const std::string a = SrcMasked(m_op[1]), b = SrcMasked(m_op[2]);
        Assign(m_op[0], d, swapped ? b + op + a : a + op + b);
    }

    void Call(const char* function) {
        std::string d;
        if (!BeginWrite(3, d)) return;
        const std::string a = SrcMasked(m_op[1]), b = SrcMasked(m_op[2]);
        Assign(m_op[0], d, function + a + ", " + b + ")");
    }

    void Cross() {
        std::string d;
        if (!BeginWrite(3, d)) return;
        const std::string a = SrcN(m_op[1], 3), b = SrcN(m_op[2], 3);
        Assign(m_op[0], d, "cross(" + a + ", " + b + ")");
    }

    void Dot(int n) {
        std::string d;
        if (!BeginWrite(3, d)) return;
        const std::string a = SrcN(m_op[1], n), b = SrcN(m_op[2], n);
        Assign(m_op[0], d, Widen("dot(" + a + ", " + b + ")"));
    }

    void SetPredicate(uint32_t control) {
        std::string d;
        if (!Comparison(control) || !BeginWrite(3, d)) return;
        const std::string a = SrcMasked(m_op[1]), b = SrcMasked(m_op[2]);
        if (m_written == 1)
            Assign(m_op[0], d, a + Comparison(control) + b);
        else
            Assign(m_op[0], d, std::string(ComparisonFunction(control)) + "(" + a + ", " + b + ")");
    }

    void Mad() {
        std::string d;
        if (!BeginWrite(4, d)) return;
        const std::string a = SrcMasked(m_op[1]), b = SrcMasked(m_op[2]), c = SrcMasked(m_op[3]);
        Assign(m_op[0], d, a + " * " + b + " + " + c);
    }

    void Lerp() {
        std::string d;
        if (!BeginWrite(4, d)) return;
        const std::string a = SrcMasked(m_op[1]), b = SrcMasked(m_op[2]), c = SrcMasked(m_op[3]);
        Assign(m_op[0], d, "mix(" + c + ", " + b + ", " + a + ")");
    }

    void Dot2Add() {
        std::string d;
        if (!BeginWrite(4, d)) return;
        const std::string a = SrcN(m_op[1], 2), b = SrcN(m_op[2], 2), c = SrcN(m_op[3], 1);
        Assign(m_op[0], d, Widen("dot(" + a + ", " + b + ") + " + c));
    }

    void Compare() {
        std::string d;
        if (!BeginWrite(4, d)) return;
        const uint32_t dst = m_op[0], cond = m_op[1];
        const uint32_t swizzle = Swizzle(cond);
        if (swizzle == 0x00 || swizzle == 0x55 || swizzle == 0xAA || swizzle == 0xFF) {
            static constexpr int kField1[1] = {1};
            const std::string c = Src(cond, kField1, 1);
            const std::string a = SrcMasked(m_op[2]), b = SrcMasked(m_op[3]);
            Out() +=
                d + " = " + Opening(dst) + "(" + c + " >= 0.0) ? " + a + " : " + b + Closing(dst, m_written) + ";\n";
            return;
        }
        static constexpr const char* kNames[4] = {"a", "b", "c", "d"};
        std::string text = "{ float a, b, c, d;\n";
        for (int k = 0; k < m_written; ++k) {
            const int field[1] = {m_fields[k]};
            const std::string c = Src(cond, field, 1), a = Src(m_op[2], field, 1), b = Src(m_op[3], field, 1);
            text += std::string(kNames[k]) + " = " + Opening(dst) + "(" + c + " >= 0.0) ? " + a + " : " + b +
                    Closing(dst, 1) + ";\n";
        }
        text += d + " = ";
        if (m_written == 1) {
            text += "a";
        } else {
            static constexpr const char* kLists[5] = {"", "a", "a, b", "a, b, c", "a, b, c, d"};
            text += VecType(m_written) + "(" + kLists[m_written] + ")";
        }
        Out() += text + "; }\n";
    }

    void SinCos() {
        if (!Needs(2) || Type(m_op[0]) != kTemp) return;
        const uint32_t dst = m_op[0];
        Dest(dst);
        const std::string r = "r" + Decimal(Number(dst));
        const std::string s = SrcN(m_op[1], 1);
        if (Mask(dst) & 1) Out() += r + ".r = cos(" + s + ");\n";
        if (Mask(dst) & 2) Out() += r + ".g = sin(" + s + ");\n";
    }

    // One dot product of the source with each of the consecutive constant registers.
    void Matrix(int rows, int columns) {
        std::string d;
        if (!BeginWrite(3, d)) return;
        const std::string s = SrcN(m_op[1], rows);
        std::string expr = VecType(columns) + "(";
        for (int j = 0; j < columns; ++j) {
            const uint32_t reg = (m_op[2] & ~0x7FFu) | ((Number(m_op[2]) + static_cast<uint32_t>(j)) & 0x7FF);
            expr += (j ? ", dot(" : "dot(") + s + ", " + SrcN(reg, rows) + ")";
        }
        Assign(m_op[0], d, expr + ")");
    }

    void Texture(uint32_t control, bool gradients) {
        std::string d;
        if (!BeginWrite(gradients ? 5 : 3, d)) return;
        const uint32_t coord = m_op[1], sampler = m_op[2];
        const uint32_t type = m_samplerType[Number(sampler)];
        static constexpr const char* kFunctions[7] = {nullptr,     "texture1D", "texture2D", "textureCube",
                                                      "texture3D", "shadow1D",  "shadow2D"};
        if (type == 0 || type > 6) return;
        const bool rectangle = type == 2 && m_target == kShaderTextureRectangle;
        const bool projected = control == 1, biased = control == 2;
        std::string expr = rectangle ? "texture2DRect" : kFunctions[type];
        if (projected) expr += "Proj";
        if (gradients) {
            expr += "GradARB";
            m_gradients = true;
        }
        std::string c =
            Type(coord) == kTexCoord && !(coord & kRelativeBit) ? Name(coord, false) : "(" + SrcN(coord, 4) + ")";
        static constexpr const char* kPlain[7] = {"", ".x", ".xy", ".xyz", ".xyz", ".xyz", ".xyz"};
        static constexpr const char* kProjected[7] = {"", ".xy", ".xyz", ".xyzw", ".xyzw", ".xyzw", ".xyzw"};
        expr += "(" + Name(sampler, false) + ", " + c + (projected ? kProjected[type] : kPlain[type]);
        if (biased) expr += ", (" + c + ").w";
        if (gradients) {
            static constexpr int kDerivative[7] = {0, 1, 2, 3, 3, 1, 2};
            expr += ", " + SrcN(m_op[3], kDerivative[type]) + ", " + SrcN(m_op[4], kDerivative[type]);
        }
        Assign(m_op[0], d, expr + ")");
    }

    void Kill() {
        if (!Needs(1)) return;
        const uint32_t dst = m_op[0];
        SetMask(dst);
        if (m_written == 0) return;
        const std::string value = Opening(dst) + Name(dst, true) + MaskSuffix(dst) + Closing(dst, m_written);
        if (m_written == 1)
            Out() += "if (" + value + " < 0.0) discard;\n";
        else
            Out() += "if (any(lessThan(" + value + ", " + VecType(m_written) + "(0.0)))) discard;\n";
    }

    static std::string MaskSuffix(uint32_t t) {
        if (Mask(t) == 0xF) return "";
        std::string s = ".";
        for (int c = 0; c < 4; ++c)
            if (Mask(t) & (1u << c)) s += kLetters[c];
        return s;
    }

    void ConditionalCompare(uint32_t opcode, uint32_t control) {
        if (!Needs(2) || !Comparison(control)) return;
        const std::string a = SrcN(m_op[0], 1), b = SrcN(m_op[1], 1);
        Out() += "if (" + a + Comparison(control) + b + (opcode == kIfc ? ")\n{\n" : ") break;\n");
    }

    void Repeat() {
        if (!Needs(1)) return;
        const std::string v = "rep" + Decimal(g_repCounter.fetch_add(1, std::memory_order_relaxed));
        Out() += "for (int " + v + " = 0; " + v + " < " + SrcN(m_op[0], 1) + "; " + v + "++)\n{\n";
    }

    // A subroutine's name; its prototype is declared on first mention so that main may call it.
    std::string Label(uint32_t t) {
        const uint32_t number = Number(t);
        const std::string name = "l" + Decimal(number);
        if (!m_labelDeclared[number]) {
            m_labelDeclared[number] = true;
            m_declarations += "void " + name + "();\n";
        }
        return name;
    }

    void BeginFunction() {
        if (!Needs(1)) return;
        if (m_inFunction) m_functions += "}\n";
        m_inFunction = true;
        m_functions += "\nvoid " + Label(m_op[0]) + "()\n{\n";
    }

    void Return() {
        if (m_inFunction) {
            m_functions += "}\n";
            m_inFunction = false;
        } else {
            m_body += "return;\n";
        }
    }

    void DefineFloat() {
        if (!Needs(5)) return;
        const uint32_t reg = m_op[0];
        if (IsConstant(Type(reg))) m_constDeclared[Number(reg)] = true;
        std::string text = "const  vec4 " + Name(reg, true) + " = vec4 (";
        for (int k = 0; k < 4; ++k) {
            text += (k ? ", " : "") + FloatLiteral(std::bit_cast<float>(m_op[1 + k]));
        }
        m_declarations += text + ");\n";
    }

    void DefineBool() {
        if (!Needs(2)) return;
        m_declarations += "bool " + Name(m_op[0], true) + " = " + (m_op[1] ? "true" : "false") + ";\n";
    }

    void DefineInt() {
        if (!Needs(2)) return;
        m_declarations += "int " + Name(m_op[0], true) + " = " + Decimal(m_op[1]) + ";\n";
    }

    void DeclareSampler() {
        if (!Needs(2)) return;
        const uint32_t type = (m_op[0] >> 27) & 0xF;
        const uint32_t reg = m_op[1];
        if (type == 0 || Type(reg) != kSampler) return;
        static constexpr const char* kTypes[7] = {nullptr, "1D", "2D", "Cube", "3D", "1DShadow", "2DShadow"};
        if (type > 6) return;
        m_samplerType[Number(reg)] = static_cast<uint8_t>(type);
        std::string text = "uniform sampler" + std::string(kTypes[type]);
        if (type == 2 && m_target == kShaderTextureRectangle) {
            text += "Rect";
            m_rectangle = true;
        }
        m_declarations += text + " s" + Decimal(Number(reg)) + ";\n";
    }

    const uint32_t m_target;
    const uint32_t* m_op = nullptr;
    int m_operands = 0;
    int m_fields[4] = {};
    int m_written = 0;
    std::string m_declarations, m_body, m_functions;
    bool m_inFunction = false, m_readsFramebuffer = false, m_rectangle = false, m_gradients = false;
    std::bitset<kRegisters> m_tempDeclared, m_constDeclared, m_predicateDeclared, m_labelDeclared;
    uint8_t m_samplerType[kRegisters] = {};
};

}  // namespace

void ShaderCode::GenerateGLSL(const uint32_t* tokens, int64_t count, ShaderText& out, uint32_t textureTarget) {
    if (!tokens || count < 3) return;
    const int64_t end = tokens[count - 1] == kShaderTokenEnd ? count - 1 : count;
    Generator generator(textureTarget);
    generator.Translate(tokens, end);
    generator.Assemble(out);
}

void ShaderCode::GenerateGLSL(ShaderText& out, uint32_t textureTarget) const {
    GenerateGLSL(m_tokens, m_count, out, textureTarget);
}
