// Frames of any size, row step and layout from a scripted device through the camera device, the
// core's ring and a camera instance that draws them into a video and encodes them for a
// publishing stream, with a mode change on the way: every frame is used or dropped, never read
// or written past a buffer. Bytes: mode width, mode height, frame width, frame height (one byte
// each, in pixel pairs), row slack, flags (bit 0: the VP6 row layout first, bit 1: favorArea,
// bit 2: a stream publishes), the second mode's width and height; then the frame's bytes
// (repeated to fill it).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "core/capture/CameraInstance.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/osx/Mac/camera/MacCamera.h"
#include "vm/memory/GCHeap.h"

namespace {

std::atomic<uint64_t> g_micros{1'000'000};
uint64_t FakeMicros() { return g_micros.load(); }

constexpr size_t kHeader = 8;
constexpr int32_t kPublishing = 1;

// Takes the stream's messages and drops them.
class DroppingHost final : public NetStreamHost {
public:
    uint32_t StreamClock() override { return uint32_t(g_micros.load() / 1000); }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    void PostMessage(NetStream*, int32_t, TCMessage* message, bool) override { DeleteMessage(message); }
};

class NullPreview final : public CameraPreview {
public:
    void ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) override {
        // The picture is exactly the size it says.
        if (pixels.size() != size_t(width) * size_t(height)) __builtin_trap();
    }
    void CameraGone() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        SetMonotonicSourceForTesting(&FakeMicros);
        SetTickBaseForTesting(0);
        return true;
    }();
    (void)ready;
    if (size < kHeader) return 0;
    const int modeWidth = 2 * (1 + data[0] % 48), modeHeight = 1 + data[1] % 96;
    const int frameWidth = 2 * (data[2] % 64), frameHeight = data[3] % 128;
    const size_t slack = data[4] % 16;
    const uint8_t flags = data[5];
    const int secondWidth = 2 * (1 + data[6] % 48), secondHeight = 1 + data[7] % 96;
    auto devices = std::make_shared<avcapture::CScriptedCaptureDevices>(
        std::vector<avcapture::TCaptureDeviceInfo>{{"fuzz:0", "Fuzz", true, false}});
    MacCamera camera(devices, devices->devices()[0]);
    auto* core = new CoreCamera("0");
    camera.SetCoreCamera(core);
    core->AttachDevice(&camera);
    camera.SetStreamCodec(flags & 1 ? kCodecVp6 : kCodecSorenson);
    core->SetCodec("video");
    core->SetMode(modeWidth, modeHeight, flags & 2, 30);
    DroppingHost host;
    NullPreview preview;
    {
        CameraInstance instance(core, "Fuzz", 0);
        NetStream stream(&host);
        stream.hasConnection = true;
        stream.streamId = 1;
        if (flags & 4) {
            stream.streamKind = kPublishing;
            stream.AttachCamera(&instance, false, 0, true);
        }
        instance.AttachPreview(&preview);
        const size_t bytesPerRow = static_cast<size_t>(frameWidth) * 2 + slack;
        std::vector<uint8_t> frame(bytesPerRow * static_cast<size_t>(frameHeight) + 1);
        const size_t body = size - kHeader;
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = body == 0 ? 0 : data[kHeader + i % body];
        for (int i = 0; i < 6; ++i) {
            if (i == 3) core->SetMode(secondWidth, secondHeight, flags & 2, 30);
            g_micros += 100'000;
            instance.Process();
            devices->deliver(avcapture::TPackedFrame{frame.data(), bytesPerRow, frameWidth, frameHeight});
            instance.Process();
        }
        stream.AttachCamera(nullptr, false, 0, true);
        instance.DetachPreview(&preview);
    }
    return 0;
}
