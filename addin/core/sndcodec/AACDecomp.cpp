#include "core/sndcodec/AACDecomp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/PlayerTrace.h"

namespace {
constexpr int kTaps = CoreSoundDecompressor::kRingFrames;
constexpr int kBytesPerSample = 4;
}  // namespace

CAACDecomp::CAACDecomp(CorePlayer* player) : CoreSoundDecompressor(player), m_pcmStore(kPcmBytes, 0) {
    const AacDecoderParams params{6, 2, 1, 0};
    m_optionsSet = m_decoder.SetParams(&params) == 0;
    m_pcm = AacOutputBuffer{m_pcmStore.data(), 0, 0, kPcmBytes};
}

void CAACDecomp::Setup(CompressedSoundData* data, bool reset, bool) {
    if (!data || !data->data) {
        // Reported under the codec's own source name and line, as its log readers know it.
        ReportAssertFailure("aaccodec", 121);
        return;
    }
    block = data;
    if (reset) {
        std::fill(m_pcmStore.begin(), m_pcmStore.end(), 0);
        m_pcm.used = 0;
        m_pcm.capacity = kPcmBytes;
        m_frameCount = 0;
        resamplePhase = 0;
        ringCount = 0;
        std::memset(ring, 0, sizeof ring);
    }
    if (data->length < 1) return;
    const int type = data->data[0];
    if (type == 0) {
        HandleHeader(data);
    } else if (type == 1) {
        if (!m_configured) {
            data->sampleCount = 1;
            return;
        }
        const int32_t size = data->length - 1;
        m_input = AacInputBuffer{data->data + 1, 0, size, size};
        const int total = DecodeFrame();
        if (total != 0 && m_frameCount > 0) {
            const int rate = m_frames[m_frameCount - 1].sampleRate;
            if (rate > 0) data->sampleCount = static_cast<int32_t>(static_cast<int64_t>(total) * kOutputRate / rate);
        }
        m_input.offset = 0;
    }
}

void CAACDecomp::HandleHeader(CompressedSoundData* data) {
    const uint8_t* bytes = data->data;
    const size_t length = static_cast<size_t>(data->length);
    if (m_configured && m_savedHeader.size() == length && std::equal(bytes, bytes + length, m_savedHeader.begin())) {
        data->sampleCount = 1;
        return;
    }
    filter = nullptr;
    m_lastRate = 0;
    m_configured = false;
    m_savedHeader.assign(bytes, bytes + length);
    AacStreamConfig config;
    config.configData = m_savedHeader.data() + 1;
    config.configLength = static_cast<int32_t>(length - 1);
    if (!m_optionsSet || m_decoder.CheckConfig(&config) != 0) return;
    if (m_decoder.SetConfig(&config) != 0) return;
    // A format the decoder refuses would leave raw frames undecodable: stay unconfigured.
    const AacStreamFormat format{2, config.objectType, config.sampleRate, config.channelConfig};
    if (m_decoder.SetFormat(&format) != 0) return;
    m_channels = config.channelConfig;
    m_objectType = config.objectType;
    m_sampleRate = config.sampleRate;
    m_hasDescription = true;
    m_skipSamples = data->initialSkip;
    data->sampleCount = 1;
    m_configured = true;
}

int CAACDecomp::DecodeFrame() {
    AacFrameInfo status;
    if (m_decoder.ParseFrame(&m_input, &status) != 0) return 0;
    if (m_frameCount == kMaxFrames) {
        PlayerTrace("CAACDecomp::Error Overflow.\n");
        return 0;
    }
    AacPcmInfo& info = m_frames[m_frameCount++];
    info = AacPcmInfo{};
    if (m_decoder.DecodeFrame(&m_pcm, &info) != 0) return 0;
    int total = 0;
    for (int i = 0; i < m_frameCount; ++i) total += m_frames[i].samples;
    const int rate = m_frames[0].sampleRate;
    if (!filter || rate != m_lastRate) {
        m_lastRate = rate;
        const int phases = GetResamplePhases(rate);
        if (phases > 0) SelectResampleFilter(phases, kOutputRate, rate);
    }
    return total;
}

