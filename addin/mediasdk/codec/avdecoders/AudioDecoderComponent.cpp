#include "mediasdk/codec/avdecoders/AudioDecoderComponent.h"

#include "mediasdk/codec/avdecoders/AacDecoder.h"
#include "mediasdk/codec/avdecoders/Mp3Decoder.h"
#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaSample.h"

namespace mediasdk {

namespace {

constexpr int32_t kAudioKind = 1;
constexpr int32_t kRateShift = 2;
const uint32_t kTagRates[] = {5512, 11025, 22050, 44100};
constexpr uint8_t kOutputBytesPerSample = 2;

// The codecs whose frames are decoded to 44.1 kHz stereo, each frame a whole block (AAC by our
// decoder, MP3 by libavcodec).
bool codedFrames(int32_t codec) { return codec == kCodecAAC || codec == kCodecMP3; }

}  // namespace

void AudioDecoderComponent::install() {
    setAacDecoderMaker(&AacDecoder::make);
    setMp3DecoderMaker(&Mp3Decoder::make);
    MediaEngine::setComponentConstructor(kAudioDecoder, &construct);
}

MediaComponent* AudioDecoderComponent::construct(MediaEngine*) { return new AudioDecoderComponent(); }

AudioDecoderComponent::~AudioDecoderComponent() { dropHeld(); }

bool AudioDecoderComponent::supported(int32_t codec) {
    return codec == kCodecPCM || codec == kCodecPCMLittleEndian || codec == kCodecADPCM || codedFrames(codec);
}

AudioFormat AudioDecoderComponent::formatOf(int32_t codec, int32_t flags) {
    AudioFormat format;
    format.sampleRate = kTagRates[(flags >> kRateShift) & 3];
    format.channels = (flags & kBlockStereo) ? 2 : 1;
    format.bytesPerSample = codec == kCodecADPCM || (flags & kBlock16Bit) ? 2 : 1;
    return format;
}

bool AudioDecoderComponent::getCapabilities(int32_t, DecoderCapabilities* capabilities) {
    if (capabilities == nullptr) return false;
    const int32_t codecs[] = {kCodecPCM, kCodecPCMLittleEndian, kCodecADPCM, kCodecAAC, kCodecMP3};
    capabilities->videoCount = 0;
    capabilities->audioCount = 0;
    for (int32_t codec : codecs)
        if (capabilities->audioCodecs != nullptr && capabilities->audioCount < capabilities->audioCapacity)
            capabilities->audioCodecs[capabilities->audioCount++] = codec;
    capabilities->filled = true;
    return true;
}

bool AudioDecoderComponent::open(const StreamDescription* description, void* extra) {
    if (description == nullptr || !supported(description->audioCodec)) return false;
    std::lock_guard<std::mutex> hold(m_lock);
    dropHeld();
    m_listener = description->listener;
    m_codec = description->audioCodec;
    m_draining = m_endReported = false;
    m_format = AudioFormat{};
    if (codedFrames(m_codec)) {
        if (decoderFor(&m_set, m_codec, &m_format) == nullptr) return false;
        m_format.bytesPerSample = kOutputBytesPerSample;
    }
    if (auto* output = static_cast<OutputFormat*>(extra)) {
        output->sampleRate = m_format.sampleRate;
        output->channels = m_format.channels;
        output->bytesPerSample = m_format.bytesPerSample;
    }
    return true;
}

bool AudioDecoderComponent::reconfigure(const StreamDescription* description) {
    if (description == nullptr || !supported(description->audioCodec)) return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_codec = description->audioCodec;
    return true;
}

void AudioDecoderComponent::dropHeld() {
    if (m_held != nullptr) m_held->release();
    m_held = nullptr;
    m_heldFrames = 0;
}

bool AudioDecoderComponent::push(MediaSample* sample, bool takeOver) {
    if (sample == nullptr) return false;
    AudioFormat announce;
    bool changed = false;
    bool refusedConfig = false;
    bool kept = false;  // the sample stays held with the caller's reference or our own
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (sample->kind == kSampleAudioConfig && m_codec == kCodecAAC) {
            auto* aac = dynamic_cast<AacDecoder*>(decoderFor(&m_set, m_codec, &m_format));
            refusedConfig = aac == nullptr || !aac->configure(sample->data, sample->size);
        } else if (sample->kind == kSampleAudioFrame) {
            if (m_held != nullptr) return false;  // until readAudio has used the one held
            if (!takeOver) sample->addRef();
            m_held = sample;
            m_heldFrames = 0;
            m_draining = m_endReported = false;
            if (!codedFrames(m_codec)) {
                AudioDecoder* decoder = decoderFor(&m_set, m_codec, &m_format);
                const AudioFormat format = formatOf(m_codec, sample->flags);
                changed = format.sampleRate != m_format.sampleRate || format.channels != m_format.channels ||
                          format.bytesPerSample != m_format.bytesPerSample;
                m_format = format;
                announce = format;
                const int32_t bytesPerFrame = (m_codec == kCodecADPCM ? 0 : format.channels * format.bytesPerSample);
                const int32_t frameCount = bytesPerFrame > 0 ? sample->size / bytesPerFrame : 0;
                if (decoder != nullptr)
                    decoder->setInput(AudioInputBlock{sample->flags & 3, frameCount, sample->data, sample->size}, 0);
            } else if (AudioDecoder* decoder = decoderFor(&m_set, m_codec, &m_format)) {
                decoder->setInput(AudioInputBlock{kBlockStereo | kBlock16Bit, 0, sample->data, sample->size}, 0);
            }
            kept = true;
        }
    }
    if (refusedConfig && m_listener != nullptr) m_listener->error(kAudioKind, kErrorCannotDecode, sample->time, true);
    if (changed && m_listener != nullptr) m_listener->audioFormatChanged(&announce);
    if (takeOver && !kept) sample->release();
    return true;
}

