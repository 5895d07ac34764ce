#pragma once
// The software video adapters' base: one message decoded into one pending frame, which the
// asynchronous decoder takes before the next message is accepted.

#include "core/video/adapters/DecoderAdapter.h"

class SoftwareVideoAdapter : public DecoderAdapter {
public:
    explicit SoftwareVideoAdapter(void* owner) : m_owner(owner) {}
    ~SoftwareVideoAdapter() override;

    bool GetCapabilities(AdapterCaps* caps) override;
    bool Open(const AdapterStreamFormat& format) override;
    bool SubmitMessage(const AdapterMessage& message) override;
    void EndOfStream() override;
    bool SetVideoOptions(uint32_t flags) override;
    void Seek(int32_t timeMs) override;
    bool GetFrame(int32_t timeMs, DecodedFrame* frame, bool force) override;
    void ReleaseFrame(DecodedFrame* frame) override;

    virtual bool DecodeFrame(const AdapterMessage& message, DecodedFrame* frame) = 0;
    virtual bool AcceptsCodec() = 0;

    bool framePending() const { return m_framePending; }

protected:
    // The deblocking level of the stream's video options.
    int32_t DeblockingLevel() const { return static_cast<int32_t>((m_format.videoOptions >> 1) & 7); }

    void* m_owner;
    AdapterStreamFormat m_format;
    int32_t m_minTimestampMs = 0;

private:
    DecodedFrame m_pendingFrame;
    bool m_framePending = false;
};
