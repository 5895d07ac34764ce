#pragma once
// The video codec of id 3 (screen video: the picture as a grid of zlib-compressed blocks, a block
// of size 0 unchanged since the last frame). libavcodec decodes it to packed BGR pixels, which go
// straight to the object's 32-bit bitmap (opaque).

#include <cstdint>

#include "core/videocodec/VideoCodec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// The picture and block sizes of a screen-video frame's header; false for fewer than 4 bytes or
// a zero size.
struct ScreenVideoHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t blockWidth = 0;
    int32_t blockHeight = 0;
};
bool ReadScreenVideoHeader(const uint8_t* data, int32_t length, ScreenVideoHeader* out);
// A key frame brings every block; false for a frame whose blocks do not fit its bytes.
bool ScreenVideoIsKeyFrame(const uint8_t* data, int32_t length);

class ScreenVideoCodec : public VideoCodec {
public:
    ScreenVideoCodec(VideoObject* object, VideoCodecHost* host, int32_t options);
    ~ScreenVideoCodec() override;

    int32_t GetCodecId(int32_t alpha) const override { return alpha == 0 ? 3 : -1; }
    bool DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                       bool noDisplay) override;
    bool DecodeData(VideoObject* object, const uint8_t* data, int32_t length) override;
    bool IsKeyFrame(VideoObject*, const uint8_t* data, int32_t length) override {
        return ScreenVideoIsKeyFrame(data, length);
    }
    // The pixels are no kit picture.
    KitVideoDecoder* GetKitDecoder() const override { return nullptr; }

private:
    bool Decode(VideoObject* object, const uint8_t* data, int32_t length, bool noDisplay);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};
