#include "core/capture/SoundFormatByte.h"

#include "platform/PlayerTrace.h"

namespace soundformat {

int RateOfIndex(int index) {
    static constexpr int kRates[4] = {5512, 11025, 22050, 44100};
    return kRates[index & 3];
}

int TimingRate(int byte) {
    switch (Codec(byte)) {
    case kSpeech16k:
    case kSpeex: return 16000;
    case kSpeech8k:
    case kAlaw:
    case kUlaw: return 8000;
    default: return RateOfIndex(RateIndex(byte));
    }
}

}  // namespace soundformat

namespace {

constexpr int32_t kSpeechBlockBytes = 64;
constexpr int32_t kSpeechBlockSamples = 256;
constexpr int32_t kG711FrameSamples = 80;
constexpr int32_t kSpeexNarrowFrame = 160;
constexpr int32_t kSpeexWideFrame = 320;

}  // namespace

void SoundFrameFormat::SetFormat(int32_t byte, int32_t bytes, bool reset, int32_t frames, int32_t rateKhz) {
    using namespace soundformat;
    if (reset) {
        samplesPerFrame = 0;
        length = 0;
        first = true;
        limit = kNoLimit;
        formatByte = byte;
    } else if (byte != formatByte) {
        ZORVEL_ASSERT_FAILED();
    }
    const int rateIndex = RateIndex(byte);
    switch (Codec(byte)) {
    case kPcm:
    case kPcmLittle:
        samplesPerFrame = bytes > 0 ? bytes / (Channels(byte) * BytesPerSample(byte)) : 1024 >> (3 - rateIndex);
        break;
    case kAdpcm: samplesPerFrame = 2048 >> (3 - rateIndex); break;
    case kMp3:
    case kAac: break;
    case kSpeech16k:
    case kSpeech8k:
    case kSpeech:
        if (bytes > 0) {
            samplesPerFrame = bytes / kSpeechBlockBytes * kSpeechBlockBytes * 4;
        } else if (Codec(byte) == kSpeech16k) {
            samplesPerFrame = 3 * kSpeechBlockSamples;
        } else if (Codec(byte) == kSpeech8k) {
            samplesPerFrame = kSpeechBlockSamples;
        } else {
            const int rate = RateOfIndex(rateIndex);
            samplesPerFrame = rate <= 11000 ? kSpeechBlockSamples : 2 * kSpeechBlockSamples;
            if (rate > 20000) samplesPerFrame *= 2;
            if (rate > 40000) samplesPerFrame *= 2;
        }
        break;
    case kAlaw:
    case kUlaw: samplesPerFrame = frames * kG711FrameSamples; break;
    case kSpeex: samplesPerFrame = frames * (rateKhz <= 8 ? kSpeexNarrowFrame : kSpeexWideFrame); break;
    default:
        ZORVEL_ASSERT_FAILED();
        samplesPerFrame = 1024;
        break;
    }
}

int32_t SoundFrameFormat::FrameBytes() const {
    return soundformat::Channels(formatByte) * soundformat::BytesPerSample(formatByte) * samplesPerFrame;
}
