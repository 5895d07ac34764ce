#include "core/jpegxr/JxrCodec.h"

#include <algorithm>
#include <cstdlib>

#include "core/jpegxr/JxrTables.inc"

namespace {
constexpr int kDiscThreshold = 8;
constexpr int kDiscClamp = 64;
constexpr int kModelTarget = 70;
constexpr int kLutBits = 8;

struct Lut {
    uint8_t symbol[1 << kLutBits];
    uint8_t length[1 << kLutBits];
};

const JxrVlcCode* TableOf(int alphabet, int table) {
    switch (alphabet) {
    case 4: return kVlc4[0];
    case 5: return kVlc5[table];
    case 6: return kVlc6[table];
    case 7: return kVlc7[table];
    case 8: return kVlc8[table];
    case 9: return kVlc9[table];
    default: return kVlc12[table];
    }
}

int TableCount(int alphabet) {
    switch (alphabet) {
    case 4: return 1;
    case 6: return 4;
    case 12: return 5;
    default: return 2;
    }
}

bool TwoDiscriminants(int alphabet) { return alphabet == 6 || alphabet == 12; }

struct Luts {
    Lut lut[13][5];
    Luts() {
        for (int alphabet : {4, 5, 6, 7, 8, 9, 12}) {
            for (int t = 0; t < TableCount(alphabet); t++) {
                const JxrVlcCode* codes = TableOf(alphabet, t);
                Lut& l = lut[alphabet][t];
                for (int s = 0; s < alphabet; s++) {
                    int shift = kLutBits - codes[s].length;
                    for (int fill = 0; fill < (1 << shift); fill++) {
                        int index = (codes[s].code << shift) | fill;
                        l.symbol[index] = static_cast<uint8_t>(s);
                        l.length[index] = codes[s].length;
                    }
                }
            }
        }
    }
};

const Luts& AllLuts() {
    static const Luts luts;
    return luts;
}

// Length difference of one symbol between table row and row + 1.
int Delta(int alphabet, int row, int symbol) {
    return TableOf(alphabet, row)[symbol].length - TableOf(alphabet, row + 1)[symbol].length;
}
}  // namespace

const uint8_t kJxrBlockRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

void JxrAdaptiveVlc::Reset(int symbols, bool adaptive) {
    alphabet = symbols;
    table = TwoDiscriminants(symbols) ? 1 : 0;
    disc = disc1 = 0;
    adapts = adaptive && TableCount(symbols) > 1;
}

void JxrAdaptiveVlc::Count(int symbol) {
    if (!adapts) return;
    int rows = TableCount(alphabet) - 1;
    if (TwoDiscriminants(alphabet)) {
        disc += Delta(alphabet, table > 0 ? table - 1 : 0, symbol);
        disc1 += Delta(alphabet, table < rows ? table : rows - 1, symbol);
    } else {
        disc += Delta(alphabet, 0, symbol);
    }
}

int JxrAdaptiveVlc::Decode(JxrStream& in) {
    const Lut& l = AllLuts().lut[alphabet][table];
    const int symbol = in.ReadTableCode(kLutBits, l.length, l.symbol);
    Count(symbol);
    return symbol;
}

void JxrAdaptiveVlc::Encode(JxrStream& out, int symbol) {
    const JxrVlcCode& c = TableOf(alphabet, table)[symbol];
    out.WriteBits(c.code, c.length);
    Count(symbol);
}

void JxrAdaptiveVlc::Adapt() {
    if (!adapts) return;
    int last = TableCount(alphabet) - 1;
    int low = disc;
    int high = TwoDiscriminants(alphabet) ? disc1 : disc;
    bool change = false;
    if (table > 0 && low < -kDiscThreshold) {
        table--;
        change = true;
    } else if (table < last && high > kDiscThreshold) {
        table++;
        change = true;
    }
    if (change) {
        disc = 0;
        disc1 = 0;
    }
    if (disc < -kDiscClamp)
        disc = -kDiscClamp;
    else if (disc > kDiscClamp)
        disc = kDiscClamp;
    if (disc1 < -kDiscClamp)
        disc1 = -kDiscClamp;
    else if (disc1 > kDiscClamp)
        disc1 = kDiscClamp;
}