int CAACDecomp::Decompress(void* dst, int frames) {
    const int count = std::max(0, frames);
    if (!dst) {
        m_skipSamples += count;
        return count;
    }
    if (m_skipSamples != 0) {
        const int skipped = Render(nullptr, m_skipSamples);
        m_skipSamples -= skipped;
        if (m_skipSamples > 0) return 0;
    }
    const int made = Render(static_cast<int16_t*>(dst), count);
    m_skipSamples = 0;
    return made;
}

int CAACDecomp::Render(int16_t* dst, int frames) {
    if (!m_configured || m_frameCount == 0) return 0;
    const double rate = static_cast<float>(m_frames[0].sampleRate);
    const double factor = static_cast<double>(GetResamplePhases(static_cast<int>(rate))) / kOutputRate;
    size_t position = 0;
    int made = 0;
    bool storeEnd = false;
    while (made < frames && m_frameCount > 0 && !storeEnd) {
        AacPcmInfo& head = m_frames[0];
        int channels = head.channels;
        if (channels <= 0) channels = std::clamp(m_channels, 1, 2);
        const size_t frameBytes = static_cast<size_t>(channels) * kBytesPerSample;
        while (resamplePhase >= 0 && head.samples > 0) {
            if (position + frameBytes > m_pcmStore.size()) {
                storeEnd = true;
                break;
            }
            float pair[2];
            std::memcpy(&pair[0], m_pcmStore.data() + position, sizeof(float));
            pair[1] = pair[0];
            if (channels > 1) std::memcpy(&pair[1], m_pcmStore.data() + position + kBytesPerSample, sizeof(float));
            resamplePhase -= kOutputRate;
            auto& slot = ring[static_cast<uint32_t>(ringCount) % kRingFrames];
            slot.left = pair[0];
            slot.right = pair[1];
            ++ringCount;
            position += frameBytes;
            --head.samples;
        }
        if (storeEnd) break;
        if (resamplePhase >= 0) {
            // The head frame is exhausted.
            std::move(m_frames + 1, m_frames + m_frameCount, m_frames);
            --m_frameCount;
            continue;
        }
        float left, right;
        if (factor != 0 && filter) {
            const long row =
                std::clamp(std::lrint((resamplePhase + kOutputRate) * factor), 0L, static_cast<long>(filter->phases));
            FilterRing(filter->coefficients + row * kTaps, &left, &right);
        } else {
            const auto& newest = ring[static_cast<uint32_t>(ringCount - 1) % kRingFrames];
            left = newest.left;
            right = newest.right;
        }
        if (dst) {
            dst[2 * made] = static_cast<int16_t>(std::clamp(std::lrint(left), -32768L, 32767L));
            dst[2 * made + 1] = static_cast<int16_t>(std::clamp(std::lrint(right), -32768L, 32767L));
        }
        ++made;
        resamplePhase += rate;
    }
    // The bytes read leave the store; what moves down is followed by zeros.
    const size_t filled = static_cast<size_t>(std::max(m_pcm.used, 0));
    if (position >= filled) {
        std::fill(m_pcmStore.begin(), m_pcmStore.begin() + static_cast<long>(filled), 0);
        m_pcm.used = 0;
    } else {
        std::memmove(m_pcmStore.data(), m_pcmStore.data() + position, filled - position);
        std::fill(m_pcmStore.begin() + static_cast<long>(filled - position),
                  m_pcmStore.begin() + static_cast<long>(filled), 0);
        m_pcm.used = static_cast<int32_t>(filled - position);
    }
    return made;
}

bool CAACDecomp::Describe(std::string* text) {
    if (!m_hasDescription || !text) return false;
    char line[160];
    std::snprintf(line, sizeof line, "aac_profile=%d(%s),aac_samplingRate=%d,aac_channels=%d", m_objectType,
                  AacObjectTypeName(m_objectType), m_sampleRate, m_channels);
    text->append(line);
    return true;
}
