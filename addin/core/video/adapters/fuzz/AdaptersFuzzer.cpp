// Outside bytes through the adapters: screen-video frames, H.264 configuration records and
// samples, VP6, Sorenson and audio messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/video/adapters/H264MainConceptAdapter.h"
#include "core/video/adapters/SWAudioCommonAdapter.h"
#include "core/video/adapters/ScreenShareAdapter.h"
#include "core/video/adapters/SorensonSWAdapter.h"
#include "core/video/adapters/VP6SWAdapter.h"

namespace {

class Provider : public DecoderClient {
public:
    bool FillFrameFromPicture(FrameRecord* frame, const KitPlanes& p, int32_t w, int32_t h, bool) override {
        volatile uint8_t sink = 0;
        for (int32_t y = 0; y < h && y < p.height; ++y) sink = sink + p.y[static_cast<intptr_t>(y) * p.strideY + w - 1];
        frame->bitmap = this;
        return true;
    }
    void ReleaseFrameRecord(FrameRecord* frame) override { frame->bitmap = nullptr; }
    uint8_t* GetOutputSurface(FrameRecord* frame, int32_t w, int32_t h, int32_t* rowBytes) override {
        pixels.assign(static_cast<size_t>(w) * h * 4, 0);
        *rowBytes = w * 4;
        frame->bitmap = this;
        return pixels.data();
    }
    std::vector<uint8_t> pixels;
};

// A sample owning a copy of the bytes; a refused one is released here.
void Offer(AVDecoder& decoder, const std::vector<uint8_t>& payload) {
    auto* sample = new MediaSample(kSampleVideo, nullptr);
    sample->length = static_cast<uint32_t>(payload.size());
    sample->payload = static_cast<uint8_t*>(std::malloc(payload.size() + 1));
    if (!payload.empty()) std::memcpy(sample->payload, payload.data(), payload.size());
    sample->ownsPayload = 1;
    if (!decoder.QueueSample(sample, true)) sample->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 16)) return 0;
    Provider provider;
    StreamDescription format;
    format.client = &provider;
    const std::vector<uint8_t> message(data + 1, data + size);
    FrameRecord frame;
    switch (data[0] % 5) {
    case 0: {
        format.videoCodec = 3;
        ScreenShareAdapter adapter(nullptr);
        adapter.Open(&format, nullptr, 0);
        Offer(adapter, message);
        if (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    case 1: {
        format.videoCodec = 7;
        H264MainConceptAdapter adapter(nullptr);
        adapter.Open(&format, nullptr, 0);
        // The input as a sequence header, then as a sample of the same stream.
        std::vector<uint8_t> header = message;
        if (header.size() > 1) header[1] = 0;
        Offer(adapter, header);
        std::vector<uint8_t> sample = header;
        if (sample.size() > 1) sample[0] = 0x17, sample[1] = 1;
        Offer(adapter, sample);
        adapter.EndOfData();
        while (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    case 2: {
        format.videoCodec = 5;
        VP6SWAdapter adapter(nullptr);
        adapter.Open(&format, nullptr, 0);
        Offer(adapter, message);
        if (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    default: {
        format.videoCodec = 2;
        SorensonSWAdapter adapter(nullptr);
        adapter.Open(&format, nullptr, 0);
        Offer(adapter, message);
        if (adapter.GetFrame(0, &frame, false)) adapter.ReleaseFrame(&frame);
        break;
    }
    }
    return 0;
}