void JxrCodingContext::Reset(bool colourCbp) {
    static const int kAlphabets[kContexts] = {5, 4, 8, 7, 7, 12, 6, 6, 12, 6, 6, 7, 7, 12, 6, 6, 12, 6, 6, 7, 7};
    for (int i = 0; i < kContexts; i++) vlc[i].Reset(kAlphabets[i], i != 0 && i != 2);
    cbpQuadrants.Reset(5, true);
    cbpBlocks.Reset(colourCbp ? 9 : 5, true);
    for (int b = 0; b < 3; b++) {
        modelBits[b][0] = modelBits[b][1] = b == kJxrBandDc ? 8 : b == kJxrBandLp ? 4 : 0;
        modelState[b][0] = modelState[b][1] = 0;
    }
    for (int p = 0; p < 16; p++) {
        scan[0][p].order = kScanLowpass[p];
        scan[1][p].order = kScanHorizontal[p];
        scan[2][p].order = kScanVertical[p];
    }
    ResetTotals();
    lpCountZero = lpCountMax = 1;
    for (int c = 0; c < 2; c++) {
        hpState[c] = 0;
        hpCount0[c] = -4;
        hpCount1[c] = 4;
    }
}

void JxrCodingContext::ResetTotals() {
    for (auto& s : scan)
        for (int p = 0; p < 16; p++) s[p].total = kScanTotals[p];
}

size_t JxrPlaneState::StoreWords() const {
    return mb.size() * sizeof(JxrMbInfo) / 4 + mbChannel.size() * sizeof(JxrMbChannel) / 4 + hp.size() + pixels.size() +
           dc.size();
}

void JxrFreePlaneState(JxrImage* image) {
    delete image->m_state;
    image->m_state = nullptr;
}

int JxrQpToStep(const JxrImage* plane, int qp, int shift) {
    if (plane->Status() < 0) return plane->Status();
    if (qp <= 0 || qp > 255) return 1;
    if (plane->Scaled()) return kQpScaled[qp] << shift;
    return kQpUnscaled[qp];
}

int JxrQuantize(int value, int step) {
    int magnitude = (std::abs(value) + (3 * step + 1) / 8) / step;
    return value < 0 ? -magnitude : magnitude;
}

namespace {
// One step of the inner prediction: the bits of mask take those of the pattern shift places lower.
struct CbpStep {
    int mask;
    int shift;
};
constexpr CbpStep kCbpSteps16[] = {{0x02, 1}, {0x10, 3}, {0x20, 1}, {0xcc, 2}, {0x3300, 6}, {0xcc00, 2}};
constexpr CbpStep kCbpSteps4[] = {{0x02, 1}, {0x0c, 2}};
constexpr CbpStep kCbpSteps8[] = {{0x02, 1}, {0x0c, 2}, {0x30, 2}, {0xc0, 2}};

template <typename Step>
void ForEachCbpStep(int blocks, Step step) {
    if (blocks == 16)
        for (const CbpStep& s : kCbpSteps16) step(s);
    else if (blocks == 4)
        for (const CbpStep& s : kCbpSteps4) step(s);
    else
        for (const CbpStep& s : kCbpSteps8) step(s);
}
}  // namespace

int JxrResolveInnerCbp(int coded, int blocks) {
    ForEachCbpStep(blocks, [&](const CbpStep& s) { coded ^= (coded << s.shift) & s.mask; });
    return coded;
}

int JxrPredictInnerCbp(int coded, int actual, int blocks) {
    ForEachCbpStep(blocks, [&](const CbpStep& s) { coded ^= (actual << s.shift) & s.mask; });
    return coded;
}

int JxrCbpLeftBit(int blocks) { return blocks == 16 ? 5 : 1; }

int JxrCbpTopBit(int blocks) { return blocks == 16 ? 10 : blocks == 8 ? 6 : 2; }

void JxrAdaptCbpState(JxrCodingContext& ctx, int cls, int pattern, int blocks) {
    int ones = __builtin_popcount(static_cast<unsigned>(pattern)) * (16 / blocks);
    ctx.hpCount0[cls] = std::clamp(ctx.hpCount0[cls] + ones - 3, -16, 15);
    ctx.hpCount1[cls] = std::clamp(ctx.hpCount1[cls] + 16 - ones - 3, -16, 15);
    if (ctx.hpCount0[cls] < 0)
        ctx.hpState[cls] = ctx.hpCount0[cls] < ctx.hpCount1[cls] ? 1 : 2;
    else if (ctx.hpCount1[cls] < 0)
        ctx.hpState[cls] = 2;
    else
        ctx.hpState[cls] = 0;
}

