#pragma once

#include <cstdint>
#include <functional>

#include "mediasdk/streaming/SampleCopies.h"

namespace mediasdk {

class MediaSample;

// Sends the key frames of trick play so that the presenter shows them at normal clock speed:
// times rescaled by the speed around the trick origin, the last key frame repeated every 125 ms
// after the last frame sent to fill the time up to the next one, and silence in the current audio codec up to the
// video, so that the audio path keeps running. Used on the streamer's worker thread only.
class TrickBurst {
public:
    static constexpr int64_t kRepeatNs = 125'000'000;
    static constexpr int64_t kAacSilenceNs = 46'439'909;
    static constexpr int64_t kAc3SilenceNs = 32'000'000;
    static constexpr int64_t kEac3SilenceNs = 50'000'000;

    // deliver takes one reference of the sample with its flag; active answers false once trick
    // play was ended, which stops every repetition and silence step.
    TrickBurst(std::function<void(MediaSample*, int32_t)> deliver, std::function<bool()> active);
    ~TrickBurst();
    TrickBurst(const TrickBurst&) = delete;
    TrickBurst& operator=(const TrickBurst&) = delete;

    // Trick play from origin at speed (negative rewinds): positions at 0, no frame to repeat.
    void restart(int64_t origin, float speed);
    // The next send opens a new burst.
    void beginBurst();
    // Sends or releases one sample (its reference is taken) met in time order; timeOffset turns
    // its time into presentation time.
    void send(MediaSample* sample, int64_t timeOffset, int32_t audioCodec, bool forward);
    // The presenter-side time of a presentation time.
    int64_t rescaled(int64_t presentationTime) const;
    // Forgets the frames kept for repetition.
    void releaseLast();

    int64_t origin() const { return m_origin; }
    float speed() const { return m_speed; }
    MediaSample* lastIFrame() const { return m_lastIFrame; }
    MediaSample* lastConfig() const { return m_lastConfig; }

    int64_t position = 0;       // presenter time sent up to
    int64_t audioPosition = 0;  // silence sent up to
    int64_t videoPosition = 0;  // presentation time of the burst's first sample

private:
    void deliverCopy(const MediaSample* sample, int64_t time);
    void sendSilence(int32_t audioCodec);
    // Repeats the last key frame every kRepeatNs after position while a frame still fits before
    // time.
    void fillUpTo(int64_t time);

    std::function<void(MediaSample*, int32_t)> m_deliver;
    std::function<bool()> m_active;
    int64_t m_origin = 0;
    float m_speed = 1.0f;
    bool m_burstStarted = false;
    bool m_burstAnchored = false;
    bool m_aacConfigSent = false;
    bool m_positionShown = false;  // a frame was sent at position
    MediaSample* m_lastIFrame = nullptr;
    MediaSample* m_lastConfig = nullptr;
    SilentAudioSource m_aac;
    MediaSample* m_ac3 = nullptr;
    MediaSample* m_eac3 = nullptr;
};

}  // namespace mediasdk
