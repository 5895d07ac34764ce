// Lowers Pixasm constructs that a shader target cannot express into sequences of simpler instructions,
// one replacement per instruction and pass, until a pass changes nothing.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Bitmap3D/Pixasm.h"
#include "platform/PlayerTrace.h"

namespace {

// Scratch registers the summaries and the back-ends provide.
constexpr uint32_t kScratchRegisters = kPixasmExtraRegisters;
constexpr int32_t kMaxPass = 25;

struct Src {
    uint8_t b[8];
    uint8_t Type() const { return b[4]; }
    uint16_t Number() const { return uint16_t(b[0] | b[1] << 8); }
    uint8_t Swizzle() const { return b[3]; }
    bool Indirect() const { return (b[7] & 0x80) != 0; }
    bool IsBroadcast() const { return Pixasm::BroadcastComponent(b[3]) >= 0; }
    // The index register of an indirect source: its type, number and component.
    uint8_t IndexType() const { return b[5]; }
    uint8_t IndexComponent() const { return b[6]; }
    bool Present() const { return Raw() != 0; }
    uint64_t Raw() const {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
        return v;
    }
    Src WithSwizzle(uint8_t swizzle) const {
        Src s = *this;
        s.b[3] = swizzle;
        return s;
    }
};

struct Tok {
    uint32_t op;
    uint16_t destNumber;
    uint8_t mask, destType;
    Src s1, s2;
};

// The swizzles the smallest fragment model can read: the four broadcasts, xyzw, yzxw, zxyw and wzyx.
constexpr uint8_t kAllowedSwizzles[] = {0x00, 0x55, 0xAA, 0xFF, 0xE4, 0xC9, 0xD2, 0x1B};

bool IsAllowedSwizzle(uint8_t swizzle) {
    for (uint8_t allowed : kAllowedSwizzles)
        if (allowed == swizzle) return true;
    return false;
}

uint8_t Selector(uint8_t swizzle, int component) { return uint8_t(swizzle >> (2 * component) & 3); }

// An allowed swizzle that reads what `swizzle` reads in every component of `read`, or -1.
int AllowedSwizzleFor(uint8_t swizzle, uint8_t read) {
    for (uint8_t allowed : kAllowedSwizzles) {
        bool same = true;
        for (int c = 0; c < 4 && same; ++c)
            if (read >> c & 1) same = Selector(allowed, c) == Selector(swizzle, c);
        if (same) return allowed;
    }
    return -1;
}

Src MakeSource(uint8_t type, uint16_t number, uint8_t swizzle) {
    Src s{};
    s.b[0] = uint8_t(number);
    s.b[1] = uint8_t(number >> 8);
    s.b[3] = swizzle;
    s.b[4] = type;
    return s;
}

Tok ReadTok(const uint8_t* p) {
    Tok t{};
    t.op = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    t.destNumber = uint16_t(p[4] | p[5] << 8);
    t.mask = p[6];
    t.destType = p[7];
    std::memcpy(t.s1.b, p + 8, 8);
    std::memcpy(t.s2.b, p + 16, 8);
    return t;
}

// w takes z's selector.
uint8_t WFromZ(uint8_t swizzle) { return uint8_t((swizzle & 0x3f) | (swizzle & 0x30) << 2); }

// The opcodes of two sources that the rewrite's source rules look at (tex has its own rules).
bool IsTwoSourceOp(uint32_t op) { return op != kPixasmTex && Pixasm::IsTwoSourceOpcode(op); }

bool IsTempLike(uint8_t type) { return type == kPixasmTemporary || type == kPixasmScratchTemporary; }

class Pass {
public:
    Pass(uint64_t options, uint32_t scratch) : m_options(options), m_s(scratch) {}

