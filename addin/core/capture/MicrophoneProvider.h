#pragma once
// The capture back-end of one microphone: a platform device or the echo-cancelling engine. The
// microphone's capture thread reads it; it is opened and closed on that thread.

#include <cstdint>

class Microphone;

class MicrophoneProvider {
public:
    explicit MicrophoneProvider(Microphone* microphone) : m_microphone(microphone) {}
    virtual void Destroy() { delete this; }
    virtual ~MicrophoneProvider() = default;
    MicrophoneProvider(const MicrophoneProvider&) = delete;
    MicrophoneProvider& operator=(const MicrophoneProvider&) = delete;

    // Fills `buffer` with one frame when one is ready (`gotData`); false ends the capture thread.
    virtual bool ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) = 0;
    // Starts capture of frames of `frameBytes` bytes in the microphone's format.
    virtual bool OpenImpl(int32_t frameBytes) = 0;
    virtual void Close() = 0;
    // The sample magnitude that counts as full activity.
    virtual int32_t LevelScale() const = 0;
    virtual bool IsEnhanced() const { return false; }

    Microphone* microphone() const { return m_microphone; }

protected:
    Microphone* m_microphone;
};
