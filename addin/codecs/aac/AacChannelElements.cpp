#include "codecs/aac/AacChannelElements.h"

#include "codecs/aac/AacHuffman.h"
#include "codecs/aac/AacTables.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr int kMaxPredictionBand[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
constexpr int kMaxLtpBands = 40;
constexpr int kSecondChannelCrcBits = 128;

// The codeword index of each spectral codebook turned into its values.
struct SpectralTuples {
    int8_t values[12][289][4];
};

const SpectralTuples& spectralTuples() {
    static SpectralTuples tuples;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int cb = 1; cb < 12; ++cb) {
            const AacSpectralCodebook& book = kAacSpectralCodebooks[cb];
            const int base = book.isSigned ? 2 * book.lav + 1 : book.lav + 1;
            const int offset = book.isSigned ? book.lav : 0;
            const int count = kHuffmanCodebooks[cb].count;
            for (int index = 0; index < count; ++index) {
                int rest = index;
                for (int d = book.dimension - 1; d >= 0; --d) {
                    tuples.values[cb][index][d] = static_cast<int8_t>(rest % base - offset);
                    rest /= base;
                }
            }
        }
    });
    return tuples;
}

int readLtpData(AacBitReader& br, int maxSfb) {
    br.readBits(11);  // ltp_lag
    br.readBits(3);   // ltp_coef
    const int bands = maxSfb < kMaxLtpBands ? maxSfb : kMaxLtpBands;
    for (int i = 0; i < bands; ++i) br.readBit();
    return 0;
}

int readSectionData(AacBitReader& br, AacChannelStream& cs, bool secondOfPair) {
    const AacIcsInfo& ics = cs.ics;
    const bool isShort = ics.windowSequence == kEightShortSequence;
    const int bits = isShort ? 3 : 5;
    const int escape = (1 << bits) - 1;
    for (int g = 0; g < ics.numGroups; ++g) {
        int k = 0;
        while (k < ics.maxSfb) {
            const int cb = static_cast<int>(br.readBits(4));
            if (br.error()) return kAacCorrupt;
            if (cb == kReservedHcb) return kAacCorrupt;
            if ((cb == kIntensityHcb || cb == kIntensityHcb2) && !secondOfPair) return kAacCorrupt;
            int length = 0;
            int increment;
            do {
                increment = static_cast<int>(br.readBits(bits));
                if (br.error()) return kAacCorrupt;
                length += increment;
            } while (increment == escape);
            if (k + length > ics.maxSfb) return kAacCorrupt;
            for (int i = 0; i < length; ++i) cs.sectCb[g][k + i] = static_cast<uint8_t>(cb);
            k += length;
        }
    }
    return kAacOk;
}

int readScaleFactors(AacBitReader& br, AacChannelStream& cs) {
    const AacHuffmanTable& sfTable = aacHuffmanTables()[0];
    int scale = cs.globalGain;
    int noise = cs.globalGain - 346;
    int intensity = 0;
    bool firstNoise = true;
    for (int g = 0; g < cs.ics.numGroups; ++g) {
        for (int b = 0; b < cs.ics.maxSfb; ++b) {
            const int cb = cs.sectCb[g][b];
            if (cb == kZeroHcb) {
                cs.sf[g][b] = 0;
            } else if (cb == kNoiseHcb) {
                if (firstNoise) {
                    noise += static_cast<int>(br.readBits(9));
                    firstNoise = false;
                } else {
                    const int index = sfTable.decode(br);
                    if (index < 0) return kAacCorrupt;
                    noise += index - 60;
                }
                cs.sf[g][b] = noise;
            } else if (cb == kIntensityHcb || cb == kIntensityHcb2) {
                const int index = sfTable.decode(br);
                if (index < 0) return kAacCorrupt;
                intensity += index - 60;
                cs.sf[g][b] = intensity;
            } else {
                const int index = sfTable.decode(br);
                if (index < 0) return kAacCorrupt;
                scale += index - 60;
                if (scale < 0 || scale > 255) return kAacCorrupt;
                cs.sf[g][b] = scale;
            }
        }
    }
    return kAacOk;
}