    // Returns false when a replacement needs more scratch registers than exist.
    bool Run(const uint8_t* program, size_t length, PixasmSummary& summary) {
        m_out.assign(program, program + kPixasmHeaderSize);
        for (int i = 0; i < kPixasmMaxVaryings; ++i)
            if (summary.varyingConditionalMask[i]) {
                Emit({kPixasmMov, uint16_t(i), 15, kPixasmVarying, Zero(), {}});
                summary.varyingConditionalMask[i] = 0;
            }
        const size_t tokens = (length - kPixasmHeaderSize) / kPixasmTokenSize;
        for (size_t k = 0; k < tokens; ++k) Handle(ReadTok(program + kPixasmHeaderSize + k * kPixasmTokenSize));
        return !m_scratchExhausted;
    }
    std::vector<uint8_t>& Output() { return m_out; }

private:
    Src Zero() const { return MakeSource(kPixasmExtraConstant, 0, 0x00); }
    Src One() const { return MakeSource(kPixasmExtraConstant, 0, 0x55); }
    Src S(uint32_t offset = 0, uint8_t swizzle = kPixasmIdentitySwizzle) {
        if (m_s + offset >= kScratchRegisters) m_scratchExhausted = true;
        return MakeSource(kPixasmScratchTemporary, uint16_t(m_s + offset), swizzle);
    }
    Tok ToS(Tok t, uint8_t mask, uint32_t offset = 0) {
        if (m_s + offset >= kScratchRegisters) m_scratchExhausted = true;
        t.destType = kPixasmScratchTemporary;
        t.destNumber = uint16_t(m_s + offset);
        t.mask = mask;
        return t;
    }
    void Emit(const Tok& t) {
        uint8_t b[kPixasmTokenSize];
        b[0] = uint8_t(t.op), b[1] = uint8_t(t.op >> 8), b[2] = uint8_t(t.op >> 16), b[3] = uint8_t(t.op >> 24);
        b[4] = uint8_t(t.destNumber), b[5] = uint8_t(t.destNumber >> 8), b[6] = t.mask, b[7] = t.destType;
        std::memcpy(b + 8, t.s1.b, 8);
        std::memcpy(b + 16, t.s2.b, 8);
        m_out.insert(m_out.end(), b, b + kPixasmTokenSize);
    }
    static Tok Mov(const Tok& dest, const Src& source) {
        return {kPixasmMov, dest.destNumber, dest.mask, dest.destType, source, {}};
    }
    bool Has(uint64_t bit) const { return (m_options & bit) != 0; }

    void Handle(const Tok& t) {
        if (Has(0x100) && RelativeAddressRule(t)) return;
        if (Has(0x8000000) && SwizzleRule(t)) return;
        const bool twoSource = IsTwoSourceOp(t.op);
        // An indirect first source, or two attribute sources, go through scratch.
        if (twoSource && ((Has(0x200000) && t.s1.Indirect()) ||
                          (Has(0x4000) && t.s1.Type() == kPixasmAttribute && t.s2.Type() == kPixasmAttribute))) {
            Emit(ToS(Mov(t, t.s1), 15));
            Tok u = t;
            u.s1 = S();
            return Emit(u);
        }
        if (Has(0x80000000) && (t.op == kPixasmSeq || t.op == kPixasmSne)) {
            const uint32_t compare = t.op == kPixasmSeq ? kPixasmSge : kPixasmSlt;
            Emit(ToS({compare, 0, 15, 0, t.s1, t.s2}, 15));
            Emit(ToS({compare, 0, 15, 0, t.s2, t.s1}, 15, 1));
            return Emit({t.op == kPixasmSeq ? uint32_t(kPixasmMin) : uint32_t(kPixasmMax), t.destNumber, t.mask,
                         t.destType, S(), S(1)});
        }
        if (twoSource && ((Has(0x40000) && t.s1.Type() == kPixasmVarying && t.s2.Type() == kPixasmVarying) ||
                          (Has(0x1000000000) && t.s1.Type() == kPixasmConstant && t.s2.Type() == kPixasmConstant))) {
            Emit(ToS(Mov(t, t.s1), 15));
            Tok u = t;
            u.s1 = (t.op >= kPixasmIfe && t.op <= kPixasmIfl) ? S(0, 0x00) : S();
            return Emit(u);
        }
        const bool hasDestination = !(t.op >= kPixasmIfe && t.op <= 38) && t.op != kPixasmKil;
        if (Has(0x400000) && hasDestination && t.destType == kPixasmOutput &&
            !(t.op == kPixasmMov && t.s1.Swizzle() == kPixasmIdentitySwizzle)) {
            Emit(ToS(t, 15));
            return Emit(Mov(t, S()));
        }
        if (Has(0x800000000) && hasDestination && t.destType == kPixasmDepthOutput &&
            (!t.s1.IsBroadcast() || (IsTwoSourceOp(t.op) && !t.s2.IsBroadcast()))) {
            Emit(ToS(t, 1));
            return Emit(Mov(t, S(0, 0x00)));
        }
        if (Has(0x10000) && (!t.s1.IsBroadcast() || (IsTwoSourceOp(t.op) && !t.s2.IsBroadcast()))) {
            switch (t.op) {
            case kPixasmRcp:
            case kPixasmSqt:
            case kPixasmRsq:
            case kPixasmPow:
            case kPixasmLog:
            case kPixasmExp:
                for (int c = 0; c < 4; ++c) {
                    if (!(t.mask >> c & 1)) continue;
                    Tok u = t;
                    u.mask = uint8_t(1 << c);
                    u.s1 = t.s1.WithSwizzle(Pixasm::BroadcastSwizzle(t.s1.Swizzle() >> (2 * c) & 3));
                    if (t.op == kPixasmPow)
                        u.s2 = t.s2.WithSwizzle(Pixasm::BroadcastSwizzle(t.s2.Swizzle() >> (2 * c) & 3));
                    Emit(u);
                }
                return;
            default: break;
            }
        }
        if (OpcodeRule(t)) return;
        Emit(t);
    }

