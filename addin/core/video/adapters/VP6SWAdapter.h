#pragma once
// The software adapter of codec ids 4 (VP6) and 5 (VP6 with alpha): the colour frame through one
// kit decoder, the alpha frame through a second, cut by the payload's size adjustments.

#include "core/video/adapters/SoftwareVideoAdapter.h"

class VP6SWAdapter : public SoftwareVideoAdapter {
public:
    explicit VP6SWAdapter(void* owner) : SoftwareVideoAdapter(owner) {}
    ~VP6SWAdapter() override;

    bool DecodeFrame(const MediaSample& message, FrameRecord* frame) override;
    bool AcceptsCodec() override;
    bool GetCodecInfo(char* out, int32_t capacity) override;

    int32_t displayWidth() const { return m_displayWidth; }
    int32_t displayHeight() const { return m_displayHeight; }
    int32_t framesDecoded() const { return m_framesDecoded; }

private:
    KitVideoDecoder* m_decoder = nullptr;
    KitVideoDecoder* m_alphaDecoder = nullptr;
    int32_t m_displayWidth = 0;
    int32_t m_displayHeight = 0;
    int32_t m_adjustH = 0;
    int32_t m_adjustV = 0;
    int32_t m_framesDecoded = 0;
    bool m_hasAlpha = false;
};
