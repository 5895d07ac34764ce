#include "mediasdk/codec/ratestretch/AudioRateProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "mediasdk/engine/MediaEngine.h"

namespace mediasdk {

namespace {
constexpr int32_t kStretchedSampleBytes = 2;
}

static_assert(AudioRateProcessor::kComponentType == kAudioRateProcessor);

void AudioRateProcessor::install() { MediaEngine::setComponentConstructor(kAudioRateProcessor, &construct); }

MediaComponent* AudioRateProcessor::construct(MediaEngine*) { return new AudioRateProcessor(); }

AudioRateProcessor::AudioRateProcessor() = default;
AudioRateProcessor::~AudioRateProcessor() = default;

bool AudioRateProcessor::setRate(float rate) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return applyRate(rate);
}

bool AudioRateProcessor::applyRate(float rate) {
    if (std::isnan(rate) || rate < kMinRate) rate = kMinRate;
    if (rate > kMaxRate) rate = kMaxRate;
    // Only 16-bit samples are stretched; other sizes play through at the source's pace.
    const bool stretchable = m_format.outputBytesPerSample == kStretchedSampleBytes;
    if (rate != 1.0f && stretchable && m_channelStates.size() != m_format.outputChannels)
        m_channelStates.resize(m_format.outputChannels);
    if (!m_channelStates.empty()) {
        for (StretchChannel& channel : m_channelStates)
            m_blockFrames = channel.blockLengthFor(m_format.outputSampleRate);
        const size_t bytes = static_cast<size_t>(m_blockFrames) * frameBytes();
        if (m_leftover.size() < bytes) m_leftover.resize(bytes);
    }
    m_rate = rate;
    return true;
}

float AudioRateProcessor::rate() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_rate;
}

int32_t AudioRateProcessor::blockFrames() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_blockFrames;
}

int32_t AudioRateProcessor::leftoverFrames() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_leftoverFrames;
}

size_t AudioRateProcessor::channelCount() const {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_channelStates.size();
}

void AudioRateProcessor::open(PresenterAudio* audio, const OutputAudioFormat& format) {
    AudioOutput* next;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_format = format;
        // A new channel count gets its channel states here.
        if (m_channelStates.size() != format.outputChannels) m_channelStates.clear();
        m_leftoverFrames = 0;
        applyRate(m_rate);
        m_source = audio;
        next = m_next;
        m_openResult = next != nullptr ? 0 : kNoNext;
    }
    // The next stage may pull from within open, which takes the lock again on its own thread.
    if (next != nullptr) next->open(this, format);
}

void AudioRateProcessor::close(PresenterAudio*) {
    AudioOutput* next;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        next = m_next;
    }
    if (next != nullptr) {
        next->close(this);
    } else {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        m_source = nullptr;
    }
}

void AudioRateProcessor::setVolume(PresenterAudio*, int32_t volume) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_next != nullptr) m_next->setVolume(this, volume);
}

void AudioRateProcessor::setRate(float rate, float) { (void)setRate(rate); }

int64_t AudioRateProcessor::playedTime() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_next != nullptr ? m_next->playedTime() : std::numeric_limits<int64_t>::max();
}

void AudioRateProcessor::setNext(AudioOutput* next) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_next = next;
}

MediaSample* AudioRateProcessor::nextAudioSample() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_source != nullptr ? m_source->nextAudioSample() : nullptr;
}

void AudioRateProcessor::processBlock(uint8_t* destination, int32_t latencyMs) {
    const int32_t B = m_blockFrames;
    const int32_t inputFrames = static_cast<int32_t>(static_cast<float>(B) * m_rate);
    const int32_t bytes = frameBytes();
    const int32_t channels = m_format.outputChannels;
    const size_t need = static_cast<size_t>(std::max(inputFrames, B)) * bytes;
    if (m_inputBuffer.size() < need) m_inputBuffer.resize(need);
    int32_t got = inputFrames > 0 ? m_source->pullAudio(m_inputBuffer.data(), inputFrames, latencyMs) : 0;
    got = std::clamp(got, 0, inputFrames);
    std::memset(m_inputBuffer.data() + static_cast<size_t>(got) * bytes, 0,
                static_cast<size_t>(inputFrames - got) * bytes);

    if (m_planarBuffer.size() < static_cast<size_t>(inputFrames) * channels)
        m_planarBuffer.resize(static_cast<size_t>(inputFrames) * channels);
    if (m_stretched.size() < static_cast<size_t>(B) * channels) m_stretched.resize(static_cast<size_t>(B) * channels);
    const auto* interleaved = reinterpret_cast<const int16_t*>(m_inputBuffer.data());
    for (int32_t f = 0; f < inputFrames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            m_planarBuffer[static_cast<size_t>(c) * inputFrames + f] = interleaved[f * channels + c];
    for (int32_t c = 0; c < channels; ++c) {
        StretchChannel& channel = m_channelStates[c];
        channel.setBlock(B, inputFrames);
        channel.process(m_planarBuffer.data() + static_cast<size_t>(c) * inputFrames,
                        m_stretched.data() + static_cast<size_t>(c) * B);
    }
    auto* out = reinterpret_cast<int16_t*>(destination);
    for (int32_t f = 0; f < B; ++f)
        for (int32_t c = 0; c < channels; ++c) {
            const int16_t v = m_stretched[static_cast<size_t>(c) * B + f];
            std::memcpy(out + f * channels + c, &v, sizeof v);
        }
}

int32_t AudioRateProcessor::pullAudio(uint8_t* buffer, int32_t frames, int32_t latencyMs) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_source == nullptr || frames <= 0) return 0;
    if (m_channelStates.empty()) return m_source->pullAudio(buffer, frames, latencyMs);
    const int32_t bytes = frameBytes();
    int32_t written = 0;
    if (m_leftoverFrames > 0) {
        const int32_t n = std::min(frames, m_leftoverFrames);
        std::memcpy(buffer, m_leftover.data(), static_cast<size_t>(n) * bytes);
        std::memmove(m_leftover.data(), m_leftover.data() + static_cast<size_t>(n) * bytes,
                     static_cast<size_t>(m_leftoverFrames - n) * bytes);
        // What is already stretched plays before anything pulled now.
        if (m_format.outputSampleRate > 0)
            latencyMs +=
                static_cast<int32_t>(static_cast<int64_t>(m_leftoverFrames) * 1000 / m_format.outputSampleRate);
        m_leftoverFrames -= n;
        buffer += static_cast<size_t>(n) * bytes;
        frames -= n;
        written += n;
    }
    if (frames > 0 && m_blockFrames > 0) {
        while (m_blockFrames < frames) {
            processBlock(buffer, latencyMs);
            buffer += static_cast<size_t>(m_blockFrames) * bytes;
            frames -= m_blockFrames;
            written += m_blockFrames;
        }
        const size_t need = static_cast<size_t>(m_blockFrames) * bytes;
        if (m_leftover.size() < need) m_leftover.resize(need);
        processBlock(m_leftover.data(), latencyMs);
        m_leftoverFrames = m_blockFrames;
        written += pullAudio(buffer, frames, latencyMs);
    }
    return written;
}

}  // namespace mediasdk
