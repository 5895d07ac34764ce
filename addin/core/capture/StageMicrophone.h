#pragma once
// The stage's microphone: the players' own mixed sound output captured as a microphone (index -2,
// "StageMicrophone"). While it captures, the mixer's output tap hands each mixed buffer to its
// queue (on the render thread); its capture thread reads frames from there as from a device, and
// encodes and sends them like any microphone's. It is never silent and never refused.
//
// Only rates of the mixer's family are taken (11, 22 and 44 kHz): other rates are raised to 44,
// and codecs that fix a rate of their own (Speex, G.711) capture nothing here.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/capture/Microphone.h"

class StageMicrophone final : public Microphone {
public:
    static constexpr int32_t kQueueFrames = 16;
    static constexpr int32_t kGain = 10;

    explicit StageMicrophone(MicrophoneManager* manager);
    ~StageMicrophone() override;

    void SetRate(int32_t khz) override;
    // The mixer's output (its render thread): mono at the microphone's rate is queued, stereo
    // keeps its left channel, other rates are dropped; so is what does not fit, and everything
    // while the microphone does not capture.
    void AppendIncomingAudio(const uint8_t* data, int32_t bytes, int32_t formatByte) override;
    // Bytes waiting in the queue.
    int32_t queuedBytes();
    // The queue takes the mixer's output (the microphone is open).
    bool listening();

protected:
    bool Open() override;
    void Close() override;
    bool ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) override;

private:
    std::mutex m_queueLock;
    // Guarded by m_queueLock: the queue of 16 frames, its fill, the frame length, and the rate it
    // takes (0 while closed).
    std::vector<uint8_t> m_queue;
    int32_t m_queueFill = 0;
    int32_t m_queueFrameBytes = 0;
    int32_t m_queueRate = 0;
};
