#pragma once
// The pictures of a codec as the rasterizer reads a video object's bitmap without pixels of its
// own: rows converted from the decoder's planes on demand, into the scratch row of the painting
// thread (the codec's row caches: the owner's rasterizer takes the first, paint thread k the
// one after it).

#include <cstdint>

#include "core/raster/VideoSource.h"

class VideoCodec;

class CodecVideoSource final : public VideoSource {
public:
    explicit CodecVideoSource(VideoCodec* codec) : m_codec(codec) {}

    bool ReadPixel(int32_t x, int32_t y, uint32_t* out) override;
    bool ReadRow(int32_t u, int32_t v, int32_t count, uint32_t* out) override;
    uint8_t* GetScratchRow(int32_t bytes, int32_t threadIndex) override;
    bool CheckRow(int32_t key, int32_t count, int32_t threadIndex) override;
    bool IsOpaque() const override;

    // The codec's row cache of a painting thread's index.
    static int32_t RowCacheOf(int32_t threadIndex) { return threadIndex - kOwnerThread; }

private:
    VideoCodec* m_codec;  // owns this
};
