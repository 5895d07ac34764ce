#pragma once
// The software video adapters' base: one message decoded into one pending frame, which the
// asynchronous decoder takes before the next message is accepted.

#include "core/video/DecoderClient.h"
#include "core/video/MediaSample.h"
#include "core/videocodec/KitVideoDecoder.h"

class SoftwareVideoAdapter : public AVDecoder {
public:
    explicit SoftwareVideoAdapter(void* owner) : m_owner(owner) {}
    ~SoftwareVideoAdapter() override;

    bool GetSupportedCodecs(DecoderClient* client, SupportedCodecs* caps) override;
    bool Open(StreamDescription* description, AudioFormat* output, int32_t timeMs) override;
    bool QueueSample(MediaSample* sample, bool neitherBlocked) override;
    void EndOfData() override;
    void SetDisplayFlags(uint8_t flags) override;
    void Seek(int32_t timeMs) override;
    bool GetFrame(int32_t timeMs, FrameRecord* frame, bool force) override;
    void ReleaseFrame(FrameRecord* frame) override;

    // A message decoded now (true: consumed); false when the pending frame was not taken yet.
    bool Take(const MediaSample& message);
    virtual bool DecodeFrame(const MediaSample& message, FrameRecord* frame) = 0;
    virtual bool AcceptsCodec() = 0;

    bool framePending() const { return m_framePending; }

protected:
    // The deblocking level of the stream's video options.
    int32_t DeblockingLevel() const { return static_cast<int32_t>((m_format.videoOptions >> 1) & 7); }

    void* m_owner;
    StreamDescription m_format;
    int32_t m_minTimestampMs = 0;

private:
    FrameRecord m_pendingFrame;
    bool m_framePending = false;
};
