// A stream on a connection: what it plays (server, local file or appended bytes) or publishes,
// its queues, its decoder and its clock. The members are the stream's state, shared with its
// queues, its feeder thread and its controllers; the lock order is streamLock, then the
// zero-buffer queue's lock, then the receive queue's lock, then the AudioCallback lock.
#pragma once

#include <cstdint>
#include <memory>

#include "core/TMutex.h"
#include "core/sndmix/SoundXform.h"
#include "core/video/AVDecoder.h"
#include "core/video/NetStreamQueue.h"
#include "core/video/VideoUtils.h"

class NetStreamHost;
class FileStream;

class NetStream {
public:
    static constexpr int32_t kDefaultBackBufferTime = 30000;

    explicit NetStream(NetStreamHost* host);
    virtual ~NetStream();
    NetStream(const NetStream&) = delete;
    NetStream& operator=(const NetStream&) = delete;

    NetStreamHost* Host() const { return m_host; }
    // Milliseconds of the stream clock.
    uint32_t Now() const;
    int32_t MovieVersion() const;
    // Reports a status event: a dotted code, a level ("status", "error", "warning") and an
    // optional description.
    void SendStatus(const char* code, const char* level, const char* description = nullptr);
    // Keeps an AVC sequence header for the next decoder start; takes ownership.
    void StoreVideoConfig(TCMessage* message);
    // The play position in ms: the frozen time while frozen, else the stream time.
    uint32_t PlayPosition() const;
    // Whether a seek may be served from the receive queue's back buffer.
    bool CanSeekInBuffer() const;
    // The script object the stream is bound to, none for a stream without one.
    virtual void* GetScriptObject() { return nullptr; }

    // Time and clock.
    double time = 0;
    bool timeFrozen = false;
    uint32_t frozenTime = 0;
    bool paused = false;
    bool holdForRestart = false;
    int32_t lastAudioTs = -1;
    int32_t lastVideoTs = -1;
    int32_t lastFrameTime = -1;
    bool playbackEnded = false;
    bool noRebuffer = false;
    uint32_t streamFlags = 0;
    uint32_t bufferTimeMax = 0;
    int32_t backBufferTime = kDefaultBackBufferTime;
    bool appendBytesMode = false;
    bool inBufferSeek = false;
    // Set when the connection announced in-buffer seeking.
    bool connectionSeeksInBuffer = false;
    bool hasConnection = false;
    FileStream* fileStream = nullptr;
    bool audioDisabled = false;
    bool audioSampleAccess = false;
    bool serverPlayStarted = false;
    bool serverPlayStopped = false;

    // Decoding.
    StreamDescription streamDescription;
    AudioFormat audioFormat;
    AVDecoder* decoder = nullptr;
    bool decoderPaused = false;
    TCMessage* videoConfig = nullptr;
    std::unique_ptr<SoundXform> soundTransform;
    int32_t soundPriority = 0;
    DecoderListener listener;

    TMutex streamLock;
    NetStreamQueue receiveQueue;
    NetStreamDirectQueue directQueue;
    NetStreamSendQueue sendQueue;

private:
    NetStreamHost* m_host;
};