void AudioDecoderComponent::readAudio(AudioChunk* chunk) {
    if (chunk == nullptr) return;
    chunk->produced = 0;
    bool reportEnd = false;
    bool reportDamage = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const uint32_t bytesPerFrame = uint32_t(m_format.channels) * m_format.bytesPerSample;
        AudioDecoder* decoder = m_held != nullptr ? decoderFor(&m_set, m_codec, &m_format) : nullptr;
        if (decoder != nullptr && bytesPerFrame != 0 && chunk->data != nullptr) {
            const int32_t frames = int32_t(chunk->capacity / bytesPerFrame);
            const int32_t got = decoder->decode(chunk->data, frames);
            chunk->produced = uint32_t(got > 0 ? got : 0) * bytesPerFrame;
            chunk->time = m_held->time + m_heldFrames * 1000000000 / int64_t(m_format.sampleRate);
            m_heldFrames += got > 0 ? got : 0;
            if (got < frames) dropHeld();  // the sample is used up
            if (auto* aac = dynamic_cast<AacDecoder*>(decoder)) {
                const int64_t damaged = aac->damagedFrames();
                if (damaged != m_damagedSeen) {
                    reportDamage = !m_inDamage;
                    m_inDamage = true;
                    m_damagedSeen = damaged;
                } else if (got > 0) {
                    m_inDamage = false;
                }
            }
        } else if (m_held != nullptr) {
            dropHeld();  // nothing can decode it
        }
        if (m_held == nullptr && chunk->produced == 0 && m_draining && !m_endReported) {
            m_endReported = true;
            reportEnd = true;
        }
    }
    if (reportDamage && m_listener != nullptr) m_listener->error(kAudioKind, kErrorDamagedData, chunk->time, true);
    if (reportEnd && m_listener != nullptr) m_listener->endOfStream(kAudioKind);
}

void AudioDecoderComponent::endOfStream() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_draining = true;
}

void AudioDecoderComponent::flush(int64_t) {
    std::lock_guard<std::mutex> hold(m_lock);
    dropHeld();
    m_draining = m_endReported = false;
    if (auto* aac = dynamic_cast<AacDecoder*>(m_set.entry(AudioDecoderSet::entryFor(kCodecAAC)))) aac->flush();
    if (auto* coded = dynamic_cast<LibavAudioDecoder*>(m_set.entry(AudioDecoderSet::entryFor(kCodecMP3))))
        coded->flush();
}

}  // namespace mediasdk
