#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "mediasdk/engine/decoding/EngineInterfaces.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace mediasdk {

// The software H.264 decoder (component type 7). A stand-in until our own decoder replaces it:
// it hands the stream to libavcodec. Samples carry length-prefixed NAL units and the avcC
// record; frames come out in presentation order, each a VideoFrame over libavcodec's planes
// (entry word 0) that lives until the frame is given back.
class SoftwareH264Decoder : public MediaDecoder {
public:
    static constexpr size_t kMaxDecodedFrames = 8;

    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    SoftwareH264Decoder() = default;
    ~SoftwareH264Decoder() override;

    FormatCheckHook getFormatCheckHook() override { return nullptr; }
    ForwardedHook getForwardedHook() override { return nullptr; }
    bool getCapabilities(int32_t configuration, DecoderCapabilities* capabilities) override;
    bool open(const StreamDescription* description, void* extra) override;
    bool push(MediaSample* sample, bool takeOver) override;
    void endOfStream() override;
    void flush(int64_t time) override;
    bool takeFrame(int64_t time, FrameEntry* out, bool force) override;
    bool peekFrameTime(int64_t* time) override;
    void releaseFrame(FrameEntry* frame) override;
    void getStatistics(DecoderStatistics* statistics) override;

    // The picture a frame entry carries.
    static class VideoFrame* pictureOf(const FrameEntry& frame);

private:
    AVFrame* toPlanar420(AVFrame* frame);
    bool openCodec(const uint8_t* config, int32_t size);
    void closeCodec();
    // Sends one packet (null drains) and keeps what comes out; false when the stream cannot be
    // decoded. A sample whose buffer is padded for the decoder is decoded in place, not copied.
    bool decode(const uint8_t* data, int32_t size, int64_t time, MediaSample* sample = nullptr);
    void receiveFrames();
    void reportCannotDecode(int64_t time);

    std::mutex m_lock;
    DecoderListener* m_listener = nullptr;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    std::deque<AVFrame*> m_decoded;
    // Converts pictures of other layouts (4:2:2, 4:4:4, more than 8 bits) to the planar 4:2:0
    // the frames carry.
    SwsContext* m_scaler = nullptr;
    bool m_draining = false;
    bool m_endReported = false;
    bool m_fed = false;               // frames were sent since the codec was opened
    bool m_drainedForConfig = false;  // drained for a new configuration, not yet reopened
    int32_t m_badPackets = 0;
    bool m_inDamage = false;       // the last unit sent was refused as damaged
    bool m_damagePending = false;  // a run of damage began, not yet told
    int64_t m_damageTime = 0;      // the first damaged unit's time
};

}  // namespace mediasdk