int readTnsData(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& cs) {
    AacTnsData& tns = cs.tns;
    const bool isShort = cs.ics.windowSequence == kEightShortSequence;
    tns.present = 1;
    tns.maxOrder = isShort ? 7 : (ctx.objectType == 1 ? 20 : 12);
    tns.maxBand = isShort ? kTnsMaxBandsShort[ctx.samplingIndex] : kTnsMaxBandsLong[ctx.samplingIndex];
    const int windows = isShort ? 8 : 1;
    for (int w = 0; w < windows; ++w) {
        tns.nFilt[w] = static_cast<int>(br.readBits(isShort ? 1 : 2));
        if (tns.nFilt[w] == 0) continue;
        tns.coefRes[w] = static_cast<int>(br.readBit());
        for (int f = 0; f < tns.nFilt[w]; ++f) {
            tns.length[w][f] = static_cast<int>(br.readBits(isShort ? 4 : 6));
            // Up to 31 on a long window: the record holds 32 coefficients per filter and the
            // filter clamps the order to the maximum, so the transmitted order is kept as read.
            const int order = static_cast<int>(br.readBits(isShort ? 3 : 5));
            tns.order[w][f] = order;
            if (order == 0) continue;
            tns.direction[w][f] = static_cast<int>(br.readBit());
            tns.coefCompress[w][f] = static_cast<int>(br.readBit());
            const int bits = tns.coefRes[w] + 3 - tns.coefCompress[w][f];
            for (int i = 0; i < order; ++i) tns.coef[w][f][i] = static_cast<uint8_t>(br.readBits(bits));
        }
    }
    return kAacOk;
}

int readSpectralData(AacBitReader& br, AacChannelStream& cs) {
    const AacHuffmanTable* tables = aacHuffmanTables();
    const SpectralTuples& tuples = spectralTuples();
    const AacIcsInfo& ics = cs.ics;
    int window = 0;
    for (int g = 0; g < ics.numGroups; ++g) {
        for (int b = 0; b < ics.maxSfb; ++b) {
            const int cb = cs.sectCb[g][b];
            if (cb < 1 || cb > 11) continue;
            const AacSpectralCodebook& book = kAacSpectralCodebooks[cb];
            const AacHuffmanTable& table = tables[cb];
            const int start = ics.swbOffset[b];
            const int end = ics.swbOffset[b + 1];
            for (int w = 0; w < ics.groupLength[g]; ++w) {
                int* q = cs.quant + (window + w) * 128;
                for (int k = start; k < end; k += book.dimension) {
                    const int index = table.decode(br);
                    if (index < 0) return kAacCorrupt;
                    const int8_t* v = tuples.values[cb][index];
                    if (book.isSigned) {
                        for (int d = 0; d < book.dimension; ++d) q[k + d] = v[d];
                    } else {
                        // One sign bit per nonzero value, first value first: read them at once.
                        int nonzero = 0;
                        for (int d = 0; d < book.dimension; ++d) nonzero += v[d] != 0;
                        uint32_t signs = nonzero ? br.readBits(nonzero) << (32 - nonzero) : 0;
                        for (int d = 0; d < book.dimension; ++d) {
                            int value = v[d];
                            if (value != 0) {
                                if (signs & 0x80000000u) value = -value;
                                signs <<= 1;
                            }
                            q[k + d] = value;
                        }
                    }
                    if (cb == kEscHcb) {
                        for (int d = 0; d < 2; ++d) {
                            const int magnitude = q[k + d] < 0 ? -q[k + d] : q[k + d];
                            if (magnitude != 16) continue;
                            int ones = 0;
                            while (br.readBit()) {
                                if (++ones > 8) return kAacCorrupt;
                            }
                            const int n = ones + 4;
                            const int escaped = (1 << n) + static_cast<int>(br.readBits(n));
                            q[k + d] = q[k + d] < 0 ? -escaped : escaped;
                        }
                    }
                    if (br.error()) return kAacCorrupt;
                }
            }
        }
        window += ics.groupLength[g];
    }
    return kAacOk;
}

}  // namespace

