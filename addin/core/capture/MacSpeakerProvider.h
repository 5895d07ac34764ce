#pragma once
// A speaker's output on the application's audio device layer: a stream on the selected output
// device (the system default unless the output manager chose another) fed from the speaker's
// queued buffers, or pulled from its jitter buffer, on the device's thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "audiodevices/AudioDeviceSystem.h"
#include "core/capture/SpeakerFeed.h"
#include "core/capture/SpeakerProvider.h"

class MacSpeakerProvider final : public SpeakerProvider {
public:
    // The frames of a speaker's staging buffer.
    static constexpr int32_t kStagingFrames = 1024;

    explicit MacSpeakerProvider(Speaker* speaker);
    ~MacSpeakerProvider() override;

    bool Open() override;
    void Stop(bool flush) override;
    void Close() override;
    void Pause() override { m_paused = true; }
    void Resume() override { m_paused = false; }
    bool IsPaused() const override { return m_paused; }
    void Queue(SpeakerBuffer* buffer) override;

    // The output device the output manager chose (kNoAudioDevice: the system default).
    static TAudioDeviceId OutputDevice();
    // The output device of that UID, or none.
    static TAudioDeviceId OutputDeviceOfUid(const std::string& uid);

private:
    TAudioStatus Render(std::byte* out, size_t frames);

    std::unique_ptr<IAudioOutputStream> m_stream;
    int32_t m_openFormat = -1;
    int32_t m_bytesPerFrame = 2;
    std::atomic<bool> m_paused{false};
    SpeakerFeed m_feed;
};
