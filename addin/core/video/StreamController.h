// How a stream acts on script commands for the kind of connection it belongs to: a TeleStream
// for a connection to a server (commands become messages to it), a LocalStream for a connection
// to null (files, URLs and appended bytes). And the publish clock that stamps outgoing messages.
#pragma once

#include <cstdint>
#include <mutex>

class NetStream;

#include <string>

#include "core/video/NetStreamHost.h"

// A script call's record as the stream dispatcher hands it over: value 0 the stream, 1 the
// command name, 2 the responder (an object, or undefined for none), then the arguments.
struct StreamCall {
    StreamValues values;
    // The boolean result an operation sets (publish to a local file: whether it opened).
    bool result = false;
    const StreamValue& At(size_t index) const;
    size_t Count() const { return values.size(); }
};

class TeleStream;
class LocalStream;

class StreamController {
public:
    explicit StreamController(NetStream* owner) : stream(owner) {}
    virtual ~StreamController() = default;
    StreamController(const StreamController&) = delete;
    StreamController& operator=(const StreamController&) = delete;

    // True when the controller handled the command, false when the dispatcher still sends it.
    virtual bool Play2(StreamCall* call) = 0;
    virtual bool Play(StreamCall* call) = 0;
    virtual bool Seek(StreamCall* call) = 0;
    virtual bool Pause(StreamCall* call) = 0;
    virtual bool Publish(StreamCall* call) = 0;
    virtual int Close(bool /*deleteStream*/) { return 0; }
    virtual void Reset(bool /*full*/) {}
    virtual TeleStream* AsTeleStream() { return nullptr; }
    virtual LocalStream* AsLocalStream() { return nullptr; }
    virtual void CheckDelayedPause() {}
    virtual void SetTransmit(bool /*on*/) {}

    NetStream* stream;
};

// The commands of a server stream: play and play2 prepare the stream and let the dispatcher send
// them; publish, seek and pause are sent as they are.
class TeleStream : public StreamController {
public:
    using StreamController::StreamController;
    bool Play2(StreamCall* call) override;
    bool Play(StreamCall* call) override;
    bool Seek(StreamCall* call) override;
    bool Pause(StreamCall* call) override;
    bool Publish(StreamCall* call) override;
    int Close(bool deleteStream) override;
    void Reset(bool full) override;
    TeleStream* AsTeleStream() override { return this; }
    void CheckDelayedPause() override;
    void SetTransmit(bool on) override;
    // "pauseRaw": the server stops or restarts sending, the client keeps its buffer.
    void SendPauseRaw(const StreamCall& call, bool pause);
    // "seekRaw" (raw) or "seek" with the call's arguments.
    void SendSeek(const StreamCall& call, bool raw);
    // The "pause" the stream owes the server after a pause that kept its buffer; sent only when
    // forced or when one is owed on a buffered play.
    void SendPause(bool force);

    bool resetOnResume = false;
    // A real "pause" command is still owed to the server.
    bool rawPausePending = false;
    bool resumeReportsStart = false;
    bool transmitStopped = false;
    bool spareFlag = false;
};

class LocalStream : public StreamController {
public:
    using StreamController::StreamController;
    // Playing: a local ZLV file (a name that is a file URL once made absolute against the
    // movie's) through the file reader, or the bytes script appends (a null name); other URLs
    // have no reader here and fail with "StreamNotFound".
    bool Play2(StreamCall* call) override;
    bool Play(StreamCall* call) override;
    bool Seek(StreamCall* call) override;
    // While recording: pauses or resumes the recording; while playing, the playback.
    bool Pause(StreamCall* call) override;
    // More file seeks than this between two polls fail.
    static constexpr int32_t kMaxPendingSeeks = 10;
    // Records what the stream publishes to the local file the call names.
    bool Publish(StreamCall* call) override;
    LocalStream* AsLocalStream() override { return this; }
    void CheckDelayedPause() override { pendingSeeks = 0; }

    bool flagA = false;
    bool flagB = false;
    int32_t pendingSeeks = 0;

private:
    bool PausePlayback(StreamCall* call);
};

// The publish clock: continues from a fixed base when one is set, else runs with the connection
// clock from the first time it is read.
class StreamClock {
public:
    // Milliseconds of publish time at connection time `t`.
    int32_t Now(int32_t t);
    // -1: continue from the current value; any other value: continue from it.
    void Restart(int32_t value, int32_t connectionNow);

private:
    std::mutex m_lock;
    int32_t m_base = -1;
    int32_t m_baseAt = -1;
    int32_t m_origin = -1;
    int32_t m_originAt = -1;
};
