#pragma once
// The local display codec of a camera while loopback is off: it decodes nothing, since the
// camera draws its raw frames into the attached videos itself.

#include "core/videocodec/VideoCodec.h"

class PassThroughCodec final : public VideoCodec {
public:
    static constexpr const char* kDescriptor = "Software,RGB,Velnor,,";
    static constexpr int32_t kCodecId = 0;

    explicit PassThroughCodec(VideoCodecHost* host) : VideoCodec(host, 0) {}

    int32_t GetCodecId(int32_t /*alpha*/) const override { return kCodecId; }
    // A message with payload fails: there is nothing to decode it with.
    bool DecodeMessage(VideoObject* object, const uint8_t* message, int32_t length, bool accelerated,
                       bool noDisplay) override;
    // Empty data decodes to nothing; any other fails.
    bool DecodeData(VideoObject* /*object*/, const uint8_t* /*data*/, int32_t length) override { return length <= 0; }
    bool IsKeyFrame(VideoObject* /*object*/, const uint8_t* /*data*/, int32_t /*length*/) override { return false; }
    KitVideoDecoder* GetKitDecoder() const override { return nullptr; }
    bool GetDecoderInfo(char* out, int32_t capacity) const override;
};
