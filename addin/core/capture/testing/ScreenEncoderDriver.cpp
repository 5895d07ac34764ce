#include "core/capture/testing/ScreenEncoderDriver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/camera/ScreenDataBlockGrid.h"
#include "core/capture/ScreenVideoCompressor.h"
#include "core/video/TCMessage.h"

ScreenEncoderDriver::ScreenEncoderDriver(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight,
                                         int32_t bandwidth)
    : m_width(width), m_height(height) {
    m_settings.codec = kCodecScreen;
    m_settings.bandwidth = bandwidth;
    m_grid = new ScreenDataBlockGrid;
    const int32_t columns = (width + blockWidth - 1) / blockWidth, rows = (height + blockHeight - 1) / blockHeight;
    m_grid->Init(columns, rows, blockWidth, blockHeight);
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) {
            auto* block = new ScreenDataBlock;
            block->Set(0, std::min(blockWidth, width - column * blockWidth),
                       std::min(blockHeight, height - row * blockHeight), int64_t{width} * 3);
            m_grid->Put(row, column, block);
        }
    m_buffer.SetBlockGrid(m_grid);
    m_info.Init(width, height, &m_settings, 25);
    m_compressor = new ScreenVideoCompressor(nullptr);
    m_compressor->SetCompressedListener(&ScreenEncoderDriver::Compressed, this);
}

ScreenEncoderDriver::~ScreenEncoderDriver() {
    m_compressor->Release();
    m_buffer.SetBlockGrid(nullptr);
    m_grid->Release();
}

void ScreenEncoderDriver::Capture(const std::vector<uint8_t>& picture) {
    for (int64_t row = 0; row < m_grid->rows(); ++row)
        for (int64_t column = 0; column < m_grid->columns(); ++column) {
            ScreenDataBlock* block = m_grid->At(row, column);
            std::vector<uint8_t> copy(static_cast<size_t>(block->pixelBytes));
            for (int64_t line = 0; line < block->height; ++line) {
                const int64_t y = m_height - 1 - (row * m_grid->blockHeight() + line);
                std::memcpy(&copy[static_cast<size_t>(line * block->width * 3)],
                            &picture[static_cast<size_t>((y * m_width + column * m_grid->blockWidth()) * 3)],
                            static_cast<size_t>(block->width * 3));
            }
            std::lock_guard<std::mutex> holdPixels(m_grid->pixelsLock());
            if (std::memcmp(copy.data(), block->pixels, copy.size()) != 0 || m_frames == 0) {
                std::memcpy(block->pixels, copy.data(), copy.size());
                ++block->changeCount;
            }
        }
    m_buffer.frameTime = ++m_frames;
    m_info.SetPixels(&m_buffer, VideoFrameInfo::kPixelFormat24, m_width, m_height);
}

std::vector<uint8_t> ScreenEncoderDriver::Encode(int32_t* percent, std::string* error) {
    int32_t similarity = 0;
    int32_t done = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        done = m_done;
    }
    if (TCMessage* early = m_compressor->CreateVideoMessage(&m_info, &similarity, true)) {
        if (error != nullptr) *error = "a message before its frame";
        early->Delete();
    }
    if (m_compressor->state() == ScreenVideoCompressor::kIdle) {
        if (error != nullptr) *error = "the frame was not attached";
        return {};
    }
    {
        // Bounded so that a lost frame fails the caller instead of hanging it.
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_changed.wait_for(hold, std::chrono::seconds(120), [&] { return m_done > done; })) {
            if (error != nullptr) *error = "the encoder never finished the frame";
            return {};
        }
    }
    TCMessage* message = m_compressor->CreateVideoMessage(&m_info, &similarity, true);
    if (percent != nullptr) *percent = similarity;
    if (message == nullptr) return {};
    std::vector<uint8_t> payload(message->Payload(), message->Payload() + message->Length());
    message->Delete();
    return payload;
}

void ScreenEncoderDriver::Compressed(void* self) {
    auto* driver = static_cast<ScreenEncoderDriver*>(self);
    {
        std::lock_guard<std::mutex> hold(driver->m_lock);
        ++driver->m_done;
    }
    driver->m_changed.notify_all();
}
