#pragma once
// One slot of a camera's frame ring: the frame as 24-bit rows (width x 3 bytes plus the core's
// row padding), written by the device and read by encoders and displays.

#include <cstdint>
#include <memory>

class ScreenDataBlockGrid;

struct CameraFrameBuffer {
    CameraFrameBuffer() = default;
    ~CameraFrameBuffer();
    CameraFrameBuffer(const CameraFrameBuffer&) = delete;
    CameraFrameBuffer& operator=(const CameraFrameBuffer&) = delete;

    // Attaches the tiles of the frame (counted; the grid attached before is released).
    void SetBlockGrid(ScreenDataBlockGrid* grid);
    ScreenDataBlockGrid* blockGrid() const { return m_blockGrid; }

    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;
    // Tick time of the frame it holds (0: none yet), written with the frame.
    int64_t frameTime = 0;

private:
    ScreenDataBlockGrid* m_blockGrid = nullptr;
};
