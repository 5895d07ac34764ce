// What a stream asks of the player and the connection around it: the stream clock, the movie's
// version, the core loop, the sound output and status delivery. The player binds it; tests script
// it on a clock they move.
#pragma once

#include <cstdint>

class AVDecoder;
class CoreSoundMix;
class NetStream;
class PlatformCriticalSection;
class SecurityContext;
class SoundMixPlayer;

class NetStreamHost {
public:
    virtual ~NetStreamHost() = default;
    // The stream clock: milliseconds of the player platform, read through the connection.
    virtual uint32_t StreamClock() = 0;
    // The DWZ version of the player's movie.
    virtual int32_t MovieVersion() { return 15; }
    virtual void WakeCoreLoop() {}
    // Marks the player's channels to resume and opens the output device.
    virtual void ResumeSoundOutput() {}
    // The process-wide mixer and the player's face to it; null without sound.
    virtual CoreSoundMix* SoundMix() { return nullptr; }
    virtual SoundMixPlayer* SoundPlayer() { return nullptr; }
    // The security context of the stream's sound (the connection's URL in the player's table);
    // `sampleAccess` says whether script may read the samples.
    virtual SecurityContext* SoundSecurityContext(NetStream*, bool /*sampleAccess*/) { return nullptr; }
    // The lock the mixer's render callback holds while it pulls audio; null once the platform
    // globals are gone.
    virtual PlatformCriticalSection* AudioCallbackLock() { return nullptr; }
    // The connection's stream with this message stream id, or null.
    virtual NetStream* FindStream(uint32_t /*streamId*/) { return nullptr; }
    // Wakes the connection's sender (and its peer transport, when it has one): messages wait.
    virtual void WakeSender() {}
    // Wakes the writer of the stream's local recording.
    virtual void WakeRecorder(NetStream*) {}
    // A new decoder for the stream (the player's asynchronous decoder), or null for none.
    virtual AVDecoder* CreateDecoder(NetStream*) { return nullptr; }
    // The player's volume scale in percent.
    virtual int32_t VolumeScale() { return 100; }
    // Queues a protocol-control payload on the connection's control channel and wakes its writer.
    virtual void QueueControlBytes(NetStream*, const uint8_t* /*bytes*/, uint32_t /*length*/) {}
    // Whether the stream's connection was connected to null (local playback).
    virtual bool ConnectedToNull() { return false; }
    // Whether the connection announced in-buffer seeking and stepping.
    virtual bool SeeksInBuffer() { return false; }
    // Delivers a status event of the stream to its script object's "onStatus" (on the player's
    // thread). `handlerFound` says whether it had one; the result is whether the handler returned
    // true when `wantResult` asks for it.
    virtual bool DeliverStatus(NetStream* stream, const char* code, const char* level, const char* description,
                               const char* details, bool wantResult, bool* handlerFound) = 0;
    // An error no handler took goes on to the connection's own status dispatch.
    virtual bool DispatchConnectionStatus(NetStream*, const char* /*code*/, const char* /*level*/,
                                          const char* /*description*/, const char* /*details*/) {
        return false;
    }
};