    // Indirect sources read their index through a0.x: load it unless it holds that index already.
    bool RelativeAddressRule(const Tok& t) {
        if (m_addressCached && t.destType == m_addressType && t.destNumber == m_addressNumber &&
            (t.mask >> m_addressComponent & 1))
            m_addressCached = false;
        Src Tok::*source = nullptr;
        if (t.s1.Indirect())
            source = &Tok::s1;
        else if (t.s2.Indirect() && t.op != kPixasmTex)
            source = &Tok::s2;
        if (!source || (t.*source).IndexType() == kPixasmAddressRegister) return false;
        const Src& index = t.*source;
        if (!m_addressCached || m_addressType != index.IndexType() || m_addressNumber != index.Number() ||
            m_addressComponent != index.IndexComponent()) {
            Emit({kPixasmMov,
                  0,
                  1,
                  kPixasmAddressRegister,
                  MakeSource(index.IndexType(), index.Number(), Pixasm::BroadcastSwizzle(index.IndexComponent() & 3)),
                  {}});
            m_addressCached = true;
            m_addressType = index.IndexType();
            m_addressNumber = index.Number();
            m_addressComponent = index.IndexComponent();
        }
        Tok u = t;
        Src& replaced = u.*source;
        replaced.b[0] = replaced.b[1] = 0;
        replaced.b[5] = kPixasmAddressRegister;
        replaced.b[6] = 0;
        Emit(u);
        return true;
    }

    // The components of a source that an instruction reads.
    static uint8_t ReadComponents(const Tok& t) {
        switch (t.op) {
        case kPixasmCrs:
        case kPixasmDp3:
        case kPixasmM33: return 7;
        case kPixasmTex: return (t.s2.Raw() >> 44 & 15) == 0 ? 3 : 15;  // 2D reads x and y, a cube all four
        case kPixasmMov:
        case kPixasmAdd:
        case kPixasmSub:
        case kPixasmMul:
        case kPixasmDiv:
        case kPixasmRcp:
        case kPixasmMin:
        case kPixasmMax:
        case kPixasmFrc:
        case kPixasmSqt:
        case kPixasmRsq:
        case kPixasmPow:
        case kPixasmLog:
        case kPixasmExp:
        case kPixasmSin:
        case kPixasmCos:
        case kPixasmAbs:
        case kPixasmNeg:
        case kPixasmSat:
        case kPixasmDdx:
        case kPixasmDdy:
        case kPixasmSge:
        case kPixasmSlt:
        case kPixasmSeq:
        case kPixasmSne:
        case kPixasmKil:
            // kil has no write mask: its source is a broadcast, which every component keeps.
            return t.mask ? t.mask : 15;
        default: return 15;
        }
    }

