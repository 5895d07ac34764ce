#pragma once

#include "codecs/aac/AacChannelElements.h"
#include "codecs/aac/AacImdct.h"
#include "codecs/aac/AacStreamConfig.h"
#include "codecs/aac/AacTransport.h"
#include "codecs/aac/PcmOutputStage.h"
#include "codecs/aac/SbrDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AacDecoderParams {
    int32_t outputMode = 0;      // 0..7, stored only
    int32_t outputChannels = 2;  // at most 64; the output stage uses at most 6
    int32_t sbrEnabled = 1;
    int32_t concealErrors = 0;
};

struct AacStreamFormat {
    int32_t transport = 2;  // AacTransportType
    int32_t objectType = 2;
    int32_t sampleRate = 44100;
    int32_t channels = 2;
};

// Filled by parsing an access unit.
struct AacFrameInfo {
    int32_t bytesConsumed = 0;
    int32_t mpegId = 0;
    int32_t objectType = 0;
    int32_t sampleRate = 0;
    int32_t sbrPresent = 0;
    int32_t channels = 0;
};

// Decodes AAC access units (raw or ADTS) into 32-bit float PCM at 16-bit full scale: a frame is
// parsed by DecodeFrame and turned into samples by RenderFrame. One thread at a time.
class AacDecoderCore {
public:
    AacDecoderCore();
    ~AacDecoderCore();
    AacDecoderCore(const AacDecoderCore&) = delete;
    AacDecoderCore& operator=(const AacDecoderCore&) = delete;

    int SetOptions(const AacDecoderParams& params);
    // Parses the record in place unless it is already marked parsed; validates; -4 on failure.
    int ParseConfig(AacStreamConfig& config) const;
    int SetConfig(AacStreamConfig& config);
    int SetOutputFormat(const AacStreamFormat& format);
    // Parses one access unit: 0 parsed, 1 more input needed (or undecodable), negative an error.
    int DecodeFrame(AacInputBuffer& input, AacFrameInfo* status);
    // Turns the parsed access unit into PCM at the buffer's write offset.
    int RenderFrame(AacOutputBuffer& output, AacPcmInfo* info);
    // How SBR channel pairs are processed (SbrDecoder::ProcessingMode: 0 real-valued, the default,
    // 1 complex); 0, or -4 for another value. Applies from the next frame.
    int SetSbrProcessingMode(int mode);

    const AacStreamFormat& outputFormat() const { return m_format; }
    int frameCounter() const { return m_frameCounter; }

private:
    struct Slot {
        std::unique_ptr<AacChannelStream> stream;
        std::unique_ptr<AacChannel> channel;
    };
    struct Element {
        int id;    // 0 single, 1 pair, 3 LFE
        int slot;  // first slot
    };

    int parseRawDataBlock(AacBitReader& br);
    int takeSlot(int& index);
    int renderChannel(AacChannelStream& cs);
    void clearChannels();
    // Runs the frame's elements through their SBR decoders into m_sbrOutput; the channel
    // pointers then point there (2,048 samples each). Returns the channel count, which a lone
    // single channel element with parametric stereo raises to 2.
    int renderSbr(const float** channels);

    AacStreamConfig m_config;
    bool m_configExplicit = false;
    AacStreamFormat m_format;
    AacDecoderParams m_params;
    bool m_optionsSet = false;
    AacStreamContext m_context;
    int m_channelConfig = 0;
    bool m_errorFrame = false;
    bool m_parsed = false;
    std::unique_ptr<AacTransport> m_transport;
    std::unique_ptr<PcmOutputStage> m_writer;
    std::vector<Slot> m_slots;
    int m_slotsUsed = 0;
    std::vector<Element> m_elements;
    int m_channelsDecoded = 0;
    bool m_sbrPresent = false;
    AacFilterbankSetup m_longTransform{2048};
    AacFilterbankSetup m_shortTransform{256};
    float m_transformOut[2048] = {};
    int m_frameCounter = 0;
    int m_lastChannels = 0;
    // SBR, from the first frame that carries it until the core rate or channel count changes.
    struct SbrDestroy {
        void operator()(SbrDecoder* decoder) const { SbrDecoder::Destroy(decoder); }
    };
    std::vector<std::unique_ptr<SbrDecoder, SbrDestroy>> m_sbr;
    bool m_sbrActive = false;
    int m_sbrRate = 0;
    int m_sbrChannels = 0;
    std::vector<float> m_sbrOutput;
    float m_sbrWork[2 * SbrDecoder::kOutputLength] = {};
    bool m_sbrStereo = false;  // a lone single channel element made stereo
    // Output samples per channel still to hold back for the SBR stage's delay.
    static constexpr int kSbrStartupSkip = 1069;
    static constexpr int kCrcElementBits = 192;
    static constexpr int kSbrStereoSkip = 853;
    int m_sbrSkip = 0;
    SbrDecoder::ProcessingMode m_sbrMode = SbrDecoder::kRealPairs;
};