int AacReadIcsInfo(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& cs, AacChannelStream* second) {
    AacIcsInfo& ics = cs.ics;
    const uint32_t reserved = br.readBit();
    if (reserved || br.error()) return kAacCorrupt;
    ics.windowSequence = static_cast<int>(br.readBits(2));
    ics.windowShape = static_cast<int>(br.readBit());
    ics.numGroups = 1;
    ics.groupLength[0] = 1;
    // The frame's predictor data go to the record of each channel the ics serves.
    PredictorState* records[2] = {cs.channel != nullptr ? cs.channel->prediction.get() : nullptr,
                                  second != nullptr && second->channel != nullptr ? second->channel->prediction.get()
                                                                                  : nullptr};
    for (PredictorState* record : records) {
        if (record != nullptr) record->present = 0;
    }
    ics.ltpPresent = 0;
    if (ics.windowSequence == kEightShortSequence) {
        ics.maxSfb = static_cast<int>(br.readBits(4));
        const int grouping = static_cast<int>(br.readBits(7));
        ics.numWindows = 8;
        ics.groupLength[0] = 1;
        for (int w = 1; w < 8; ++w) {
            if (grouping & (1 << (7 - w))) {
                ++ics.groupLength[ics.numGroups - 1];
            } else {
                ics.groupLength[ics.numGroups++] = 1;
            }
        }
        ics.numSwb = kSwbOffsetsShort[ctx.samplingIndex].bandCount;
        ics.swbOffset = kSwbOffsetsShort[ctx.samplingIndex].offsets;
        if (ics.maxSfb > ics.numSwb) return kAacCorrupt;
    } else {
        ics.maxSfb = static_cast<int>(br.readBits(6));
        ics.numWindows = 1;
        ics.numSwb = kSwbOffsetsLong[ctx.samplingIndex].bandCount;
        ics.swbOffset = kSwbOffsetsLong[ctx.samplingIndex].offsets;
        if (ics.maxSfb > ics.numSwb) return kAacCorrupt;
        const int predictionLimit =
            ics.maxSfb < kMaxPredictionBand[ctx.samplingIndex] ? ics.maxSfb : kMaxPredictionBand[ctx.samplingIndex];
        if (ctx.objectType == 1) {
            int i = 0;
            for (AacChannelStream* s : {&cs, second}) {
                if (s && s->channel && !s->channel->prediction)
                    s->channel->prediction.reset(new (std::nothrow) PredictorState());
                if (s && s->channel && !s->channel->prediction)
                    return kAacNoCore;  // "Cannot allocate prediction storage"
                records[i++] = s && s->channel ? s->channel->prediction.get() : nullptr;
            }
            for (PredictorState* record : records) {
                if (record == nullptr) continue;
                record->bandLimit = predictionLimit;
                record->updateLimit = kMaxPredictionBand[ctx.samplingIndex];
            }
        }
        if (br.readBit()) {  // predictor_data_present
            if (ctx.objectType == 1) {
                PredictorState& p = *records[0];
                p.present = 1;
                p.reset = static_cast<int>(br.readBit());
                p.resetGroup = 0;
                if (p.reset) {
                    p.resetGroup = static_cast<int>(br.readBits(5));
                    if (p.resetGroup == 0 || p.resetGroup == 31) return kAacCorrupt;
                }
                const int bands = predictionLimit < 41 ? predictionLimit : 41;
                for (int i = 0; i < bands; ++i) p.used[i] = static_cast<uint8_t>(br.readBit());
                // A common window's predictor data serve both channels.
                if (records[1] != nullptr) {
                    PredictorState& q = *records[1];
                    q.present = p.present;
                    q.reset = p.reset;
                    q.resetGroup = p.resetGroup;
                    std::memcpy(q.used, p.used, sizeof q.used);
                }
            } else {
                ics.ltpPresent = static_cast<int>(br.readBit());
                if (ics.ltpPresent) readLtpData(br, ics.maxSfb);
                if (second) {
                    second->ics.ltpPresent = static_cast<int>(br.readBit());
                    if (second->ics.ltpPresent) readLtpData(br, ics.maxSfb);
                }
            }
        }
    }
    if (br.error()) return kAacCorrupt;
    if (second) {
        const int ltp = second->ics.ltpPresent;
        second->ics = ics;
        second->ics.ltpPresent = ltp;
    }
    return kAacOk;
}

