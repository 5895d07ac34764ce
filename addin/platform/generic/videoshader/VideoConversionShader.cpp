#include "platform/generic/videoshader/VideoConversionShader.h"

#include <initializer_list>

#include "core/ShaderCode/ShaderCode.h"
#include "core/ShaderCode/ShaderTokenCodes.h"

namespace {

using namespace ShaderTokenCodes;

constexpr uint32_t kMaskX = 1, kMaskW = 8, kMaskXY = 3, kMaskXYZ = 7, kMaskAll = 0xF;
constexpr uint32_t kIdentity = 0xE4;     // xyzw
constexpr uint32_t kSwapRedBlue = 0xC6;  // zyxw
constexpr uint32_t kUsageTexCoord = 5;
constexpr uint32_t kTexture2D = 2;
constexpr uint32_t kHelperConstant = 13;
constexpr int32_t kLastFormat = 15;

uint32_t Reg(uint32_t type, uint32_t number) { return 0x80000000u | (type & 7) << 28 | (type >> 3) << 11 | number; }
uint32_t Dst(uint32_t type, uint32_t number, uint32_t mask = kMaskAll) { return Reg(type, number) | mask << 16; }
uint32_t Src(uint32_t type, uint32_t number, uint32_t swizzle = kIdentity) { return Reg(type, number) | swizzle << 16; }
// The swizzle that replicates one component (0 x ... 3 w).
uint32_t Replicate(uint32_t component) {
    const uint32_t c = component & 3;
    return c | c << 2 | c << 4 | c << 6;
}

class Writer {
public:
    Writer(ShaderCode* code, bool useT1) : m_code(code), m_coord(useT1 ? 1 : 0) {}

    void Op(uint32_t opcode, std::initializer_list<uint32_t> operands) {
        m_code->Reserve(static_cast<int64_t>(operands.size()) + 1);
        m_code->Append(opcode | static_cast<uint32_t>(operands.size()) << 24);
        for (uint32_t t : operands) m_code->Append(t);
    }
    void DefineHelper() { m_code->InsertConstant(kHelperConstant, 0.5f, -0.0625f, -0.5f, 1.0f); }
    void DeclareCoord() { Op(kDcl, {0x80000000u | kUsageTexCoord, Dst(kTexCoord, m_coord, kMaskXY)}); }
    void DeclareSampler(uint32_t n) { Op(kDcl, {0x80000000u | kTexture2D << 27, Dst(kSampler, n)}); }
    uint32_t Coord() const { return Src(kTexCoord, m_coord); }
    void Sample(uint32_t dest, uint32_t coord, uint32_t sampler) {
        Op(kTex, {Dst(kTemp, dest), coord, Src(kSampler, sampler)});
    }
    uint32_t Helper(uint32_t component) const { return Src(kConst, kHelperConstant, Replicate(component)); }

private:
    ShaderCode* m_code;
    uint32_t m_coord;
};

// Luma in r0.x (offset added), chroma in r1 (0.5 taken off): the matrix into r0.xyz.
void TwoPlaneConversion(Writer& w, uint32_t channels) {
    const uint32_t luma = channels & 3, u = channels >> 2 & 3, v = channels >> 4 & 3;
    w.Op(kAdd, {Dst(kTemp, 0, kMaskX), Src(kTemp, 0, Replicate(luma)), Src(kConst, 3, Replicate(3))});
    w.Op(kMul, {Dst(kTemp, 2, kMaskXYZ), Src(kTemp, 1, Replicate(u)), Src(kConst, 1)});
    w.Op(kMad, {Dst(kTemp, 2, kMaskXYZ), Src(kTemp, 0, Replicate(0)), Src(kConst, 0), Src(kTemp, 2)});
    w.Op(kMad, {Dst(kTemp, 0, kMaskXYZ), Src(kTemp, 1, Replicate(v)), Src(kConst, 2), Src(kTemp, 2)});
}

}  // namespace

