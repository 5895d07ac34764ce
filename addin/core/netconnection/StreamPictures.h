// Decoded pictures as the video objects of both script engines take them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/video/DecoderClient.h"

// A decoded picture: 32-bit pixels (0xAARRGGBB words, premultiplied with alpha), top row first,
// without gaps.
struct StreamPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    // Converted without an alpha plane: every pixel's alpha is 255.
    bool opaque = false;
    // The 4:2:0 planes an opaque picture was converted from, for planes that convert on the GPU
    // (kept while such a plane exists, BaseFlipChain::PlanarChainsExist): luma (width x height),
    // then Cb and Cr (chromaWidth x chromaHeight each), rows without gaps. Empty for pictures with
    // alpha.
    std::vector<uint8_t> yuv;
    int32_t chromaWidth = 0;
    int32_t chromaHeight = 0;
    const uint8_t* Luma() const { return yuv.data(); }
    const uint8_t* Cb() const { return yuv.data() + size_t(width) * size_t(height); }
    const uint8_t* Cr() const { return Cb() + size_t(chromaWidth) * size_t(chromaHeight); }
};

// The streams' decoder client: every picture is converted on the decode thread into a
// StreamPicture that the frame record carries (as its bitmap) until it is given back.
class StreamPictureClient final : public DecoderClient {
public:
    // `onPicture` (may be null) is called with `context` on the decode thread after each converted
    // picture.
    explicit StreamPictureClient(void (*onPicture)(void*) = nullptr, void* context = nullptr)
        : m_onPicture(onPicture), m_context(context) {}
    bool FillFrameFromPicture(FrameRecord* frame, const KitPlanes& picture, int32_t width, int32_t height,
                              bool alpha) override;
    void ReleaseFrameRecord(FrameRecord* frame) override;
    static const StreamPicture* PictureOf(const FrameRecord& frame) {
        return static_cast<const StreamPicture*>(frame.bitmap);
    }

private:
    void (*m_onPicture)(void*);
    void* m_context;
};
