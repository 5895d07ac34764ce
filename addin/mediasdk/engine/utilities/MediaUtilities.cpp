#include "mediasdk/engine/utilities/MediaUtilities.h"

#include <cmath>

#include "mediasdk/engine/crypto/Hasher.h"
#include "mediasdk/kernel/IKernel.h"

namespace mediasdk {

namespace {

constexpr int32_t kAc3FrameSizeCodes = 38;
// Kilobits per second of each pair of frame size codes.
constexpr int32_t kAc3Bitrates[kAc3FrameSizeCodes / 2] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                          192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int32_t kSha1Length = 20;

}  // namespace

int32_t ac3FrameBytes(int32_t code, int32_t rate) {
    if (code < 0 || code >= kAc3FrameSizeCodes) return 0;
    const int32_t kbps = kAc3Bitrates[code / 2];
    // 16-bit words of a 1536-sample frame; at 44.1 kHz odd codes carry the one extra word.
    int32_t words;
    switch (rate) {
    case 48000: words = 2 * kbps; break;
    case 32000: words = 3 * kbps; break;
    case 44100: words = kbps * 96000 / 44100 + (code & 1); break;
    default: return 0;
    }
    return 2 * words;
}

int32_t zlvAudioFlags(int32_t rate, int32_t bytesPerSample, int32_t channels) {
    int32_t rateCode = 3;
    if (rate == 5512 || rate == 5513)
        rateCode = 0;
    else if (rate == 11025)
        rateCode = 1;
    else if (rate == 22050)
        rateCode = 2;
    return rateCode << 2 | (bytesPerSample != 1 ? 2 : 0) | (channels != 1 ? 1 : 0);
}

int32_t samplesPerFrame(int32_t codec, int32_t streamBytes, const AudioFormat& audio) {
    switch (codec) {
    case 2:
    case 3: {
        const int32_t frameBytes = int32_t(audio.bytesPerSample) * audio.channels;
        return frameBytes > 0 ? streamBytes / frameBytes : -1;
    }
    case 4: return int32_t(audio.sampleRate / 5512) * 256;
    case 9:
    case 10: return 640;
    case 12: return 2560;
    default: return -1;
    }
}

void stretchSamples(int16_t* samples, int32_t n, int32_t m) {
    if (samples == nullptr || n <= 0 || m <= 0 || n > m) return;
    samples[m - 1] = samples[n - 1];
    // Downwards, so every sample read (at or below i) still holds its source value.
    for (int32_t i = m - 2; i >= 2; --i) {
        const double x = double(i) * n / m;
        const int32_t k = int32_t(std::floor(x));
        samples[i] = int16_t(samples[k] + int32_t((x - k) * (samples[k + 1] - samples[k])));
    }
}

bool containsPair(const int32_t* first, int32_t firstCount, const int32_t* second, int32_t secondCount,
                  const int32_t pair[2]) {
    auto contains = [](const int32_t* list, int32_t count, int32_t value) {
        for (int32_t i = 0; list != nullptr && i < count; ++i)
            if (list[i] == value) return true;
        return false;
    };
    return contains(first, firstCount, pair[0]) && contains(second, secondCount, pair[1]);
}

void yuvToRgbMatrix(int32_t id, bool fullRange, float out[9]) {
    double kr = 0.299, kb = 0.114;
    switch (id) {
    case kMatrixBT709: kr = 0.2126, kb = 0.0722; break;
    case kMatrixSMPTE240M: kr = 0.212, kb = 0.087; break;
    case kMatrixFCC: kr = 0.30, kb = 0.11; break;
    case kMatrixBT2020: kr = 0.2627, kb = 0.0593; break;
    default: break;
    }
    const double y = fullRange ? 1.0 : 255.0 / 219.0;
    const double c = fullRange ? 1.0 : 255.0 / 224.0;
    const double bCb = c * (2 - 2 * kb);
    const double rCr = c * (2 - 2 * kr);
    const double kg = 1 - kr - kb;
    const double gCb = kg != 0 ? -kb * bCb / kg : 0;
    const double gCr = kg != 0 ? -kr * rCr / kg : 0;
    const double rows[9] = {y, bCb, 0, y, gCb, gCr, y, 0, rCr};
    for (int i = 0; i < 9; ++i) out[i] = float(rows[i]);
}

VideoFrameBase* makeVideoFrame(FramePlanes* planes, VideoFrameFactory* factory, int32_t width, int32_t height,
                               bool alternative) {
    constexpr int32_t kFrameAlignment = 32;
    if (planes == nullptr || factory == nullptr) return nullptr;
    VideoFrameBase* frame = factory->createFrame(width, height, kFramePlanar420Decoder, kFrameAlignment, 0);
    if (frame == nullptr) return nullptr;
    planes->rows = height;
    if (alternative)
        frame->wrap(planes);
    else
        frame->copyFrom(planes);
    return frame;
}

bool sha1Digest(const uint8_t* data, uint32_t length, uint8_t* out, int32_t* outLength) {
    if (outLength == nullptr || *outLength < kSha1Length) return false;
    Hasher* hasher = createHasher(Hasher::kSHA1, nullptr);
    if (hasher == nullptr) return false;
    bool ok = hasher->update(data, length) == Hasher::kHashOk;
    if (ok) ok = hasher->final(out, outLength) == Hasher::kHashOk;
    delete hasher;
    return ok;
}

int32_t getWallClockMs() {
    int64_t now = 0;
    if (kernel::IKernel* k = kernel::getKernel()) k->wallClockNow(&now);
    return int32_t(uint32_t(uint64_t(now / 1000000)));
}

}  // namespace mediasdk