void JxrUpdateModel(JxrCodingContext& ctx, int band, int format, int channels, int countLuma, int countChroma) {
    int lm[2] = {countLuma * kWeightLuma[band], countChroma};
    if (format == kJxrYuv420) {
        lm[1] *= kWeightChroma4xx[0][band];
    } else if (format == kJxrYuv422) {
        lm[1] *= kWeightChroma4xx[1][band];
    } else {
        lm[1] *= kWeightChroma[band][channels > 0 ? channels - 1 : 0];
        if (band == kJxrBandHp) lm[1] >>= 4;
    }
    for (int j = 0; j < 2; j++) {
        int state = ctx.modelState[band][j];
        int delta = (lm[j] - kModelTarget) >> 2;
        int& bits = ctx.modelBits[band][j];
        if (delta <= -8) {
            delta += 4;
            if (delta < -16) delta = -16;
            state += delta;
            if (state < -8) {
                if (bits == 0) {
                    state = -8;
                } else {
                    state = 0;
                    bits--;
                }
            }
        } else if (delta >= 8) {
            delta -= 4;
            if (delta > 15) delta = 15;
            state += delta;
            if (state > 8) {
                if (bits >= 15) {
                    bits = 15;
                    state = 8;
                } else {
                    state = 0;
                    bits++;
                }
            }
        }
        ctx.modelState[band][j] = state;
        if (format == kJxrYOnly) break;
    }
}

// Transforms: lifting steps on 32-bit integers.

void JxrInverseHadamard2x2(int32_t& a, int32_t& b, int32_t& c, int32_t& d, int round) {
    a += d;
    b -= c;
    int32_t t = (a - b + round) >> 1;
    int32_t oldC = c;
    c = t - d;
    d = t - oldC;
    a -= d;
    b += c;
}

namespace {
void InvOdd(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    b += d;
    a -= c;
    d -= b >> 1;
    c += (a + 1) >> 1;
    a -= (b * 3 + 4) >> 3;
    b += (a * 3 + 4) >> 3;
    c -= (d * 3 + 4) >> 3;
    d += (c * 3 + 4) >> 3;
    c -= (b + 1) >> 1;
    d = ((a + 1) >> 1) - d;
    b += c;
    a -= d;
}

void InvOddOdd(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    d += a;
    c -= b;
    int32_t t1 = d >> 1;
    int32_t t2 = c >> 1;
    a -= t1;
    b += t2;
    a -= (b * 3 + 3) >> 3;
    b += (a * 3 + 3) >> 2;
    a -= (b * 3 + 4) >> 3;
    b -= t2;
    a += t1;
    c += b;
    d -= a;
    b = -b;
    c = -c;
}

// Where coefficient k (DC first) sits in the lifting layout, and where each raster pixel ends up.
constexpr uint8_t kCoeffSlot[16] = {0, 5, 1, 6, 10, 12, 8, 14, 2, 4, 3, 7, 9, 13, 11, 15};
constexpr uint8_t kPixelSlot[16] = {0, 1, 5, 4, 2, 3, 7, 6, 10, 11, 15, 14, 8, 9, 13, 12};
}  // namespace

namespace {
void FwdOdd(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    a += d;
    b -= c;
    d = ((a + 1) >> 1) - d;
    c += (b + 1) >> 1;
    d -= (c * 3 + 4) >> 3;
    c += (d * 3 + 4) >> 3;
    b -= (a * 3 + 4) >> 3;
    a += (b * 3 + 4) >> 3;
    c -= (a + 1) >> 1;
    d += b >> 1;
    a += c;
    b -= d;
}

void FwdOddOdd(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    b = -b;
    c = -c;
    d += a;
    c -= b;
    int32_t t1 = d >> 1;
    int32_t t2 = c >> 1;
    a -= t1;
    b += t2;
    a += (b * 3 + 4) >> 3;
    b -= (a * 3 + 3) >> 2;
    a += (b * 3 + 3) >> 3;
    b -= t2;
    a += t1;
    c += b;
    d -= a;
}
}  // namespace

