// Small shared pieces of the video pipeline: the growable pointer array of its containers, the
// conversions between an audio format record and the ZLV sound-flags bits, the sample count of an
// audio packet and a byte-string search.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/PlayerTrace.h"

class MediaSample;

// A stream's audio format: rate in Hz, 1 or 2 channels, 1 or 2 bytes per sample.
struct AudioFormat {
    uint32_t rate = 0;
    uint8_t channels = 0;
    uint8_t bytesPerSample = 0;
    // What a decoder's Open fills in besides: the audio and video decoder kinds (1 software, 3
    // hardware), video flags (kVideoOwnFrames: the video decoder hands out its own frames, none
    // are decoded ahead) and a name a hardware decoder may give.
    static constexpr int32_t kVideoOwnFrames = 0x01;
    // The video object waits for the first decoded frame before it draws.
    static constexpr int32_t kVideoWaitFirstFrame = 0x02;
    static constexpr int32_t kNameBytes = 32;
    int32_t audioDecoderKind = 0;
    int32_t videoDecoderKind = 0;
    int32_t videoFlags = 0;
    char decoderName[kNameBytes] = {};
};

// Sound flags (the low four bits of a ZLV audio tag's first byte).
constexpr uint8_t kSoundFlagStereo = 0x01;
constexpr uint8_t kSoundFlag16Bit = 0x02;
constexpr int kSoundFlagRateShift = 2;
constexpr uint8_t kSoundFlagRateMask = 0x0C;

uint8_t SoundFlagsFromFormat(uint32_t rate, uint32_t bytesPerSample, uint32_t channels);
void FormatFromSoundFlags(uint8_t flags, AudioFormat* format);
// The rate of a rate index 0..3 (5512, 11025, 22050, 44100 Hz).
uint32_t RateOfSoundFlags(uint8_t flags);
// Samples one packet of sound format `format` (high nibble, low nibble 0) yields; -1 when that
// format does not say (MP3, AAC) or is unknown.
int32_t SamplesInPacket(uint32_t format, const MediaSample& sample, const AudioFormat& audioFormat);
// Whether `text` occurs inside the first `length` bytes.
bool ContainsString(const uint8_t* bytes, int32_t length, const char* text);

// A growable array of pointers; destroying it frees the storage, never the items. Growing to n
// items makes the capacity n from empty, else the smallest multiple of twice the old capacity
// above n.
template <class T>
class PtrArray {
public:
    PtrArray() = default;
    explicit PtrArray(uint32_t reserve) { Grow(reserve); }
    ~PtrArray() { std::free(m_items); }
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool Empty() const { return m_count == 0; }
    T* Get(uint32_t index) const {
        if (index >= m_count) {
            ZORVEL_ASSERT_FAILED();
            return nullptr;
        }
        return m_items[index];
    }
    T* Last() const { return m_count ? m_items[m_count - 1] : nullptr; }
    void Append(T* item) { Insert(m_count, item); }
    T* PopLast() { return m_count ? m_items[--m_count] : nullptr; }
    // Index at or past the end appends (growing to index + 1 items, the gap null).
    void Insert(uint32_t index, T* item) {
        uint32_t wanted = index >= m_count ? index + 1 : m_count + 1;
        if (!Grow(wanted)) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        if (index < m_count) {
            std::memmove(m_items + index + 1, m_items + index, (m_count - index) * sizeof(T*));
        } else {
            for (uint32_t i = m_count; i < index; ++i) m_items[i] = nullptr;
        }
        m_items[index] = item;
        m_count = wanted;
    }
    void Remove(uint32_t index) {
        if (index >= m_count) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        std::memmove(m_items + index, m_items + index + 1, (m_count - index - 1) * sizeof(T*));
        --m_count;
    }
    void Clear() { m_count = 0; }

private:
    bool Grow(uint32_t wanted) {
        if (wanted <= m_capacity) return true;
        uint64_t capacity = m_capacity == 0 ? wanted : (uint64_t(wanted) / (2ull * m_capacity) + 1) * 2ull * m_capacity;
        if (capacity > UINT32_MAX / sizeof(T*)) return false;
        auto* grown = static_cast<T**>(std::malloc(size_t(capacity) * sizeof(T*)));
        if (!grown) return false;
        if (m_count) std::memcpy(grown, m_items, m_count * sizeof(T*));
        std::free(m_items);
        m_items = grown;
        m_capacity = uint32_t(capacity);
        return true;
    }

    T** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};
