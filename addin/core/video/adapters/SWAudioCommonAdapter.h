#pragma once
// The one audio adapter: every audio codec of a stream through the runtime's sound
// decompressors, handing out PCM. The narrow-band codecs (speech at 8 and 16 kHz, G.711, Speex)
// are decoded a message at a time into a buffer and stretched to the rates the sound output
// takes (by 1.378125: 8000 to 11025, 16000 to 22050); the others decode straight into the
// request. One message in hand at a time.

#include <vector>

#include "core/sndcodec/SoundDecompressorSet.h"
#include "core/video/DecodedSampleQueue.h"
#include "core/video/DecoderClient.h"
#include "core/video/MediaSample.h"
#include "core/videocodec/KitVideoDecoder.h"

class SWAudioCommonAdapter : public AVDecoder {
public:
    static constexpr int32_t kBufferBytes = 32768;
    static constexpr double kStretch = 1.378125;

    explicit SWAudioCommonAdapter(CorePlayer* owner);
    ~SWAudioCommonAdapter() override;

    bool Open(StreamDescription* description, AudioFormat* output, int32_t timeMs) override;
    // The stream's sound-format byte decides the codec and the output format.
    // A codec change of the stream: the adapter opens again for the description's codec; refused
    // while a message of the old codec is still in hand.
    bool CanSwitchCodec(const StreamDescription* description, const AudioFormat* output) override;
    bool OpenAudio(const StreamDescription& format, uint8_t soundFormat, AudioFormat* output);
    bool QueueSample(MediaSample* sample, bool neitherBlocked) override;
    // Fills up to `wanted` bytes of PCM; `delivered` 0 when there is none now.
    void ReadAudio(AudioReadRequest* request) override;
    // As ReadAudio; true also when a message was used up without output (a next one may follow).
    bool GetSamples(AudioReadRequest* request);
    bool Take(const MediaSample& message);
    void Seek(int32_t timeMs) override;
    void EndOfData() override;

    const AudioFormat& outputFormat() const { return m_output; }
    bool busy() const { return m_busy; }

private:
    bool Converted() const;
    bool Stretched() const;
    void DropMessage();

    SoundDecompressorSet m_set;
    CoreSoundDecompressor* m_decompressor = nullptr;
    StreamDescription m_format;
    AudioFormat m_output;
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