// The exact inverse of JxrInversePct4x4: raster pixels to coefficients, DC first.
void JxrForwardPct4x4(int32_t* pixels) {
    int32_t p[16];
    for (int i = 0; i < 16; i++) p[kPixelSlot[i]] = pixels[i];
    JxrInverseHadamard2x2(p[0], p[4], p[8], p[12], 0);
    JxrInverseHadamard2x2(p[1], p[5], p[9], p[13], 0);
    JxrInverseHadamard2x2(p[2], p[6], p[10], p[14], 0);
    JxrInverseHadamard2x2(p[3], p[7], p[11], p[15], 0);
    FwdOddOdd(p[15], p[14], p[13], p[12]);
    FwdOdd(p[10], p[8], p[11], p[9]);
    FwdOdd(p[5], p[4], p[7], p[6]);
    JxrInverseHadamard2x2(p[0], p[1], p[2], p[3], 1);
    for (int k = 0; k < 16; k++) pixels[k] = p[kCoeffSlot[k]];
}

void JxrInversePct4x4(int32_t* coeff) {
    int32_t p[16];
    for (int k = 0; k < 16; k++) p[kCoeffSlot[k]] = coeff[k];
    JxrInverseHadamard2x2(p[0], p[1], p[2], p[3], 1);
    InvOdd(p[5], p[4], p[7], p[6]);
    InvOdd(p[10], p[8], p[11], p[9]);
    InvOddOdd(p[15], p[14], p[13], p[12]);
    JxrInverseHadamard2x2(p[0], p[4], p[8], p[12], 0);
    JxrInverseHadamard2x2(p[1], p[5], p[9], p[13], 0);
    JxrInverseHadamard2x2(p[2], p[6], p[10], p[14], 0);
    JxrInverseHadamard2x2(p[3], p[7], p[11], p[15], 0);
    for (int i = 0; i < 16; i++) coeff[i] = p[kPixelSlot[i]];
}

namespace {
void InvRotate(int32_t& a, int32_t& b) {
    a -= (b + 1) >> 1;
    b += (a + 1) >> 1;
}

void InvScale(int32_t& a, int32_t& b) {
    a += b;
    b = (a >> 1) - b;
    a += (b * 3) >> 3;
    b += (a * 3) >> 4;
    b += a >> 7;
    b -= a >> 10;
}

// The scaling of a lone (low, high) pair, finished into a pure scale.
void InvScalePair(int32_t& a, int32_t& b) {
    InvScale(a, b);
    a += (b * 3 + 4) >> 3;
    b -= a >> 1;
    a += b;
    b = -b;
}

void InvOddOddPost(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    d += a;
    c -= b;
    int32_t t1 = d >> 1;
    int32_t t2 = c >> 1;
    a -= t1;
    b += t2;
    a -= (b * 3 + 6) >> 3;
    b += (a * 3 + 2) >> 2;
    a -= (b * 3 + 4) >> 3;
    b -= t2;
    a += t1;
    c += b;
    d -= a;
}

void InvHalfPost(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    b -= c;
    a += (d * 3 + 4) >> 3;
    d -= b >> 1;
    c = ((a - b) >> 1) - c;
    int32_t newC = d, newD = c;
    a -= newD;
    b += newC;
    c = newC;
    d = newD;
}
}  // namespace

void JxrInversePot4x4(int32_t* const* p) {
    int32_t &a = *p[0], &b = *p[1], &c = *p[2], &d = *p[3], &e = *p[4], &f = *p[5], &g = *p[6], &h = *p[7];
    int32_t &i = *p[8], &j = *p[9], &k = *p[10], &l = *p[11], &m = *p[12], &n = *p[13], &o = *p[14], &q = *p[15];
    JxrInverseHadamard2x2(a, d, m, q, 0);
    JxrInverseHadamard2x2(b, c, n, o, 0);
    JxrInverseHadamard2x2(e, h, i, l, 0);
    JxrInverseHadamard2x2(f, g, j, k, 0);
    InvOddOddPost(k, l, o, q);
    InvRotate(n, m);
    InvRotate(j, i);
    InvRotate(h, d);
    InvRotate(g, c);
    InvScale(a, q);
    InvScale(b, o);
    InvScale(e, l);
    InvScale(f, k);
    InvHalfPost(a, m, d, q);
    InvHalfPost(b, n, c, o);
    InvHalfPost(e, i, h, l);
    InvHalfPost(f, j, g, k);
}

void JxrInversePot4(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    a += d;
    b += c;
    d -= (a + 1) >> 1;
    c -= (b + 1) >> 1;
    InvScalePair(a, d);
    InvScalePair(b, c);
    InvRotate(c, d);
    d += (a + 1) >> 1;
    c += (b + 1) >> 1;
    a -= d;
    b -= c;
}

