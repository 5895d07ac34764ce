#include "mediasdk/codec/audio/AudioDecoderSet.h"

#include <atomic>

#include "mediasdk/codec/audio/PcmDecoder.h"
#include "mediasdk/codec/audio/ZlvAdpcmDecoder.h"
#include "mediasdk/engine/CodecIds.h"

namespace mediasdk {

namespace {

std::atomic<AacDecoderMaker> g_aacMaker{nullptr};
std::atomic<AacDecoderMaker> g_mp3Maker{nullptr};
constexpr uint32_t kAacOutputRate = 44100;
constexpr uint8_t kAacOutputChannels = 2;

}  // namespace

void setAacDecoderMaker(AacDecoderMaker maker) { g_aacMaker = maker; }

void setMp3DecoderMaker(AacDecoderMaker maker) { g_mp3Maker = maker; }

AudioDecoder* createAudioDecoder(int32_t codec, AudioFormat* output) {
    switch (codec) {
    case kCodecPCM:
    case kCodecPCMLittleEndian: return new PcmDecoder();
    case kCodecADPCM: return new ZlvAdpcmDecoder();
    case kCodecAAC:
    case kCodecMP3: {
        if (output != nullptr) output->sampleRate = kAacOutputRate;
        const AacDecoderMaker maker = codec == kCodecAAC ? g_aacMaker.load() : g_mp3Maker.load();
        return maker != nullptr ? maker() : nullptr;
    }
    default: return nullptr;
    }
}

AudioDecoderSet::~AudioDecoderSet() {
    for (AudioDecoder*& decoder : m_entries) {
        delete decoder;
        decoder = nullptr;
    }
}

int32_t AudioDecoderSet::entryFor(int32_t codec) {
    switch (codec) {
    case kCodecPCM:
    case kCodecPCMLittleEndian: return 0;
    case kCodecADPCM: return 1;
    case kCodecMP3: return 2;
    case kCodecAAC: return 5;
    default: return -1;
    }
}

void AudioDecoderSet::setOwnerObject(AudioDecoder* decoder) {
    delete m_entries[kOwnerEntry];
    m_entries[kOwnerEntry] = decoder;
}

AudioDecoder* decoderFor(AudioDecoderSet* set, int32_t codec, AudioFormat* output) {
    if ((codec == kCodecAAC || codec == kCodecMP3) && output != nullptr) {
        output->sampleRate = kAacOutputRate;
        output->channels = kAacOutputChannels;
    }
    const int32_t index = AudioDecoderSet::entryFor(codec);
    if (set == nullptr || index < 0) return nullptr;
    if (set->m_entries[index] == nullptr) set->m_entries[index] = createAudioDecoder(codec, output);
    return set->m_entries[index];
}

}  // namespace mediasdk