void BuildVideoConversionShader(ShaderCode* code, int32_t format, bool rectangleCoords, uint32_t channels, bool useT1) {
    if (format < 0 || format > kLastFormat) format = 8;
    Writer w(code, useT1);
    switch (format) {
    case 0:
    case 1:
    case 2:
        w.DeclareCoord();
        w.DeclareSampler(0);
        w.Sample(0, w.Coord(), 0);
        return;
    case 3:
    case 4:
    case 5:
    case 6:
        w.DefineHelper();
        w.DeclareCoord();
        w.DeclareSampler(0);
        w.Sample(0, w.Coord(), 0);
        if (format == 3 || format == 5) w.Op(kMov, {Dst(kTemp, 0, kMaskW), w.Helper(3)});
        if (format == 5 || format == 6) w.Op(kMov, {Dst(kTemp, 0), Src(kTemp, 0, kSwapRedBlue)});
        return;
    case 7: w.Op(kMov, {Dst(kTemp, 0), Src(kConst, 2)}); return;
    case 9:
    case 11:
        w.DefineHelper();
        w.DeclareCoord();
        w.DeclareSampler(0);
        w.DeclareSampler(1);
        if (rectangleCoords) {
            w.Op(kMul, {Dst(kTemp, 2), w.Coord(), w.Helper(0)});
            w.Sample(1, Src(kTemp, 2), 1);
        } else {
            w.Sample(1, w.Coord(), 1);
        }
        w.Sample(0, w.Coord(), 0);
        w.Op(kAdd, {Dst(kTemp, 1), Src(kTemp, 1), w.Helper(2)});
        TwoPlaneConversion(w, channels);
        return;
    case 15:
        w.DefineHelper();
        w.DeclareCoord();
        w.DeclareSampler(0);
        w.Sample(0, w.Coord(), 0);
        w.Op(kAdd, {Dst(kTemp, 1), Src(kTemp, 0), w.Helper(2)});
        TwoPlaneConversion(w, channels);
        return;
    default: break;
    }
    // Three planes (8, 10, 12-14): Y in s0, U in s1, V in s2; format 10 adds alpha in s3.
    w.DefineHelper();
    w.DeclareCoord();
    w.DeclareSampler(0);
    w.DeclareSampler(1);
    w.DeclareSampler(2);
    if (format == 10) w.DeclareSampler(3);
    if (rectangleCoords) {
        // U before V: V's sample replaces the halved coordinates it is read at.
        w.Op(kMul, {Dst(kTemp, 2), w.Coord(), w.Helper(0)});
        w.Sample(1, Src(kTemp, 2), 1);
        w.Sample(2, Src(kTemp, 2), 2);
    } else {
        w.Sample(2, w.Coord(), 2);
        w.Sample(1, w.Coord(), 1);
    }
    w.Sample(0, w.Coord(), 0);
    w.Op(kAdd, {Dst(kTemp, 2, kMaskW), Src(kTemp, 2, Replicate(0)), w.Helper(2)});
    w.Op(kAdd, {Dst(kTemp, 1, kMaskW), Src(kTemp, 1, Replicate(0)), w.Helper(2)});
    w.Op(kAdd, {Dst(kTemp, 3, kMaskW), Src(kTemp, 0, Replicate(0)), Src(kConst, 3, Replicate(0))});
    w.Op(kMul, {Dst(kTemp, 1, kMaskXYZ), Src(kTemp, 1, Replicate(3)), Src(kConst, 1)});
    w.Op(kMad, {Dst(kTemp, 1, kMaskXYZ), Src(kTemp, 3, Replicate(3)), Src(kConst, 0), Src(kTemp, 1)});
    w.Op(kMad, {Dst(kTemp, 0, kMaskXYZ), Src(kTemp, 2, Replicate(3)), Src(kConst, 2), Src(kTemp, 1)});
    if (format == 10) {
        w.Sample(1, w.Coord(), 3);
        w.Op(kMov, {Dst(kTemp, 0, kMaskW), Src(kTemp, 1, Replicate(3))});
    }
}
