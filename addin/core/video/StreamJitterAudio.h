#pragma once
// A low-latency player of received audio messages: the speaker side of the capture subsystem.
// A zero-buffer stream plays its audio through one while its direct queue is active, and a video
// object with a jitter record holds one for the audio its stream hands it.
#include <cstdint>

class TCMessage;

class StreamJitterAudio {
public:
    virtual ~StreamJitterAudio() = default;
    // Plays a received audio message; takes ownership. An empty message says the sound stopped
    // (a pause or a source change): nothing plays until the next message.
    virtual void Post(TCMessage* message) = 0;
    // The time of what is heard now, in stream milliseconds; false while nothing plays.
    virtual bool PlaybackTime(int32_t* /*timeMs*/) { return false; }
    // The delay its jitter buffer holds, in milliseconds (read under its own lock).
    virtual uint32_t DelayMs() { return 0; }
};
