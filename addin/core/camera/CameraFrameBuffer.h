#pragma once
// One slot of a camera's frame ring: the frame as 24-bit rows (width x 3 bytes plus the core's
// row padding), written by the device and read by encoders and displays.

#include <cstdint>
#include <memory>

struct CameraFrameBuffer {
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
    // Tick time of the frame it holds (0: none yet), written with the frame.
    int64_t frameTime = 0;
};