    // Swizzles outside the smallest model's eight: take an allowed one that reads the same, else
    // gather the source into scratch one component at a time.
    bool SwizzleRule(const Tok& t) {
        const uint8_t read = ReadComponents(t);
        const auto needsFix = [](const Src& s) {
            return s.Present() && s.Type() != kPixasmSampler && !IsAllowedSwizzle(s.Swizzle());
        };
        const bool fix1 = needsFix(t.s1), fix2 = needsFix(t.s2);
        if (!fix1 && !fix2) return false;
        const int swizzle1 = fix1 ? AllowedSwizzleFor(t.s1.Swizzle(), read) : t.s1.Swizzle();
        const int swizzle2 = fix2 ? AllowedSwizzleFor(t.s2.Swizzle(), read) : t.s2.Swizzle();
        Tok u = t;
        if (swizzle1 >= 0 && swizzle2 >= 0) {
            if (fix1) u.s1 = t.s1.WithSwizzle(uint8_t(swizzle1));
            if (fix2) u.s2 = t.s2.WithSwizzle(uint8_t(swizzle2));
            Emit(u);
            return true;
        }
        Src Tok::*gathered = swizzle1 < 0 ? &Tok::s1 : &Tok::s2;
        const Src& source = t.*gathered;
        for (int c = 0; c < 4; ++c)
            if (read >> c & 1)
                Emit(ToS(Mov(t, source.WithSwizzle(Pixasm::BroadcastSwizzle(Selector(source.Swizzle(), c)))),
                         uint8_t(1 << c)));
        u.*gathered = S();
        Emit(u);
        return true;
    }

    // The opcode replacements; false leaves the token unchanged.
    bool OpcodeRule(const Tok& t) {
        switch (t.op) {
        case kPixasmDiv:
            if (!Has(0x10)) return false;
            Emit(ToS({kPixasmRcp, 0, 15, 0, t.s2, {}}, 15));
            Emit({kPixasmMul, t.destNumber, t.mask, t.destType, t.s1, S()});
            return true;
        case kPixasmSqt:
            if (!Has(0x200)) return false;
            Emit(ToS({kPixasmRcp, 0, 0, 0, t.s1, {}}, t.mask));
            Emit({kPixasmRsq, t.destNumber, t.mask, t.destType, S(), {}});
            return true;
        case kPixasmPow:
            if (!(Has(0x800000) && t.destType == t.s2.Type() && t.destNumber == t.s2.Number()) &&
                !(Has(0x8000) && !IsTempLike(t.destType)))
                return false;
            Emit(ToS(t, t.mask));
            Emit(Mov(t, S()));
            return true;
        case kPixasmNeg:
            if (!Has(0x400)) return false;
            Emit({kPixasmSub, t.destNumber, t.mask, t.destType, Zero(), t.s1});
            return true;
        case kPixasmNrm:
            if (Has(0x2) && Has(0x40)) ZORVEL_ASSERT_FAILED();
            if (Has(0x2)) {
                const Src a = t.s1.WithSwizzle(WFromZ(t.s1.Swizzle()));
                Emit(ToS({kPixasmDp3, 0, 0, 0, a, a}, 1));
                Emit(ToS({kPixasmRsq, 0, 0, 0, S(0, 0x00), {}}, 1));
                Emit({kPixasmMul, t.destNumber, t.mask, t.destType, S(0, 0x00), t.s1});
                return true;
            }
            if (Has(0x40) &&
                ((t.destType == t.s1.Type() && t.destNumber == t.s1.Number()) || !IsTempLike(t.destType))) {
                Emit(ToS(t, 7));
                Emit(Mov(t, S(0, 0xA4)));
                return true;
            }
            return false;
        case kPixasmCrs:
            if (Has(0x100000) && t.s1.Swizzle() != kPixasmIdentitySwizzle) {
                Emit(ToS(Mov(t, t.s1), 15));
                Emit({kPixasmCrs, t.destNumber, t.mask, t.destType, S(), t.s2});
                return true;
            }
            if (Has(0x100000) && t.s2.Swizzle() != kPixasmIdentitySwizzle) {
                Emit(ToS(Mov(t, t.s2), 15));
                Emit({kPixasmCrs, t.destNumber, t.mask, t.destType, t.s1, S()});
                return true;
            }
            if ((Has(0x1000000) && ((t.destType == t.s1.Type() && t.destNumber == t.s1.Number()) ||
                                    (t.destType == t.s2.Type() && t.destNumber == t.s2.Number()))) ||
                (Has(0x8000) && !IsTempLike(t.destType))) {
                Emit(ToS(t, t.mask));
                Emit(Mov(t, S()));
                return true;
            }
            return false;
        case kPixasmSat:
            if (!Has(0x20)) return false;
            Emit(ToS(Mov(t, One()), 15));
            Emit(ToS({kPixasmMin, 0, 0, 0, t.s1, S()}, 15));
            Emit({kPixasmMax, t.destNumber, t.mask, t.destType, S(), Zero()});
            return true;
        case kPixasmM33:
        case kPixasmM44:
        case kPixasmM43: return MatrixRule(t);
        case kPixasmKil:
            if (!Has(0x2000) || t.s1.Type() == kPixasmScratchTemporary) return false;
            if (!t.s1.IsBroadcast()) ZORVEL_ASSERT_FAILED();
            Emit(ToS(Mov(t, t.s1), 15));
            Emit({kPixasmKil, 0, 0, 0, S(0, 0x00), {}});
            return true;
        case kPixasmTex: return TexRule(t);
        default: return false;
        }
    }

