#include "codecs/aac/PcmOutputStage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kChannelSlot[7][6] = {
    {-1, -1, -1, -1, -1, -1}, {0, -1, -1, -1, -1, -1}, {0, 1, -1, -1, -1, -1}, {2, 0, 1, -1, -1, -1},
    {2, 0, 1, 3, -1, -1},     {2, 0, 1, 3, 4, -1},     {2, 0, 1, 4, 5, 3},
};
constexpr float kCentre = 0.7071f;
constexpr float kSurround = 0.5f;
constexpr float kLfe = 0.3535534f;

}  // namespace

PcmOutputStage::PcmOutputStage(int wantedChannels) { m_maxChannels = std::clamp(wantedChannels, 0, 6); }

int PcmOutputStage::freeRoom() const {
    if (!m_output) return 0;
    return std::max(0, m_output->capacity - m_output->used);
}

void PcmOutputStage::buildDownmix(int a, int n) {
    // n gains, then n rows of a coefficients.
    m_downmix.assign(static_cast<size_t>(n) * (a + 1), 0.0f);
    float* rows = m_downmix.data() + n;
    if (n == 2) {
        float* left = rows;
        float* right = rows + a;
        left[0] = right[0] = kCentre;
        if (a > 1) left[1] = 1;
        if (a > 2) right[2] = 1;
        if (a == 4) left[3] = right[3] = kSurround;
        if (a == 5) {
            left[3] = kSurround;
            right[4] = kSurround;
        }
        if (a >= 6) {
            const int last = (a % 2 == 0) ? a - 1 : a;
            for (int i = 3; i < last; ++i) ((i - 3) % 2 == 0 ? left : right)[i] = kSurround;
            if (a % 2 == 0) left[a - 1] = right[a - 1] = kLfe;
        }
    } else {
        float* row = rows;
        if (a == 2) {
            row[0] = row[1] = 1;
        } else {
            row[0] = kCentre;
            row[1] = row[2] = 1;
            for (int i = 3; i < a; ++i) row[i] = kSurround;
            if (a >= 6 && a % 2 == 0) row[a - 1] = kLfe;
        }
    }
    for (int j = 0; j < n; ++j) {
        float sum = 0;
        for (int i = 0; i < a; ++i) sum += rows[j * a + i];
        m_downmix[j] = sum > 0.99f ? 1.0f / sum : 1.0f;
    }
    m_downmixKey = a * n;
}

int PcmOutputStage::interleavePcmChannels(const float* const* channels, int samples, int decoded, int& outChannels) {
    const size_t need = static_cast<size_t>(samples) * std::max(m_maxChannels, 1);
    if (m_interleave.size() < need) m_interleave.assign(need, 0.0f);
    const int n = std::min(outChannels, 8);
    float* out = m_interleave.data();
    if (decoded == n || n >= 3) {
        const int row = std::min(n, 6);
        for (int i = 0; i < std::min(decoded, row); ++i) {
            const int slot = kChannelSlot[row][i];
            if (slot < 0) continue;
            const float* src = channels[i];
            for (int t = 0; t < samples; ++t) out[t * n + slot] = src[t];
        }
    } else {
        const int a = std::min(decoded, 64);
        if (m_downmixKey != a * n) buildDownmix(a, n);
        const float* rows = m_downmix.data() + n;
        for (int t = 0; t < samples; ++t) {
            for (int j = 0; j < n; ++j) {
                float sum = 0;
                for (int i = 0; i < a; ++i) sum += rows[j * a + i] * channels[i][t];
                out[t * n + j] = m_downmix[j] * sum;
            }
        }
    }
    outChannels = n;
    return 0;
}

int PcmOutputStage::writePcmFrame(const float* const* channels, int samples, int decodedChannels, AacPcmInfo* info,
                                  bool silence) {
    int c = std::min(m_maxChannels, decodedChannels);
    if (c <= 0) {
        if (!channels) return 1;
    } else if (!channels) {
        if (m_overflowRead >= m_overflowFilled) return 1;
        const int count = std::min(m_overflowFilled - m_overflowRead, freeRoom());
        uint8_t* dst = m_output->data + m_output->used;
        if (silence) {
            std::memset(dst, 0, count);
        } else {
            std::memcpy(dst, m_overflow.data() + m_overflowRead, count);
        }
        m_overflowRead += count;
        m_output->used += count;
        return 0;
    } else {
        m_overflowRead = 0;
        m_overflowFilled = 0;
        if (!m_output) return 1;
        if (silence) {
            c = std::min(c, 8);
        } else {
            // A mono stream wanted as stereo stays mono: no channel is made up.
            int out = c;
            if (decodedChannels > c) out = c;
            interleavePcmChannels(channels, samples, decodedChannels, out);
            c = out;
        }
        const int frameBytes = samples * c * kBytesPerSample;
        const int room = freeRoom();
        uint8_t* dst = m_output->data + m_output->used;
        if (room < frameBytes) {
            if (static_cast<int>(m_overflow.size()) < frameBytes) m_overflow.assign(frameBytes, 0);
            if (silence) {
                std::memset(m_overflow.data(), 0, frameBytes);
            } else {
                std::memcpy(m_overflow.data(), m_interleave.data(), frameBytes);
            }
            m_overflowFilled = frameBytes;
            std::memcpy(dst, m_overflow.data(), room);
            m_overflowRead = room;
            m_output->used += room;
        } else {
            if (silence) {
                std::memset(dst, 0, frameBytes);
            } else {
                std::memcpy(dst, m_interleave.data(), frameBytes);
            }
            m_output->used += frameBytes;
        }
    }
    if (info) {
        info->channels = std::max(c, 0);
        info->samples = samples;
    }
    return 0;
}

int PcmOutputStage::writePlanarPcmFrame(const float* planar, int samples, int channels, AacPcmInfo* info,
                                        bool silence) {
    const float* pointers[64];
    const int count = std::clamp(channels, 0, 64);
    for (int k = 0; k < count; ++k) pointers[k] = planar + static_cast<size_t>(k) * samples;
    const int rc = writePcmFrame(pointers, samples, count, info, silence);
    return rc < 0 ? rc : 0;
}
