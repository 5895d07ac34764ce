// The generated sound's ring.
#include "zvmglue/sound/GeneratedSoundDecomp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/sndcodec/SoundDecompressorSet.h"
#include "zvmglue/host/ScriptHostHooks.h"

// The core factory makes this decompressor for generated samples.
void InstallGeneratedSoundMaker() {
    SoundDecompressorMakers::generated = [](CorePlayer* player) -> CoreSoundDecompressor* {
        return new GeneratedSoundDecomp(player);
    };
}

namespace {

float ReadFloat(const uint8_t* bytes, bool littleEndian) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < 4; ++i) bits = (bits << 8) | bytes[littleEndian ? 3 - i : i];
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int16_t ToSample(float value) {
    double scaled = std::nearbyint(static_cast<double>(value) * 32768.0);
    if (!(scaled >= -32768.0)) return std::isnan(scaled) ? 0 : -32768;
    return static_cast<int16_t>(std::min(scaled, 32767.0));
}

}  // namespace

void GeneratedSoundDecomp::Append(const uint8_t* bytes, int32_t frames, bool littleEndian, int32_t deviceFrames) {
    if (frames <= 0) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_largestChunk = std::max(m_largestChunk, frames);
    double excess = std::max(0, m_largestChunk - kMinChunkFrames);
    int32_t target = static_cast<int32_t>(std::lrint(std::pow(excess, 1.1727))) + 2 * m_largestChunk;
    target = std::min(std::max(target, deviceFrames), kRingFrames);
    if (m_capacity == kUnsizedCapacity || m_capacity < target) m_capacity = target;
    for (int32_t i = 0; i < frames; ++i) {
        m_ring[2 * m_writeIndex] = ToSample(ReadFloat(bytes + 8 * i, littleEndian));
        m_ring[2 * m_writeIndex + 1] = ToSample(ReadFloat(bytes + 8 * i + 4, littleEndian));
        if (++m_writeIndex >= m_capacity) m_writeIndex = 0;
        --m_startBacklog;
    }
}

int GeneratedSoundDecomp::Decompress(void* destination, int count) {
    std::lock_guard<std::mutex> lock(m_lock);
    int32_t buffered = BufferedLocked();
    if (m_ended && buffered == 0) return 0;
    if (count < 0) count = 0;
    if (buffered > 0) {
        count = std::min(count, buffered);
        auto* out = static_cast<int16_t*>(destination);
        int32_t first = std::min(count, m_capacity - m_readIndex);
        if (out != nullptr) {
            std::memcpy(out, m_ring + 2 * m_readIndex, static_cast<size_t>(first) * 4);
            std::memcpy(out + 2 * first, m_ring, static_cast<size_t>(count - first) * 4);
        }
        m_readIndex += count;
        if (m_readIndex >= m_capacity) m_readIndex -= m_capacity;
    }
    m_consumed += count;
    return count;
}

bool GeneratedSoundDecomp::EndReported() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ended;
}

int32_t GeneratedSoundDecomp::Available() {
    std::lock_guard<std::mutex> lock(m_lock);
    return BufferedLocked();
}

int64_t GeneratedSoundDecomp::Position() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_consumed + BufferedLocked() - std::max<int64_t>(m_startBacklog, 0);
}

void GeneratedSoundDecomp::Reset(bool clearEnded) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_consumed = 0;
    m_startBacklog = BufferedLocked();
    if (clearEnded) m_ended = false;
}

void GeneratedSoundDecomp::MarkEnded() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_ended = true;
}

bool GeneratedSoundDecomp::ended() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ended;
}

int32_t GeneratedSoundDecomp::capacity() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_capacity;
}

int32_t GeneratedSoundDecomp::largestChunk() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_largestChunk;
}