namespace {
void FwdRotate(int32_t& a, int32_t& b) {
    b -= (a + 1) >> 1;
    a += (b + 1) >> 1;
}

void FwdScale(int32_t& a, int32_t& b) {
    b += a >> 10;
    b -= a >> 7;
    b -= (a * 3) >> 4;
    a -= (b * 3) >> 3;
    b = (a >> 1) - b;
    a -= b;
}

void FwdScalePair(int32_t& a, int32_t& b) {
    b = -b;
    a -= b;
    b += a >> 1;
    a -= (b * 3 + 4) >> 3;
    FwdScale(a, b);
}

void FwdOddOddPre(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    d += a;
    c -= b;
    int32_t t1 = d >> 1;
    int32_t t2 = c >> 1;
    a -= t1;
    b += t2;
    a += (b * 3 + 4) >> 3;
    b -= (a * 3 + 2) >> 2;
    a += (b * 3 + 6) >> 3;
    b -= t2;
    a += t1;
    c += b;
    d -= a;
}

void FwdHalfPre(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    int32_t C = d, D = c;
    int32_t A = a + C, B = b - D;
    int32_t oldC = ((A - B) >> 1) - C;
    int32_t oldD = D + (B >> 1);
    a = A - ((oldD * 3 + 4) >> 3);
    b = B + oldC;
    c = oldC;
    d = oldD;
}
}  // namespace

void JxrForwardPot4x4(int32_t* const* p) {
    int32_t &a = *p[0], &b = *p[1], &c = *p[2], &d = *p[3], &e = *p[4], &f = *p[5], &g = *p[6], &h = *p[7];
    int32_t &i = *p[8], &j = *p[9], &k = *p[10], &l = *p[11], &m = *p[12], &n = *p[13], &o = *p[14], &q = *p[15];
    FwdHalfPre(a, m, d, q);
    FwdHalfPre(b, n, c, o);
    FwdHalfPre(e, i, h, l);
    FwdHalfPre(f, j, g, k);
    FwdScale(a, q);
    FwdScale(b, o);
    FwdScale(e, l);
    FwdScale(f, k);
    FwdRotate(n, m);
    FwdRotate(j, i);
    FwdRotate(h, d);
    FwdRotate(g, c);
    FwdOddOddPre(k, l, o, q);
    JxrInverseHadamard2x2(a, d, m, q, 0);
    JxrInverseHadamard2x2(b, c, n, o, 0);
    JxrInverseHadamard2x2(e, h, i, l, 0);
    JxrInverseHadamard2x2(f, g, j, k, 0);
}

void JxrForwardPot4(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    a += d;
    b += c;
    d -= (a + 1) >> 1;
    c -= (b + 1) >> 1;
    FwdRotate(c, d);
    FwdScalePair(a, d);
    FwdScalePair(b, c);
    d += (a + 1) >> 1;
    c += (b + 1) >> 1;
    a -= d;
    b -= c;
}

namespace {
// The lifting shared by the subsampled-chroma DC operators; the extra terms are those of the codec's
// current operators.
void InvLift2(int32_t& a, int32_t& b) {
    b += (a + 2) >> 2;
    a += (b + 1) >> 1;
    a += b >> 5;
    a += b >> 9;
    a += b >> 13;
    b += (a + 2) >> 2;
}

void FwdLift2(int32_t& a, int32_t& b) {
    b -= (a + 2) >> 2;
    a -= b >> 13;
    a -= b >> 9;
    a -= b >> 5;
    a -= (b + 1) >> 1;
    b -= (a + 2) >> 2;
}
}  // namespace

void JxrInversePot2x2(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    a += d;
    b += c;
    d -= (a + 1) >> 1;
    c -= (b + 1) >> 1;
    InvLift2(a, b);
    d += (a + 1) >> 1;
    c += (b + 1) >> 1;
    a -= d;
    b -= c;
}

void JxrForwardPot2x2(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
    b += c;
    a += d;
    c -= (b + 1) >> 1;
    d -= (a + 1) >> 1;
    FwdLift2(a, b);
    c += (b + 1) >> 1;
    d += (a + 1) >> 1;
    b -= c;
    a -= d;
}

