#include "codecs/speech/SpeechCodec.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codecs/speech/SpeechTables.h"
#include "codecs/speech/SpeechTransform.h"

namespace {

constexpr uint64_t kMagic = 0xFACE;
constexpr uint8_t kEncoderKind = 10;
constexpr uint8_t kDecoderKind = 11;
constexpr int kStateFloats = 64;
constexpr int kFirstEnergyBits = 6;
constexpr int kDifferenceBits = 5;
constexpr int kMaxBitPosition = 7;
constexpr float kNoiseLevel = 0.7071f;
constexpr int32_t kNoiseNegativeBelow = 16385;

int32_t steadyTickMillis() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The runtime's integer noise hash; the codec stands below the add-in's core, so it keeps its own.
int32_t noiseHash(int32_t x) {
    uint32_t y = static_cast<uint32_t>(x);
    y = (y ^ (y << 13)) - static_cast<uint32_t>(static_cast<int32_t>(y) >> 21);
    y += (y * (y * y * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return static_cast<int32_t>((y ^ (y << 13)) - static_cast<uint32_t>(static_cast<int32_t>(y) >> 21));
}

int32_t create(SpeechCodecHandle** out, uint8_t kind) {
    if (!out) return kSpeechNoMemory;
    *out = nullptr;
    auto* handle = static_cast<SpeechCodecHandle*>(std::calloc(1, sizeof(SpeechCodecHandle)));
    if (!handle) return kSpeechNoMemory;
    handle->state = static_cast<float*>(std::calloc(kStateFloats, sizeof(float)));
    if (!handle->state) {
        std::free(handle);
        return kSpeechNoMemory;
    }
    handle->magic = kMagic;
    handle->kind = kind;
    handle->tickMillis = steadyTickMillis;
    *out = handle;
    return kSpeechOk;
}

int32_t destroy(SpeechCodecHandle** holder, uint8_t kind) {
    if (!holder || !*holder) return kSpeechNoRequest;
    SpeechCodecHandle* handle = *holder;
    if (handle->magic != kMagic) return kSpeechBadHandle;
    if (handle->kind != kind) return kSpeechNotEncoder;
    handle->magic = 0;
    handle->kind = 0;
    std::free(handle->state);
    std::free(handle);
    *holder = nullptr;
    return kSpeechOk;
}

int32_t check(const SpeechCodecHandle* handle, const SpeechCodecRequest* request, uint8_t kind) {
    if (!handle || handle->magic != kMagic) return kSpeechBadHandle;
    if (handle->kind != kind) return kind == kEncoderKind ? kSpeechNotEncoder : kSpeechNotDecoder;
    if (!request) return kSpeechNoRequest;
    if (!request->stream) return kSpeechNoStream;
    if (!request->samples) return kSpeechNoSamples;
    if (request->readByte >= request->streamSize) return kSpeechBadReadByte;
    if (request->writeByte >= request->streamSize) return kSpeechBadWriteByte;
    if (request->readBit > kMaxBitPosition) return kSpeechBadReadBit;
    if (request->writeBit > kMaxBitPosition) return kSpeechBadWriteBit;
    return kSpeechOk;
}

// Fields of up to 8 bits, least significant bit first; byte positions wrap at the area's size.
// The working copies are committed only when the call succeeds.
struct BitReader {
    const uint8_t* bytes;
    uint16_t size;
    uint16_t byte;
    uint8_t bit;

    int read(int count) {
        if (count == 0) return 0;
        int value = bytes[byte] >> bit;
        if (bit + count >= 8) {
            byte = static_cast<uint16_t>((byte + 1) % size);
            if (bit + count > 8) value |= bytes[byte] << (8 - bit);
        }
        bit = static_cast<uint8_t>((bit + count) & 7);
        return value & ((1 << count) - 1);
    }
    void skip(int count) {
        for (; count > 8; count -= 8) read(8);
        read(count);
    }
};

struct BitWriter {
    uint8_t* bytes;
    uint16_t size;
    uint16_t byte;
    uint8_t bit;

    void write(int value, int count) {
        if (count == 0) return;
        value &= (1 << count) - 1;
        if (bit == 0) {
            bytes[byte] = static_cast<uint8_t>(value);
        } else {
            bytes[byte] = static_cast<uint8_t>(bytes[byte] | (value << bit));
        }
        if (bit + count >= 8) {
            byte = static_cast<uint16_t>((byte + 1) % size);
            if (bit + count > 8) bytes[byte] = static_cast<uint8_t>(value >> (8 - bit));
        }
        bit = static_cast<uint8_t>((bit + count) & 7);
    }
    void zeros(int count) {
        for (; count > 8; count -= 8) write(0, 8);
        write(0, count);
    }
};

struct Spectrum {
    float energy[kSpeechCoded];
    double amplitude[kSpeechCoded];
    int bits[kSpeechCoded];
    int padding;

    // Per-coefficient energies and amplitudes of the bands, and the allocation from them.
    explicit Spectrum(const float* bandEnergy) {
        for (int band = 0; band < kSpeechBands; ++band) {
            const double bandAmplitude = std::exp2(static_cast<double>(bandEnergy[band]) / 2048.0);
            for (int k = kSpeechBandEdges[band]; k < kSpeechBandEdges[band + 1]; ++k) {
                energy[k] = bandEnergy[band];
                amplitude[k] = bandAmplitude;
            }
        }
        padding = speechBitAllocation(energy, bits);
    }
};

// Index of the nearest level of a b-bit table; of two equally near levels the lower.
int nearestLevel(const float* levels, int count, float value) {
    int low = 0, high = count - 1;
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (levels[mid] <= value) {
            low = mid;
        } else {
            high = mid;
        }
    }
    if (value <= levels[low]) return low;
    if (value >= levels[high]) return high;
    return (value - levels[low]) <= (levels[high] - value) ? low : high;
}

template <size_t N>
int nearestEntry(const float (&table)[N], float value) {
    int best = 0;
    float bestDistance = (value - table[0]) * (value - table[0]);
    for (size_t i = 1; i < N; ++i) {
        const float distance = (value - table[i]) * (value - table[i]);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

const float* levelsOf(int bits) { return kSpeechLevels + (1 << bits) - 2; }

// Clamped to 16 bits and truncated toward zero; a damaged frame's overflow (NaN) becomes silence.
int16_t toSample(float v) {
    if (std::isnan(v)) return 0;
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

}  // namespace

int32_t createSpeechEncoder(SpeechCodecHandle** handle) { return create(handle, kEncoderKind); }
int32_t destroySpeechEncoder(SpeechCodecHandle** handle) { return destroy(handle, kEncoderKind); }
int32_t createSpeechDecoder(SpeechCodecHandle** handle) { return create(handle, kDecoderKind); }
int32_t destroySpeechDecoder(SpeechCodecHandle** handle) { return destroy(handle, kDecoderKind); }

void setSpeechTickClock(SpeechCodecHandle* handle, SpeechTickClock clock) {
    if (handle && handle->magic == kMagic) handle->tickMillis = clock ? clock : steadyTickMillis;
}

int32_t decodeSpeechFrame(SpeechCodecHandle* handle, SpeechCodecRequest* request) {
    if (const int32_t failed = check(handle, request, kDecoderKind)) return failed;
    BitReader in{request->stream, request->streamSize, request->readByte, request->readBit};

    float bandEnergy[kSpeechBands];
    bandEnergy[0] = kSpeechEnergyTable[in.read(kFirstEnergyBits)];
    for (int band = 1; band < kSpeechBands; ++band)
        bandEnergy[band] = bandEnergy[band - 1] + kSpeechDifferenceTable[in.read(kDifferenceBits)];
    const Spectrum spectrum(bandEnergy);

    // The noise's sign comes from the millisecond tick, read once for the frame: a frame decodes
    // in microseconds, so its coefficients shared one tick anyway, and reading the clock for each
    // took most of the decode's time.
    int noiseNegative = -1;
    for (int sub = 0; sub < 2; ++sub) {
        float c[kSpeechSubframe] = {};
        for (int k = 0; k < kSpeechCoded; ++k) {
            const int b = spectrum.bits[k];
            if (b > 0) {
                c[k] = static_cast<float>(spectrum.amplitude[k] * levelsOf(b)[in.read(b)]);
            } else {
                c[k] = static_cast<float>(spectrum.amplitude[k] * kNoiseLevel);
                if (noiseNegative < 0) noiseNegative = noiseHash(handle->tickMillis()) < kNoiseNegativeBelow ? 1 : 0;
                if (noiseNegative) c[k] = -c[k];
            }
        }
        in.skip(spectrum.padding);
        float out[kSpeechSubframe];
        speechInverseTransform(c, handle->state, out);
        for (int n = 0; n < kSpeechSubframe; ++n) request->samples[sub * kSpeechSubframe + n] = toSample(out[n]);
    }
    request->pcmCount = kSpeechFrameSamples;
    request->readByte = in.byte;
    request->readBit = in.bit;
    return kSpeechOk;
}

int32_t encodeSpeechFrame(SpeechCodecHandle* handle, SpeechCodecRequest* request) {
    if (const int32_t failed = check(handle, request, kEncoderKind)) return failed;
    float x[kSpeechFrameSamples];
    for (int n = 0; n < kSpeechFrameSamples; ++n) x[n] = request->samples[n];
    float c[2][kSpeechSubframe];
    speechForwardTransform(x, handle->state, c[0]);
    speechForwardTransform(x + kSpeechSubframe, handle->state, c[1]);

    BitWriter out{request->stream, request->streamSize, request->writeByte, request->writeBit};
    float bandEnergy[kSpeechBands];
    for (int band = 0; band < kSpeechBands; ++band) {
        const int first = kSpeechBandEdges[band], end = kSpeechBandEdges[band + 1];
        float s = 0.0f;
        for (int k = first; k < end; ++k) s += c[0][k] * c[0][k] + c[1][k] * c[1][k];
        s /= static_cast<float>(2 * (end - first));
        const float measured = std::floor(std::log(std::max(1.0f, s)) * 1.442695f * 1024.0f + 0.5f);
        int index;
        if (band == 0) {
            index = nearestEntry(kSpeechEnergyTable, measured);
            bandEnergy[0] = kSpeechEnergyTable[index];
            out.write(index, kFirstEnergyBits);
        } else {
            index = nearestEntry(kSpeechDifferenceTable, measured - bandEnergy[band - 1]);
            bandEnergy[band] = bandEnergy[band - 1] + kSpeechDifferenceTable[index];
            out.write(index, kDifferenceBits);
        }
    }
    const Spectrum spectrum(bandEnergy);

    for (int sub = 0; sub < 2; ++sub) {
        for (int k = 0; k < kSpeechCoded; ++k) {
            const int b = spectrum.bits[k];
            if (b == 0) continue;
            const float normalised = c[sub][k] * static_cast<float>(1.0 / spectrum.amplitude[k]);
            out.write(nearestLevel(levelsOf(b), 1 << b, normalised), b);
        }
        out.zeros(spectrum.padding);
    }
    request->writeByte = out.byte;
    request->writeBit = out.bit;
    return kSpeechOk;
}
