#pragma once

namespace mediasdk {

class MediaSample;

// An independent copy of a sample: the same fields, a private copy of the payload in a buffer of
// exactly the payload size, count 1. Null when memory runs out. The attachment, the producer
// list and extra bytes are the original's own and are not carried over.
MediaSample* cloneSample(const MediaSample* sample);

// The silent AAC stream (LC, 22050 Hz, stereo) that feeds the audio path while video plays at
// another speed: one configuration sample and one coded frame that decodes to silence.
class SilentAudioSource {
public:
    SilentAudioSource();
    ~SilentAudioSource();
    SilentAudioSource(const SilentAudioSource&) = delete;
    SilentAudioSource& operator=(const SilentAudioSource&) = delete;

    MediaSample* configuration() const { return m_configuration; }
    MediaSample* frame() const { return m_frame; }

private:
    MediaSample* m_configuration;
    MediaSample* m_frame;
};

}  // namespace mediasdk
