#include <cstddef>
#include <cstdint>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/captions/SEICaptionExtractor.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/samples/SampleSink.h"

using namespace mediasdk;

namespace {
class DroppingSink : public SampleSink {
public:
    bool push(MediaSample* sample, int32_t) override {
        // Touch every forwarded byte so a bad length shows under the sanitizer.
        volatile uint8_t sum = 0;
        for (int32_t i = 0; i < sample->size; ++i) sum = uint8_t(sum + sample->data[i]);
        sample->release();
        return true;
    }
};
}  // namespace

// The first byte picks the NAL length size (1 to 4); the rest is one sample's payload.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    static MediaEngine* engine = MediaEngine::instance();
    SEICaptionExtractor tap;
    tap.init(engine);
    DroppingSink sink;
    tap.setSink(&sink);
    MediaBuffer* config = MediaBuffer::create(7);
    const uint8_t avcc[7] = {1, 0x64, 0, 0x1F, uint8_t(0xFC | (data[0] & 3)), 0xE1, 0};
    for (int i = 0; i < 7; ++i) config->data()[i] = avcc[i];
    MediaSample* configSample = MediaSample::create(kMediaVideo, kSampleAVCConfig, 0, config);
    tap.onSample(configSample);
    configSample->release();
    // An exact-size copy so a read past the payload is a sanitizer report.
    MediaBuffer* payload = MediaBuffer::create(int32_t(size - 1));
    for (size_t i = 1; i < size; ++i) payload->data()[i - 1] = data[i];
    MediaSample* frame = MediaSample::create(kMediaVideo, kSampleFrame, 0, payload);
    tap.onSample(frame);
    frame->release();
    return 0;
}
