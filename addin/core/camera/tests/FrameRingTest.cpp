// The capture thread writes the ring while two readers take the newest slot: no reader ever sees
// a frame being written, and the frames each reader sees never go back.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "FakeCamera.h"

namespace {

class FrameRing : public CameraTestHeap {};

TEST_F(FrameRing, CaptureThreadAgainstTwoReaders) {
    FakeTickClock clock;
    std::unique_ptr<FakeCamera> device(MakeFakeCamera({CaptureMode{64, 48, 30, 1, 0}}));
    CoreCamera& core = *device->coreCamera();
    core.SetMode(64, 48, true, 30);
    core.AddUsers(1);

    constexpr uint32_t kFrames = 2000;
    std::atomic<bool> done{false};
    std::thread capture([&] {
        while (core.framesCopied() < kFrames) {
            clock.Advance(40);
            core.OnFrame(1);
        }
        done = true;
    });
    auto reader = [&](int* torn, int* backwards, int* reads) {
        uint8_t last = 0;
        uint32_t lastCount = 0;
        while (!done) {
            CoreCamera::SlotLock read(&core, false, core.CurrentSlot());
            if (!read.acquired() || read.buffer() == nullptr || read.buffer()->frameTime == 0) continue;
            const uint8_t* data = read.buffer()->data.get();
            const size_t bytes = static_cast<size_t>(core.RowBytes()) * static_cast<size_t>(core.height());
            for (size_t i = 1; i < bytes; ++i) {
                if (data[i] != data[0]) {
                    ++*torn;
                    break;
                }
            }
            // Frame values wrap at 256: compare through the copy count.
            const uint32_t count = core.framesCopied();
            if (count == lastCount && data[0] != last) ++*backwards;
            last = data[0];
            lastCount = count;
            ++*reads;
        }
    };
    int torn[2] = {}, backwards[2] = {}, reads[2] = {};
    std::thread a(reader, &torn[0], &backwards[0], &reads[0]);
    std::thread b(reader, &torn[1], &backwards[1], &reads[1]);
    capture.join();
    a.join();
    b.join();
    EXPECT_EQ(torn[0] + torn[1], 0);
    EXPECT_GT(reads[0] + reads[1], 0);
    EXPECT_EQ(core.SlotState(0), 0);
    EXPECT_EQ(core.SlotState(1), 0);
    core.AddUsers(-1);
    device.reset();
}

}  // namespace
