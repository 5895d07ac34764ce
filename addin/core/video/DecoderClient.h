#pragma once
// The stream's side of its decoder's pictures: surfaces and bitmaps for decoded pictures, and
// the platform's hardware decoder for a codec when the platform has one. The decoders call it
// from their decode threads.

#include <cstdint>

#include "core/video/AVDecoder.h"

// A decoder kit's picture: its planes and their size (core/videocodec).
struct KitPlanes;

class DecoderClient {
public:
    virtual ~DecoderClient() = default;
    // The platform's decoder for the codec, counted; none on this platform.
    virtual AVDecoder* CreateDecoderForCodec(int32_t /*codecId*/) { return nullptr; }
    // A whole hardware video decoder for the codec of a stream with the audio codec (2048: none),
    // counted; none on this platform.
    virtual AVDecoder* CreateHardwareVideoDecoder(int32_t /*codecId*/, int32_t /*audioCodec*/) { return nullptr; }
    // Fills the frame's picture from a kit's planes: a bitmap of the size, alpha-aware.
    virtual bool FillFrameFromPicture(FrameRecord* frame, const KitPlanes& picture, int32_t width, int32_t height,
                                      bool alpha) = 0;
    // Takes back what FillFrameFromPicture or GetOutputSurface put into the frame.
    virtual void ReleaseFrameRecord(FrameRecord* frame) = 0;
    // A 32-bit surface of the size for the frame, top row first; null when none can be had.
    virtual uint8_t* GetOutputSurface(FrameRecord* /*frame*/, int32_t /*width*/, int32_t /*height*/,
                                      int32_t* /*rowBytes*/) {
        return nullptr;
    }
};
