#pragma once
// The video codec of ids 4 (VP6) and 5 (VP6 with an alpha channel): the colour frame through one
// kit decoder and, with alpha, the alpha frame through a second one whose luma is the alpha
// plane. The payload's second byte cuts pixels from the right (high nibble) and bottom.

#include <cstdint>

#include "core/videocodec/VideoCodec.h"

// The coded size of a VP6 key frame from its header; false for an inter frame or a header that
// is short or malformed.
bool Vp6ReadKeyFrameSize(const uint8_t* data, int32_t length, int32_t* width, int32_t* height);
// A VP6 frame is a key frame when the top bit of its first byte is clear.
bool Vp6IsKeyFrame(const uint8_t* data, int32_t length);

class Vp6Codec : public VideoCodec {
public:
    static constexpr int32_t kThreadModeUndecided = 2;

    Vp6Codec(VideoObject* object, VideoCodecHost* host, int32_t options);
    ~Vp6Codec() override;

    int32_t GetCodecId(int32_t alpha) const override;
    bool DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                       bool noDisplay) override;
    bool DecodeData(VideoObject* object, const uint8_t* data, int32_t length) override;
    bool IsKeyFrame(VideoObject* object, const uint8_t* data, int32_t length) override;
    KitVideoDecoder* GetKitDecoder() const override { return m_colorDecoder; }
    void UseBitmap(VideoObject* object) override;
    bool GetDecoderInfo(char* out, int32_t capacity) const override;

    int32_t frameWidth() const { return m_frameWidth; }
    int32_t frameHeight() const { return m_frameHeight; }
    int32_t threadMode() const { return m_threadMode; }
    bool hasAlphaDecoder() const { return m_alphaDecoder != nullptr; }
    bool CurrentPicture(KitPlanes* out) const override;

private:
    bool DecodeFrame(VideoObject* object, const uint8_t* data, int32_t length, bool alpha, bool accelerated,
                     bool noDisplay);
    bool OutputToBitmap(VideoObject* object);

    KitVideoDecoder* m_colorDecoder = nullptr;
    KitVideoDecoder* m_alphaDecoder = nullptr;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    int32_t m_cropX = -1;
    int32_t m_cropY = -1;
    int32_t m_threadMode = kThreadModeUndecided;
};
