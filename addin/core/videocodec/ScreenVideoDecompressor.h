#pragma once
// The video codec of ids 3 and 6 (screen video, versions 1 and 2): the picture as a grid of
// zlib-coded blocks kept from frame to frame (see core/ZlibCodec.h), drawn opaque into the
// object's 32-bit bitmap. The camera's local preview and embedded screen-video streams use it.

#include <cstdint>

#include "core/ZlibCodec.h"
#include "core/videocodec/VideoCodec.h"

// The picture and block sizes of a screen-video frame's header (without the frame-type byte);
// false for fewer than 4 bytes or a zero size.
struct ScreenVideoHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t blockWidth = 0;
    int32_t blockHeight = 0;
};
bool ReadScreenVideoHeader(const uint8_t* data, int32_t length, ScreenVideoHeader* out);
// An embedded frame (without the frame-type byte) that brings every block; false for a frame
// whose blocks do not fit its bytes.
bool ScreenVideoIsKeyFrame(const uint8_t* data, int32_t length);

class ScreenVideoDecompressor : public VideoCodec, public InflatingBlockedCodec {
public:
    ScreenVideoDecompressor(VideoObject* object, VideoCodecHost* host, int32_t options);

    // 3 for variant 0, 6 for variant 1.
    int32_t GetCodecId(int32_t variant) const override { return CodecIdForVariant(variant); }
    static int32_t CodecIdForVariant(int32_t variant) { return variant == 0 ? 3 : variant == 1 ? 6 : -1; }
    bool DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                       bool noDisplay) override;
    // Embedded frames carry no frame-type byte: the object's codec id says the version.
    bool DecodeData(VideoObject* object, const uint8_t* data, int32_t length) override;
    bool IsKeyFrame(VideoObject*, const uint8_t* data, int32_t length) override {
        return ScreenVideoIsKeyFrame(data, length);
    }
    // The pixels are no kit picture.
    KitVideoDecoder* GetKitDecoder() const override { return nullptr; }

    // A whole frame, from its frame-type byte.
    bool DecodeFrame(VideoObject* object, const uint8_t* frame, int32_t length, bool skipDrawing);

private:
    int32_t m_embeddedCodec;
};