int AacReadChannelStream(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& cs, bool commonWindow,
                         bool secondOfPair) {
    cs.globalGain = static_cast<int>(br.readBits(8));
    int rc;
    if (!commonWindow) {
        if ((rc = AacReadIcsInfo(br, ctx, cs, nullptr)) != kAacOk) return rc;
    }
    if ((rc = readSectionData(br, cs, secondOfPair)) != kAacOk) return rc;
    if ((rc = readScaleFactors(br, cs)) != kAacOk) return rc;
    cs.pulsePresent = static_cast<int>(br.readBit());
    if (cs.pulsePresent) {
        if (cs.ics.windowSequence == kEightShortSequence) return kAacCorrupt;
        cs.numberPulse = static_cast<int>(br.readBits(2));
        cs.pulseStartSfb = static_cast<int>(br.readBits(6));
        // A start band beyond the band table has no first line.
        if (cs.pulseStartSfb > cs.ics.numSwb) return kAacCorrupt;
        for (int i = 0; i <= cs.numberPulse; ++i) {
            cs.pulseOffset[i] = static_cast<int>(br.readBits(5));
            cs.pulseAmp[i] = static_cast<int>(br.readBits(4));
        }
    }
    cs.tns.present = 0;
    if (br.readBit()) {
        if ((rc = readTnsData(br, ctx, cs)) != kAacOk) return rc;
    }
    cs.gainControlPresent = static_cast<int>(br.readBit());
    if (cs.gainControlPresent || br.error()) return kAacUnsupported;
    std::memset(cs.quant, 0, sizeof cs.quant);
    if ((rc = readSpectralData(br, cs)) != kAacOk) return rc;
    if (cs.pulsePresent) {
        int position = cs.ics.swbOffset[cs.pulseStartSfb];
        for (int i = 0; i <= cs.numberPulse; ++i) {
            position += cs.pulseOffset[i];
            if (position > 1023) return kAacCorrupt;
            int& q = cs.quant[position];
            q = q > 0 ? q + cs.pulseAmp[i] : q - cs.pulseAmp[i];
        }
    }
    return br.error() ? kAacCorrupt : kAacOk;
}

int AacReadSingleChannelElement(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& cs, bool lfe) {
    br.readBits(4);  // element_instance_tag
    if (cs.channel) cs.channel->role = lfe ? kRoleLfe : kRoleSingle;
    cs.msMaskPresent = 0;
    return AacReadChannelStream(br, ctx, cs, false, false);
}

int AacReadChannelPairElement(AacBitReader& br, const AacStreamContext& ctx, AacChannelStream& first,
                              AacChannelStream& second, bool crc) {
    br.readBits(4);  // element_instance_tag
    const bool commonWindow = br.readBit() != 0;
    first.commonWindow = commonWindow ? 1 : 0;
    if (first.channel) first.channel->role = kRolePairFirst;
    if (second.channel) second.channel->role = kRolePairSecond;
    first.msMaskPresent = 0;
    int rc;
    if (commonWindow) {
        if ((rc = AacReadIcsInfo(br, ctx, first, &second)) != kAacOk) return rc;
        first.msMaskPresent = static_cast<int>(br.readBits(2));
        if (first.msMaskPresent == 3) return kAacCorrupt;
        if (first.msMaskPresent == 1) {
            for (int g = 0; g < first.ics.numGroups; ++g)
                for (int b = 0; b < first.ics.maxSfb; ++b) first.msUsed[g][b] = static_cast<uint8_t>(br.readBit());
        } else if (first.msMaskPresent == 2) {
            std::memset(first.msUsed, 1, sizeof first.msUsed);
        }
    }
    if ((rc = AacReadChannelStream(br, ctx, first, commonWindow, false)) != kAacOk) return rc;
    if (crc) {
        // The element's region takes its 192 bits from the second channel when the first is
        // shorter; then the second channel has a region of 128 bits of its own.
        if (br.crcActive() && !br.crcLimitReached()) {
            const bool failed = br.error();
            br.markB();
            AacReadChannelStream(br, ctx, second, commonWindow, true);
            br.restoreB();
            if (failed) br.setError();
        }
        br.finishCrc();
        br.startCrc(kSecondChannelCrcBits);
    }
    return AacReadChannelStream(br, ctx, second, commonWindow, true);
}

