#include "core/splay/SoundFileMovie.h"

#include <cmath>

#include "core/mp3decoder/Mp3Decoder.h"

namespace {
constexpr size_t kHeaderBytes = 4;
constexpr double kMsPerSecond = 1000;
constexpr double kMixerRate = 44100;
constexpr int kBitsPerByte = 8;
}  // namespace

void SoundFileMovie::Arrived(const uint8_t* data, size_t length, size_t firstFrame) {
    if (data == nullptr || length < m_received) return;
    m_received = length;
    if (!m_counting) {
        if (firstFrame >= length) return;
        m_counting = true;
        m_decodedTo = firstFrame;
    }
    int bits = 0, samples = 0, rate = 0, channels = 0;
    // Bytes between frames that are no frame header are stepped over one at a time.
    for (size_t at = m_decodedTo; at + kHeaderBytes <= length;) {
        if (!ParseMP3FrameHeader(data + at, &bits, &samples, &rate, &channels) || bits < kBitsPerByte || rate <= 0) {
            ++at;
            continue;
        }
        const auto frameBytes = static_cast<size_t>(bits / kBitsPerByte);
        if (frameBytes > length - at) return;
        at += frameBytes;
        m_decodedTo = at;
        const double ms = samples * kMsPerSecond / rate;
        if (m_frames == 0) m_msPerFrame = ms;
        ++m_frames;
        m_durationMs += ms;
    }
}

bool SoundFileMovie::SeekTo(double offsetSeconds, Seek* seek) const {
    if (m_msPerFrame <= 0 || m_frames <= 0) return false;
    const double offsetMs = std::isfinite(offsetSeconds) ? offsetSeconds * kMsPerSecond : 0;
    double frame = std::trunc(offsetMs / m_msPerFrame) - 1;
    if (!(frame > 0)) frame = 0;
    if (frame > m_frames - 1) frame = m_frames - 1;
    seek->frame = static_cast<int32_t>(frame);
    const double played = seek->frame == 0 ? 0 : seek->frame + 1;
    seek->samplePosition = static_cast<int64_t>(m_msPerFrame * played * kMixerRate / kMsPerSecond);
    return true;
}
