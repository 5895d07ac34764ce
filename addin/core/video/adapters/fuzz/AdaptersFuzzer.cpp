// Outside bytes through the adapters: screen-video frames, H.264 configuration records and
// samples, VP6, Sorenson and audio messages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/video/adapters/H264MainConceptAdapter.h"
#include "core/video/adapters/SWAudioCommonAdapter.h"
#include "core/video/adapters/ScreenShareAdapter.h"
#include "core/video/adapters/SorensonSWAdapter.h"
#include "core/video/adapters/VP6SWAdapter.h"

namespace {

class Provider : public FrameSurfaceProvider {
public:
    bool FillFrameFromPicture(DecodedFrame* frame, const KitPlanes& p, int32_t w, int32_t h, bool) override {
        volatile uint8_t sink = 0;
        for (int32_t y = 0; y < h && y < p.height; ++y) sink = sink + p.y[static_cast<intptr_t>(y) * p.strideY + w - 1];
        frame->refs[0] = this;
        return true;
    }
    void ReleasePicture(DecodedFrame* frame) override { frame->refs[0] = nullptr; }
    uint8_t* GetSurface(DecodedFrame* frame, int32_t w, int32_t h, int32_t* rowBytes) override {
        pixels.assign(static_cast<size_t>(w) * h * 4, 0);
        *rowBytes = w * 4;
        frame->refs[0] = this;
        return pixels.data();
    }
    std::vector<uint8_t> pixels;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 16)) return 0;
    Provider provider;
    AdapterStreamFormat format;
    format.surfaceProvider = &provider;
    AdapterMessage message;
    message.payload = data + 1;
    message.length = static_cast<int32_t>(size - 1);
    DecodedFrame frame;
    switch (data[0] % 5) {
    case 0: {
        format.videoCodec = 3;
        ScreenShareAdapter adapter(nullptr);
        adapter.Open(format);
        adapter.SubmitMessage(message);
        if (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    case 1: {
        format.videoCodec = 7;
        H264MainConceptAdapter adapter(nullptr);
        adapter.Open(format);
        // The input as a sequence header, then as a sample of the same stream.
        std::vector<uint8_t> header(message.payload, message.payload + message.length);
        if (header.size() > 1) header[1] = 0;
        adapter.SubmitMessage(AdapterMessage{9, 0, header.data(), static_cast<int32_t>(header.size())});
        std::vector<uint8_t> sample = header;
        if (sample.size() > 1) sample[0] = 0x17, sample[1] = 1;
        adapter.SubmitMessage(AdapterMessage{9, 0, sample.data(), static_cast<int32_t>(sample.size())});
        adapter.EndOfStream();
        while (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    case 2: {
        format.videoCodec = 5;
        VP6SWAdapter adapter(nullptr);
        adapter.Open(format);
        adapter.SubmitMessage(message);
        if (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    default: {
        format.videoCodec = 2;
        SorensonSWAdapter adapter(nullptr);
        adapter.Open(format);
        adapter.SubmitMessage(message);
        if (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    }
    return 0;
}
