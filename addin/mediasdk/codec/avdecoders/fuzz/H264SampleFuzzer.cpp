#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mediasdk/codec/avdecoders/SoftwareH264Decoder.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

MediaSample* sampleOf(int32_t kind, const uint8_t* data, size_t size) {
    auto* sample = new MediaSample(kMediaVideo, kind, 0);
    sample->extra = static_cast<uint8_t*>(std::malloc(size + 1));
    if (size > 0) std::memcpy(sample->extra, data, size);
    sample->data = sample->extra;
    sample->size = int32_t(size);
    return sample;
}

// As the demuxers hand pictures on: in a buffer of their own with zero padding behind them,
// which the decoder reads in place.
MediaSample* paddedSampleOf(int32_t kind, const uint8_t* data, size_t size) {
    MediaBuffer* buffer = MediaBuffer::create(int32_t(size) + 64);
    if (buffer == nullptr) return nullptr;
    if (size > 0) std::memcpy(buffer->data(), data, size);
    std::memset(buffer->data() + size, 0, 64);
    buffer->setLength(int32_t(size));
    return MediaSample::create(kMediaVideo, kind, 0, buffer);
}

}  // namespace

// The first byte splits the input into an avcC record and one access unit of length-prefixed
// NAL units, as the decoder takes them from a demuxer; inputs of odd length bring the unit in a
// padded buffer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const size_t split = std::min<size_t>(data[0], size - 1);
    auto* decoder = new SoftwareH264Decoder();
    StreamDescription description{kCodecH264, kNoCodec, 0, false};
    if (decoder->open(&description, nullptr)) {
        MediaSample* config = sampleOf(kSampleAVCConfig, data + 1, split);
        if (!decoder->push(config, true)) config->release();
        const uint8_t* unit = data + 1 + split;
        const size_t unitSize = size - 1 - split;
        MediaSample* frame =
            size % 2 == 1 ? paddedSampleOf(kSampleKeyFrame, unit, unitSize) : sampleOf(kSampleKeyFrame, unit, unitSize);
        if (frame != nullptr && !decoder->push(frame, true)) frame->release();
        decoder->endOfStream();
        FrameEntry entry;
        while (decoder->takeFrame(kNextFrameTime, &entry, true)) decoder->releaseFrame(&entry);
    }
    decoder->release();
    return 0;
}
