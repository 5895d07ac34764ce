#pragma once
// The hardware H.264 adapter: the platform decoder made through the stream's surface provider,
// fed the stream's messages. Where the platform has no decoder, Open fails and the asynchronous
// decoder goes on to the software adapter; a decoder that fails later is reported (video, code
// 3) and every later message is refused.

#include "core/video/adapters/DecoderAdapter.h"

class H264HWCodecAdapter : public DecoderAdapter {
public:
    explicit H264HWCodecAdapter(void* owner) : m_owner(owner) {}
    ~H264HWCodecAdapter() override;

    bool GetCapabilities(AdapterCaps* caps) override;
    bool Open(const AdapterStreamFormat& format) override;
    bool SubmitMessage(const AdapterMessage& message) override;
    void EndOfStream() override;
    void Seek(int32_t timeMs) override;
    bool GetFrame(int32_t timeMs, DecodedFrame* frame, bool force) override;
    void ReleaseFrame(DecodedFrame* frame) override;
    bool GetCodecDescription(char* out, int32_t capacity) const override;

    bool failed() const { return m_failed; }

private:
    void ReportFailure();

    [[maybe_unused]] void* m_owner;
    DecoderAdapter* m_platform = nullptr;  // counted
    AdapterStreamFormat m_format;
    bool m_failed = true;
};
