#pragma once
// The software adapter of screen video (codec ids 3 and 6): the block grid unpacked from each
// message and painted into a surface from the stream's surface provider. No descriptor.

#include "core/ZlibCodec.h"
#include "core/video/adapters/SoftwareVideoAdapter.h"

class ScreenShareAdapter : public SoftwareVideoAdapter, private InflatingBlockedCodec {
public:
    explicit ScreenShareAdapter(void* owner) : SoftwareVideoAdapter(owner) {}

    bool DecodeFrame(const MediaSample& message, FrameRecord* frame) override;
    bool AcceptsCodec() override { return m_format.videoCodec == 3 || m_format.videoCodec == 6; }

    int32_t framesDecoded() const { return m_framesDecoded; }

private:
    int32_t m_framesDecoded = 0;
};
