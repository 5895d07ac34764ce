#pragma once
// The software H.264 adapter (codec id 7): sequence headers configure the decoder kit
// (libavcodec's "h264"), samples go in as start-code byte streams, and the pictures that come
// out (in display order) wait in a small list until the asynchronous decoder takes them.

#include <atomic>
#include <mutex>
#include <vector>

#include "core/video/DecoderClient.h"
#include "core/video/MediaSample.h"
#include "core/video/adapters/H264StreamParser.h"
#include "core/videocodec/KitVideoDecoder.h"

class H264MainConceptAdapter : public AVDecoder, private H264DataSink {
public:
    // Pictures out (waiting to be taken, or taken and not given back) before further samples
    // are refused: at least kMinOutput, more for streams that hold many pictures back.
    static constexpr int32_t kMinOutput = 3;
    static int32_t OutputThreshold(int32_t reorderCount);

    explicit H264MainConceptAdapter(void* /*owner*/) : m_parser(this) {}
    ~H264MainConceptAdapter() override;

    bool Open(StreamDescription* description, AudioFormat* output, int32_t timeMs) override;
    bool QueueSample(MediaSample* sample, bool neitherBlocked) override;
    void EndOfData() override;
    void Seek(int32_t timeMs) override;
    bool GetFrame(int32_t timeMs, FrameRecord* frame, bool force) override;
    void ReleaseFrame(FrameRecord* frame) override;
    bool GetCodecInfo(char* out, int32_t capacity) override;
    // Drops the pictures waiting to be taken; the decoder stays configured.
    bool Suspend(bool keepRunning) override;

    // A message taken now (true: consumed); false: offered again later.
    bool Take(const MediaSample& message);

    bool configured() const { return m_configured; }
    // A decoder-options message's choices: the value 1-16 and bits 0-2, each -1 until one came.
    struct DecoderOptions {
        int32_t value = -1;
        int32_t bits[3] = {-1, -1, -1};
    };
    const DecoderOptions& decoderOptions() const { return m_options; }
    // Baseline streams that the player wants without queueing decode without held-back pictures.
    bool lowDelay() const { return m_lowDelay; }

private:
    bool OnParameterSet(const uint8_t* data, int32_t length, bool validated, bool first, bool last) override;
    bool OnNalData(int64_t timeMs, const uint8_t* data, int32_t length, bool first) override;

    bool OnSequenceHeader(const MediaSample& message);
    void OnDecoderOptions(const MediaSample& message);
    bool OnNalPacket(const MediaSample& message);
    bool Configure(const uint8_t* record, int32_t length);
    // The pictures' colour space and range as the record's SPS gives them.
    void ReadColorInfo(const uint8_t* record, int32_t length);
    void TakePicture(const KitPlanes& planes, int64_t pts);
    // Feeds the kit's held-back pictures into the ready list; how many came out.
    int32_t DrainPictures();
    void ReleaseReady();
    bool IsOutputFull() const;
    // The kit's configuration again from the stored record; false when there is none or it parses
    // no more.
    bool Rebuild();

    StreamDescription m_format;
    H264StreamParser m_parser;
    KitVideoDecoder* m_kit = nullptr;
    std::vector<uint8_t> m_accessUnit;
    std::vector<uint8_t> m_parameterSets;  // fed with the next sample
    std::vector<FrameRecord> m_ready;
    // Frames handed out through GetFrame and not yet back through ReleaseFrame (any thread).
    std::atomic<int32_t> m_givenOut{0};
    // The kit's reorder count, kept from the last kit (a rebuilt one knows it only after data).
    int32_t m_reorderCount = 0;
    int32_t m_seekTime = 0;
    // The stream's colour space (0 BT.601, 1 BT.709, 2 SMPTE 240M, 3 FCC) and range, from its SPS.
    int32_t m_colorSpace = 0;
    bool m_fullRange = true;
    bool m_configured = false;
    bool m_waitForKeyFrame = true;
    bool m_drained = false;
    bool m_lowDelay = false;
    DecoderOptions m_options;
    // The ready list is shared with the threads that take frames and seek.
    mutable std::recursive_mutex m_lock;
};
