#pragma once
// The hardware H.264 adapter: the platform decoder made through the stream's surface provider,
// fed the stream's messages. Where the platform has no decoder, Open fails and the asynchronous
// decoder goes on to the software adapter; a decoder that fails later is reported (video, code
// 3) and every later message is refused.

#include "core/video/DecoderClient.h"
#include "core/video/MediaSample.h"
#include "core/videocodec/KitVideoDecoder.h"

class H264HWCodecAdapter : public AVDecoder {
public:
    explicit H264HWCodecAdapter(void* owner) : m_owner(owner) {}
    ~H264HWCodecAdapter() override;

    bool GetSupportedCodecs(DecoderClient* client, SupportedCodecs* caps) override;
    bool Open(StreamDescription* description, AudioFormat* output, int32_t timeMs) override;
    bool QueueSample(MediaSample* sample, bool neitherBlocked) override;
    void EndOfData() override;
    void Seek(int32_t timeMs) override;
    bool GetFrame(int32_t timeMs, FrameRecord* frame, bool force) override;
    void ReleaseFrame(FrameRecord* frame) override;
    bool GetCodecInfo(char* out, int32_t capacity) override;

    bool failed() const { return m_failed; }

private:
    void ReportFailure();

    [[maybe_unused]] void* m_owner;
    AVDecoder* m_platform = nullptr;  // counted
    StreamDescription m_format;
    bool m_failed = true;
};
