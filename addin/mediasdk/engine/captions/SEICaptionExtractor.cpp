#include "mediasdk/engine/captions/SEICaptionExtractor.h"

#include <cstring>

#include "mediasdk/engine/MediaEngine.h"
#include "mediasdk/engine/samples/MediaBuffer.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/engine/samples/SampleSink.h"

namespace mediasdk {

namespace {
constexpr uint8_t kNalTypeSEI = 6;
constexpr int32_t kHEVCLengthSize = 4;
}  // namespace

void SEICaptionExtractor::init(MediaEngine* engine) {
    m_engine = engine;
    m_sink = nullptr;
}

void SEICaptionExtractor::onSample(const MediaSample* sample) {
    if (sample == nullptr) return;
    if (sample->kind == kSampleAVCConfig) {
        m_nalLengthSize = sample->size > 6 && sample->data != nullptr ? (sample->data[4] & 3) + 1 : 0;
        return;
    }
    if (sample->kind == kSampleHEVCConfig) {
        m_nalLengthSize = kHEVCLengthSize;
        return;
    }
    if (sample->data == nullptr || m_nalLengthSize <= 0) return;
    const uint8_t* p = sample->data;
    int64_t remaining = sample->size;
    while (m_nalLengthSize < remaining) {
        int64_t length = 0;
        for (int32_t i = 0; i < m_nalLengthSize; ++i) length = length << 8 | p[i];
        p += m_nalLengthSize;
        remaining -= m_nalLengthSize;
        if (length <= 0 || length > remaining) return;
        processNal(sample->time, p, int32_t(length));
        p += length;
        remaining -= length;
    }
}

void SEICaptionExtractor::processNal(int64_t time, const uint8_t* nal, int32_t length) {
    if (m_sink == nullptr || nal == nullptr || length <= 0 || (nal[0] & 0x1F) != kNalTypeSEI) return;
    // The 0xFF runs that open the payload type and the payload size fields.
    int32_t at = 1, k = 0;
    while (at < length && nal[at] == 0xFF) ++at, ++k;
    ++at;  // the type's last byte
    while (at < length && nal[at] == 0xFF) ++at, ++k;
    const int32_t n = length - 1 - k;
    if (n <= 0 || m_engine == nullptr) return;
    MediaBuffer* buffer = m_engine->bufferPool()->acquire(n);
    if (buffer == nullptr) return;
    std::memcpy(buffer->data(), nal, size_t(n));
    buffer->setLength(n);
    MediaSample* sample = MediaSample::create(kMediaData, kSampleSEI, time, buffer);
    if (sample == nullptr) return;
    if (!m_sink->push(sample, 0)) sample->release();
}

}  // namespace mediasdk
