#pragma once

#include <cstdint>

#include "mediasdk/codec/audio/AudioDecoder.h"
#include "mediasdk/engine/decoding/DecoderTypes.h"

namespace mediasdk {

// Makes the AAC or the MP3 decoder object; the library that builds them sets the makers as it is
// installed.
using AacDecoderMaker = AudioDecoder* (*)();
void setAacDecoderMaker(AacDecoderMaker maker);
void setMp3DecoderMaker(AacDecoderMaker maker);

// A new decoder for an engine audio codec id, or null; AAC and MP3 set the output rate to 44.1 kHz.
AudioDecoder* createAudioDecoder(int32_t codec, AudioFormat* output);

// One decoder per codec for one owner, made on first use; destroying the set destroys them.
class AudioDecoderSet {
public:
    static constexpr int32_t kEntryCount = 7;
    static constexpr int32_t kOwnerEntry = 6;

    AudioDecoderSet() = default;
    ~AudioDecoderSet();
    AudioDecoderSet(const AudioDecoderSet&) = delete;
    AudioDecoderSet& operator=(const AudioDecoderSet&) = delete;

    // The entry of a codec id, -1 for ids without one.
    static int32_t entryFor(int32_t codec);
    AudioDecoder* entry(int32_t index) const { return m_entries[index]; }
    // The owner's own object in the last entry; the set takes it over.
    void setOwnerObject(AudioDecoder* decoder);

private:
    friend AudioDecoder* decoderFor(AudioDecoderSet* set, int32_t codec, AudioFormat* output);
    AudioDecoder* m_entries[kEntryCount] = {};
};

// The set's decoder for the codec, made on first use; AAC and MP3 set 44.1 kHz stereo first.
AudioDecoder* decoderFor(AudioDecoderSet* set, int32_t codec, AudioFormat* output);

}  // namespace mediasdk
