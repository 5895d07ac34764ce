#pragma once

#include <cstdint>

namespace mediasdk {

class MediaEngine;
class MediaBufferPool;
class MediaSample;
class SampleSink;

// The demuxers' tap for in-band captions: it walks the length-prefixed NAL units of video samples
// and forwards each SEI unit as a data sample to the caption decoder.
class SEICaptionExtractor {
public:
    void init(MediaEngine* engine);
    // Null until the caption decoder is attached.
    void setSink(SampleSink* sink) { m_sink = sink; }
    // Reads the sample; its reference stays the caller's.
    void onSample(const MediaSample* sample);
    void processNal(int64_t time, const uint8_t* nal, int32_t length);

    int32_t nalLengthSize() const { return m_nalLengthSize; }

private:
    SampleSink* m_sink = nullptr;
    MediaEngine* m_engine = nullptr;
    int32_t m_nalLengthSize = 0;
};

}  // namespace mediasdk