void JxrInversePot2(int32_t& a, int32_t& b) { InvLift2(a, b); }
void JxrForwardPot2(int32_t& a, int32_t& b) { FwdLift2(a, b); }

namespace {
int32_t* RowOf(const JxrOverlapPlane& pl, int y) {
    return pl.data + static_cast<size_t>(pl.ringRows ? y % pl.ringRows : y) * pl.width;
}
}  // namespace

void JxrOverlapChromaDcLines(const JxrOverlapPlane& pl, int from, int to, bool forward) {
    auto at = [&](int x, int y) { return RowOf(pl, y) + x; };
    auto inside = [&](int row) { return row >= pl.top && row < pl.bottom; };
    auto edgeColumn = [&](int x) { return x % pl.unitX == 0 && pl.edgeColumn[x / pl.unitX]; };
    for (int y = from + (from & 1); y < to && y <= pl.bottom; y += 2) {
        if (y < pl.top) continue;
        bool ey = (y % pl.unitY == 0 && pl.edgeRow[y / pl.unitY]) || y == pl.top || y == pl.bottom;
        for (int x = 0; x <= pl.width; x += 2) {
            bool ex = edgeColumn(x);
            if (ex && ey) continue;
            if (!ex && !ey) {
                (forward ? JxrForwardPot2x2 : JxrInversePot2x2)(*at(x - 1, y - 1), *at(x, y - 1), *at(x - 1, y),
                                                                *at(x, y));
            } else if (ex) {
                for (int col : {x - 1, x})
                    if (col >= 0 && col < pl.width)
                        (forward ? JxrForwardPot2 : JxrInversePot2)(*at(col, y - 1), *at(col, y));
            } else {
                for (int row : {y - 1, y}) {
                    if (!inside(row)) continue;
                    int32_t& a = *at(x - 1, row);
                    int32_t& b = *at(x, row);
                    int32_t a0 = a, b0 = b;
                    (forward ? JxrForwardPot2 : JxrInversePot2)(a, b);
                    // Along a top or bottom edge the sample at the end beside the pair (at a corner
                    // of the image or of a hard tile) takes the same change as its neighbour in the
                    // pair; the same sum undoes it in the forward direction.
                    if (x - 2 >= 0 && edgeColumn(x - 2)) *at(x - 2, row) += a - a0;
                    if (x + 2 <= pl.width && edgeColumn(x + 2)) *at(x + 1, row) += b - b0;
                }
            }
        }
    }
}

void JxrOverlapLines(const JxrOverlapPlane& pl, int from, int to, bool forward) {
    auto at = [&](int x, int y) { return RowOf(pl, y) + x; };
    auto pot4 = forward ? JxrForwardPot4 : JxrInversePot4;
    auto inside = [&](int row) { return row >= pl.top && row < pl.bottom; };
    for (int y = from + (4 - from % 4) % 4; y < to && y <= pl.bottom; y += 4) {
        if (y < pl.top) continue;
        bool ey = y % pl.unitY == 0 && pl.edgeRow[y / pl.unitY];
        ey = ey || y == pl.top || y == pl.bottom;
        for (int x = 0; x <= pl.width; x += 4) {
            bool ex = x % pl.unitX == 0 && pl.edgeColumn[x / pl.unitX];
            if (ex && ey) {
                // Each region corner at this point: its 2x2 samples, in raster order.
                for (int qy : {y - 2, y})
                    for (int qx : {x - 2, x})
                        if (qx >= 0 && qx < pl.width && inside(qy) && inside(qy + 1))
                            pot4(*at(qx, qy), *at(qx + 1, qy), *at(qx, qy + 1), *at(qx + 1, qy + 1));
            } else if (!ex && !ey) {
                int32_t* p[16];
                for (int k = 0; k < 16; k++) p[k] = at(x - 2 + k % 4, y - 2 + k / 4);
                (forward ? JxrForwardPot4x4 : JxrInversePot4x4)(p);
            } else if (ex) {
                for (int col : {x - 2, x - 1, x, x + 1})
                    if (col >= 0 && col < pl.width)
                        pot4(*at(col, y - 2), *at(col, y - 1), *at(col, y), *at(col, y + 1));
            } else {
                for (int row : {y - 2, y - 1, y, y + 1})
                    if (inside(row)) pot4(*at(x - 2, row), *at(x - 1, row), *at(x, row), *at(x + 1, row));
            }
        }
    }
}