int AacReadDataStreamElement(AacBitReader& br) {
    br.readBits(4);  // element_instance_tag
    const bool align = br.readBit() != 0;
    int count = static_cast<int>(br.readBits(8));
    if (count == 255) count += static_cast<int>(br.readBits(8));
    if (align) br.align();
    br.skipBits(count * 8);
    return kAacOk;
}

int AacReadFillElement(AacBitReader& br, AacChannelStream* last, int previousElement) {
    int count = static_cast<int>(br.readBits(4));
    if (count == 15) count = 14 + static_cast<int>(br.readBits(8));
    if (count == 0) return kAacOk;
    const int type = static_cast<int>(br.readBits(4));
    if (last && (previousElement == 0 || previousElement == 1) && count <= 127 && (type == 13 || type == 14)) {
        last->sbrType = type;
        last->sbrCount = count;
        last->sbrPayload[0] = static_cast<uint8_t>(br.readBits(4));
        for (int i = 1; i < count; ++i) last->sbrPayload[i] = static_cast<uint8_t>(br.readBits(8));
        return kAacOk;
    }
    br.skipBits(count * 8 - 4);
    return kAacOk;
}

namespace {

// One window's lines: each band below max_sfb with a spectral codebook (1 to 11) is sign times
// |q|^(4/3) times its scale factor's gain; the other bands and the lines past max_sfb are 0.
void DequantiseWindow(const AacChannelStream& cs, int group, const int* q, float* out, int windowLength) {
    const AacQuantTables& t = aacQuantTables();
    const AacIcsInfo& ics = cs.ics;
    for (int b = 0; b < ics.maxSfb; ++b) {
        const int cb = cs.sectCb[group][b];
        const int start = ics.swbOffset[b];
        const int end = ics.swbOffset[b + 1];
        if (cb < 1 || cb > 11) {
            for (int k = start; k < end; ++k) out[k] = 0;
            continue;
        }
        const float gain = t.gain[cs.sf[group][b]];
        for (int k = start; k < end; ++k) {
            const int v = q[k];
            const int magnitude = v < 0 ? -v : v;
            // Pulses can lift a value past the largest escape; the power follows the formula.
            const float p = magnitude < 8192 ? t.pow43[magnitude] : aacPow43(magnitude);
            // The sign by its bit rather than a branch: signs are as good as random.
            out[k] = std::copysign(p, static_cast<float>(v)) * gain;
        }
    }
    for (int k = ics.swbOffset[ics.maxSfb]; k < windowLength; ++k) out[k] = 0;
}

constexpr int kLongWindowLines = 1024;
constexpr int kShortWindowLines = 128;

}  // namespace

int AacDequantiseLong(AacChannelStream& cs) {
    float* spectrum = cs.channel->spectrum;
    if (cs.ics.maxSfb == 0) {
        std::memset(spectrum, 0, sizeof(float) * kLongWindowLines);
        return kAacOk;
    }
    DequantiseWindow(cs, 0, cs.quant, spectrum, kLongWindowLines);
    return kAacOk;
}

int AacDequantiseShort(AacChannelStream& cs) {
    float* spectrum = cs.channel->spectrum;
    const AacIcsInfo& ics = cs.ics;
    if (ics.maxSfb == 0) {
        std::memset(spectrum, 0, sizeof(float) * kLongWindowLines);
        return kAacOk;
    }
    int window = 0;
    for (int g = 0; g < ics.numGroups; ++g) {
        for (int w = 0; w < ics.groupLength[g]; ++w) {
            const int offset = (window + w) * kShortWindowLines;
            DequantiseWindow(cs, g, cs.quant + offset, spectrum + offset, kShortWindowLines);
        }
        window += ics.groupLength[g];
    }
    return kAacOk;
}

int AacDequantise(AacChannelStream& cs) {
    return cs.ics.windowSequence == kEightShortSequence ? AacDequantiseShort(cs) : AacDequantiseLong(cs);
}
