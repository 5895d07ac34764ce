// Random received audio messages for a speaker: each input is a run of messages (a length byte,
// the payload) with a device pull after each, through the decoded and the jitter paths.
#include <cstddef>
#include <cstdint>

#include "core/capture/Speaker.h"
#include "core/capture/SpeakerProvider.h"
#include "core/video/TCMessage.h"

namespace {

class NullProvider final : public SpeakerProvider {
public:
    using SpeakerProvider::SpeakerProvider;
    bool Open() override { return true; }
    void Stop(bool) override {}
    void Close() override {}
    void Pause() override { paused = true; }
    void Resume() override { paused = false; }
    bool IsPaused() const override { return paused; }
    // Played at once: the speaker gets every buffer back.
    void Queue(SpeakerBuffer* buffer) override { m_speaker->BufferPlayed(buffer); }
    bool paused = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Speaker speaker([](Speaker* s) -> SpeakerProvider* { return new NullProvider(s); });
    SpeakerBuffer staging(4096);
    uint32_t time = 0;
    size_t at = 0;
    // The first byte's low bit plays speech through the resampler.
    if (size > 0) speaker.SetConvert8kAnd16kAudio((data[at++] & 1) != 0);
    while (at < size) {
        // Lengths up to 255 × 20: large enough for the jitter buffer's packet room.
        const size_t length = std::min(size - at - 1, size_t(data[at]) * 20);
        ++at;
        TCMessage* message = TCMessage::Create(TCMessage::kTypeAudio, time, 1, data + at, uint32_t(length));
        at += length;
        time += 20;
        speaker.PlayMessage(message);
        speaker.DecodeFromJitterBuffer(&staging);
    }
    return 0;
}
