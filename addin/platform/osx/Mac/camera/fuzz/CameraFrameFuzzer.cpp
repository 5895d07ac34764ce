// Frames of any size, row step and layout from a scripted device through the camera device and
// the camera core: each is converted and copied, or dropped, never read or written past its
// buffer. Bytes: mode width, mode height, frame width, frame height (one byte each, in pixel
// pairs), row slack, layout; then the frame's bytes (repeated to fill it).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "platform/PlatformClock.h"
#include "platform/osx/Mac/camera/MacCamera.h"
#include "vm/memory/GCHeap.h"

namespace {

std::atomic<uint64_t> g_micros{1'000'000};
uint64_t FakeMicros() { return g_micros.load(); }

constexpr size_t kHeader = 6;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        SetMonotonicSourceForTesting(&FakeMicros);
        return true;
    }();
    (void)ready;
    if (size < kHeader) return 0;
    const int modeWidth = 2 * (1 + data[0] % 48), modeHeight = 1 + data[1] % 96;
    const int frameWidth = 2 * (data[2] % 64), frameHeight = data[3] % 128;
    const size_t slack = data[4] % 16;
    const int layout = data[5] % 2 == 0 ? 4 : 2;
    auto devices = std::make_shared<avcapture::CScriptedCaptureDevices>(
        std::vector<avcapture::TCaptureDeviceInfo>{{"fuzz:0", "Fuzz", true, false}});
    MacCamera camera(devices, devices->devices()[0]);
    auto* core = new CoreCamera("0");
    camera.SetCoreCamera(core);
    core->AttachDevice(&camera);
    camera.SetStreamCodec(layout);
    core->SetMode(modeWidth, modeHeight, data[5] & 2, 30);
    core->AddUsers(1);
    const size_t bytesPerRow = static_cast<size_t>(frameWidth) * 2 + slack;
    std::vector<uint8_t> frame(bytesPerRow * static_cast<size_t>(frameHeight) + 1);
    const size_t body = size - kHeader;
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = body == 0 ? 0 : data[kHeader + i % body];
    for (int i = 0; i < 3; ++i) {
        g_micros += 100'000;
        devices->deliver(avcapture::TPackedFrame{frame.data(), bytesPerRow, frameWidth, frameHeight});
    }
    {
        CoreCamera::SlotLock read(core, false, core->CurrentSlot());
        if (read.buffer() != nullptr && core->width() > 0 && core->height() > 0) {
            std::vector<uint8_t> picture(static_cast<size_t>(core->width()) * 4 * static_cast<size_t>(core->height()));
            camera.DrawFrame(read.buffer(),
                             FrameTarget{picture.data(), core->width(), core->height(), core->width() * 4});
            std::vector<uint32_t> rect(static_cast<size_t>(core->width()) * static_cast<size_t>(core->height()));
            camera.CopyFrameRect(read.buffer(), 0, 0, core->width(), core->height(), rect.data());
        }
    }
    core->AddUsers(-1);
    return 0;
}
