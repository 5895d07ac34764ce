#pragma once
// The one audio adapter: every audio codec of a stream through the runtime's sound
// decompressors, handing out PCM. The narrow-band codecs (speech at 8 and 16 kHz, G.711, Speex)
// are decoded a message at a time into a buffer and stretched to the rates the sound output
// takes (by 1.378125: 8000 to 11025, 16000 to 22050); the others decode straight into the
// request. One message in hand at a time.

#include <vector>

#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/video/DecodedSampleQueue.h"
#include "core/video/adapters/DecoderAdapter.h"

// What the audio output asks for: room for PCM and the bytes and time it got.
struct SampleRequest {
    uint8_t* buffer = nullptr;
    int32_t capacity = 0;
    int32_t bytes = 0;
    int32_t timestampMs = 0;
};

class SWAudioCommonAdapter : public DecoderAdapter {
public:
    static constexpr int32_t kBufferBytes = 32768;
    static constexpr double kStretch = 1.378125;

    explicit SWAudioCommonAdapter(CorePlayer* owner);
    ~SWAudioCommonAdapter() override;

    bool Open(const AdapterStreamFormat& format) override;
    // The stream's sound-format byte decides the codec and the output format.
    bool OpenAudio(const AdapterStreamFormat& format, uint8_t soundFormat, DecoderOutputFormat* output);
    bool SubmitMessage(const AdapterMessage& message) override;
    bool GetSamples(SampleRequest* request);
    void Seek(int32_t timeMs) override;
    void EndOfStream() override;

    const DecoderOutputFormat& outputFormat() const { return m_output; }
    bool busy() const { return m_busy; }

private:
    bool Converted() const;
    bool Stretched() const;
    void DropMessage();

    SoundDecompressorSet m_set;
    CoreSoundDecompressor* m_decompressor = nullptr;
    AdapterStreamFormat m_format;
    DecoderOutputFormat m_output;
    uint8_t m_soundFormat = 0;
    CompressedSoundData m_block;
    std::vector<uint8_t> m_message;  // the payload in hand
    int32_t m_messageTime = 0;
    bool m_busy = false;
    std::vector<uint8_t> m_buffer;
    int32_t m_available = 0;
    int32_t m_handedOut = 0;
    int32_t m_frameBytes = 4;
    int64_t m_producedFrames = 0;
    bool m_firstBlock = true;
    bool m_aacHeaderSeen = false;
};
