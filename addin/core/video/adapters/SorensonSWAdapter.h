#pragma once
// The software adapter of codec id 2 (Sorenson Spark): one kit decoder, made again at a new
// picture size when the stream announces one.

#include "core/video/adapters/SoftwareVideoAdapter.h"

class SorensonSWAdapter : public SoftwareVideoAdapter {
public:
    explicit SorensonSWAdapter(void* owner) : SoftwareVideoAdapter(owner) {}
    ~SorensonSWAdapter() override;

    bool DecodeFrame(const MediaSample& message, FrameRecord* frame) override;
    bool AcceptsCodec() override;
    bool GetCodecInfo(char* out, int32_t capacity) override;

    int32_t framesDecoded() const { return m_framesDecoded; }
    int32_t kitWidth() const { return m_width; }
    int32_t kitHeight() const { return m_height; }
    const KitVideoDecoder* kit() const { return m_kit; }

private:
    bool CreateKit(int32_t width, int32_t height);

    KitVideoDecoder* m_kit = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_framesDecoded = 0;
};