    bool MatrixRule(const Tok& t) {
        const bool m44 = t.op == kPixasmM44, m33 = t.op == kPixasmM33;
        const uint8_t full = m44 ? 15 : 7;
        const int rows = m44 ? 4 : 3;
        if (Has(0x1) || (Has(0x4000000) && t.mask != full)) {
            for (int i = 0; i < rows; ++i) {
                Src a = t.s1, row = t.s2;
                if (row.Indirect())
                    row.b[2] = uint8_t(row.b[2] + i);
                else {
                    const uint16_t n = uint16_t(row.Number() + i);
                    row.b[0] = uint8_t(n), row.b[1] = uint8_t(n >> 8);
                }
                if (m33) {
                    a = a.WithSwizzle(WFromZ(a.Swizzle()));
                    row = row.WithSwizzle(WFromZ(row.Swizzle()));
                }
                Emit(ToS({m33 ? uint32_t(kPixasmDp3) : uint32_t(kPixasmDp4), 0, 0, 0, a, row}, uint8_t(1 << i)));
            }
            Emit(Mov(t, m44 ? S() : S(0, 0xA4)));
            return true;
        }
        if (Has(0x2000000) &&
            ((t.destType == t.s1.Type() && t.destNumber == t.s1.Number()) ||
             (t.destType == t.s2.Type() && t.destNumber >= t.s2.Number() && t.destNumber < t.s2.Number() + rows))) {
            Emit(ToS(t, t.mask));
            Emit(Mov(t, S()));
            return true;
        }
        return false;
    }

    bool TexRule(const Tok& t) {
        const uint64_t sampler = t.s2.Raw();
        const uint32_t format = uint32_t(sampler >> 40 & 15);
        const bool alphaPlane = (sampler >> 48 & 8) != 0;
        Src flagged = t.s2;
        flagged.b[6] |= 0x08;  // special flag 8 (bits 48-51)
        if (Has(0x100000000) && (format == 4 || format == 5) && !alphaPlane) {
            Tok u = t;
            u.s2 = flagged;
            Emit(u);
            const uint8_t zeroMask = uint8_t(t.mask & (format == 4 ? 6 : 4));
            if (zeroMask) Emit({kPixasmMov, t.destNumber, zeroMask, t.destType, Zero(), {}});
            return true;
        }
        if (Has(0x40000000) && format == 2 && !alphaPlane) {
            Emit(ToS({kPixasmTex, 0, 0, 0, t.s1, flagged}, 15));
            Emit(ToS(Mov(t, S(0, 0x55)), 8));
            Emit(ToS({kPixasmTex, 0, 0, 0, t.s1, flagged}, 7));
            Emit({kPixasmMov, t.destNumber, 15, t.destType, S(), {}});
            return true;
        }
        if (Has(0x10000000) && format == 1 && !alphaPlane) {
            Emit(ToS({kPixasmTex, 0, 0, 0, t.s1, flagged}, 15));
            Emit(ToS(Mov(t, One()), 8));
            Emit(Mov(t, S()));
            return true;
        }
        if (Has(0x1000) && t.mask != 15) {
            Emit(ToS(t, 15));
            Emit(Mov(t, S()));
            return true;
        }
        if ((Has(0x80000) && t.s1.Swizzle() != kPixasmIdentitySwizzle) ||
            (Has(0x20000000) && t.s1.Type() == kPixasmConstant)) {
            Emit(ToS(Mov(t, t.s1), 15));
            Emit({kPixasmTex, t.destNumber, t.mask, t.destType, S(), t.s2});
            return true;
        }
        return false;
    }

    uint64_t m_options;
    uint32_t m_s;
    bool m_scratchExhausted = false;
    // The index register last loaded into a0.x; kept across blocks, as the loads are.
    bool m_addressCached = false;
    uint8_t m_addressType = 0, m_addressComponent = 0;
    uint16_t m_addressNumber = 0;
    std::vector<uint8_t> m_out;
};

}  // namespace

bool Pixasm::Rewrite(const uint8_t* program, size_t length, uint64_t options, uint8_t*& outProgram, size_t& outLength,
                     PixasmSummary& summary, int32_t pass) {
    outProgram = nullptr;
    outLength = 0;
    if (options == 0 || !program) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    if (pass > kMaxPass || pass < 0) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    ShaderErrorContext quiet;
    quiet.Init(nullptr, false);
    if (!Validate(program, length, pass > 0, 4, quiet, "rewrite")) {
        ZORVEL_ASSERT_FAILED();
        return false;
    }
    const size_t used = kPixasmHeaderSize + (length - kPixasmHeaderSize) / kPixasmTokenSize * kPixasmTokenSize;
    Pass rewrite(options, uint32_t(pass));
    // A pass that needs scratch registers beyond the back-ends' fails rather than writing ones they lack.
    if (!rewrite.Run(program, used, summary)) return false;
    std::vector<uint8_t>& out = rewrite.Output();
    if (out.size() == used && std::memcmp(out.data(), program, used) == 0) return true;
    if (!Validate(out.data(), out.size(), true, 4, quiet, "rewrite")) return false;
    uint8_t* next = nullptr;
    size_t nextLength = 0;
    if (!Rewrite(out.data(), out.size(), options, next, nextLength, summary, pass + 1)) return false;
    if (next) {
        outProgram = next;
        outLength = nextLength;
        return true;
    }
    outProgram = static_cast<uint8_t*>(std::malloc(out.size()));
    if (!outProgram) return false;
    std::memcpy(outProgram, out.data(), out.size());
    outLength = out.size();
    return true;
}

PixasmRewritten::~PixasmRewritten() { std::free(m_owned); }

bool PixasmRewritten::Rewrite(const uint8_t* program, size_t length, uint64_t options, PixasmSummary& summary) {
    std::free(m_owned);
    m_owned = nullptr;
    m_program = program;
    m_length = length;
    size_t rewrittenLength = 0;
    if (!Pixasm::Rewrite(program, length, options, m_owned, rewrittenLength, summary, 0)) return false;
    if (m_owned) {
        Pixasm::Summarize(m_owned, rewrittenLength, summary);
        m_program = m_owned;
        m_length = rewrittenLength;
    }
    return true;
}
