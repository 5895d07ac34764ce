#pragma once
// The player's side of the script's connections to media servers and of the streams on them.
// A NetConnection that connects holds a ScriptConnection: the TeleSocket to the server and the
// player's answers to its streams (the clock, the mixer, the decoders and their pictures). Each
// NetStream holds a ScriptStream on it. What the connection's threads and the streams report
// (status events, the client's handlers) waits in the connection's notices; it reaches script
// only in DeliverStreamNotices, on the script thread, one notice at a time inside a catch point.
//
// Records are not collected: a script object going away detaches its record, and the record is
// freed by the next delivery (or by CloseStreamConnections), never inside a sweep.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/netconnection/StreamOperations.h"
#include "core/netconnection/StreamPictures.h"
#include "core/netconnection/TeleSocket.h"
#include "core/video/DecoderClient.h"
#include "core/video/NetStream.h"

class NetConnectionObject;
class NetStreamObject;
class PlayerZvmCore;
class ScriptConnection;
class ZvmObject;
class LegacyNetGroup;
class NetGroupObject;

// A picture was decoded (on its decode thread): counts as stream activity.
void NoteStreamPicture(void*);

// What shows a stream: the video objects attach one each.
class StreamVideoSink : public StreamVideoOutput {
public:
    ~StreamVideoSink() override;
    // Shows the stream's frames from now on (none: stops showing one).
    void AttachTo(class ScriptStream* stream);
    ScriptStream* attached() const { return m_stream; }

private:
    friend class ScriptStream;
    ScriptStream* m_stream = nullptr;
};

class ScriptStream final : public NetStream {
public:
    ScriptStream(ScriptConnection* connection, NetStreamObject* owner);
    ~ScriptStream() override;
    NetStreamObject* owner() const { return m_owner; }
    ScriptConnection* connection() const { return m_connection; }
    // The script object went: nothing reaches script from this stream any more.
    void Detach();
    bool dead() const { return m_owner == nullptr; }
    void* GetScriptObject() override { return m_owner; }

    void AddSink(StreamVideoSink* sink);
    void RemoveSink(StreamVideoSink* sink);
    // The stream belongs to another connection from now on.
    void MoveTo(ScriptConnection* connection);

private:
    ScriptConnection* m_connection;
    NetStreamObject* m_owner;
};

class ScriptConnection final : public NetStreamHost {
public:
    // A connection to a server, or with `toNull` the connection to null of local playback.
    ScriptConnection(PlayerZvmCore* host, NetConnectionObject* owner, bool toNull);
    ~ScriptConnection() override;
    ScriptConnection(const ScriptConnection&) = delete;
    ScriptConnection& operator=(const ScriptConnection&) = delete;

    PlayerZvmCore* host() const { return m_host; }
    NetConnectionObject* owner() const { return m_owner; }
    // The server connection; null for a connection to null.
    TeleSocket* socket();
    // What the streams on the connection have as their host.
    NetStreamHost* streamHost();
    const std::string& uri() const { return m_uri; }
    // Connects to an "rtmp://" URL (the outcome arrives as a status), or to null at once.
    bool Connect(const std::string& url);
    bool IsConnected();
    void Close();
    // Calls a server method; with `wantAnswer` its answer reaches the owner's answer handler
    // with the token returned (0: none asked for). A connection to null or a closed one answers
    // every call with "NetConnection.Call.Failed".
    uint64_t Call(const std::string& name, const StreamValues& args, bool wantAnswer);
    // The script object went or closed the connection: its streams close with it.
    void Detach();
    bool dead() const { return m_owner == nullptr; }

    // A new stream on the connection for a script stream object; with `onServer` the server is
    // asked for its message stream (a stream made with a peer ID has none).
    ScriptStream* NewStream(NetStreamObject* owner, bool onServer = true);
    // Over RTMFP a stream made with a peer ID (or for direct connections) has its flows on the
    // connection: it is put on it once its peer ID is set.
    void AddPeerStream(ScriptStream* stream);
    // Takes a stream off the connection and frees it (its object is gone).
    void FreeStream(ScriptStream* stream);
    // Script's attach: the stream leaves its connection for this one, which asks the server for
    // its new message stream; false when the stream is this connection's already.
    bool AdoptStream(ScriptStream* stream);
    void FreeDeadStreams();
    // The user's peer-assist decision to each live stream waiting for it.
    void ApplyPeerAssistDecision(bool allowed);

    // A group record for a script group object on this connection.
    LegacyNetGroup* NewGroup(NetGroupObject* owner);
    // "NetGroup.Connect.Closed" on the connection, its "group" the group's object.
    void PostGroupClosed(LegacyNetGroup* group);
    // A group's status that no group object is left to hear, on the connection.
    void PostGroupStatus(const std::string& code, const std::string& level);
    // "NetConnection.Connect.NetworkChange" on the connection: the machine's network changed.
    void PostNetworkChange();

    // One pass on the script thread: the connection's pump, each stream's frame step, then the
    // notices to script.
    void Deliver();

    // The player's answers to the streams (the connection answers the rest).
    uint32_t StreamClock() override;
    CoreSoundMix* SoundMix() override;
    SecurityContext* SoundSecurityContext(NetStream* stream, bool sampleAccess) override;
    bool CheckPeerAssist(NetStream* stream, bool* rejected) override;
    SoundMixPlayer* SoundPlayer() override;
    void UpdateVideoPlaybackState(bool playing) override;
    PlatformCriticalSection* AudioCallbackLock() override;
    AVDecoder* CreateDecoder(NetStream* stream) override;
    AVDecoder* CreateSoftwareAudioAdapter(NetStream* stream) override;
    std::unique_ptr<StreamJitterAudio> CreateJitterAudio(NetStream* stream) override;
    bool DeliverStatus(NetStream* stream, const char* code, const char* level, const char* description,
                       const char* details, bool wantResult, bool* handlerFound) override;
    bool InvokeClientHandler(NetStream* stream, const std::string& name, const StreamValues& args,
                             StreamValue* result) override;
    void DispatchMediaTypeData(NetStream* stream, const std::string& handler, const StreamValues& args,
                               double seconds) override;
    bool HasScriptVmObject(NetStream* stream) override;
    void ReportRenderState(NetStream* stream, StreamVideoOutput* video, bool accelerated,
                           const char* codecInfo) override;
    void DispatchRenderEvent(NetStream* stream) override;
    void ReportStageVideoRenderState(NetStream* stream, StreamVideoOutput* video, int32_t status, int32_t colorSpace,
                                     bool fullRange) override;
    bool DeliverStatusInfo(NetStream* stream, const SolValue& info, bool* handlerFound) override;
    bool ConnectedToNull() override { return m_toNull; }
    std::string ResolvePlayUrl(NetStream* stream, const std::string& name) override;
    std::unique_ptr<StreamDownload> OpenDownload(NetStream* stream, const std::string& url) override;
    bool MayPlayUrl(NetStream* stream, const std::string& url) override;
    PlatformFileAccess* FileAccess() override;
    CorePlayer* Player() override;
    bool IsPrivilegedContent() override;
    zvm::PlayerTelemetry* Telemetry() override;
    // A stream's own call with a responder gets a token from the connection's call counter; its
    // answer reaches the stream object's handler with that token.
    double RegisterPendingCall(NetStream* stream, const StreamValue& responder) override;
    ReplyOutcome DeliverCallReply(NetStream* stream, double transactionId, bool isResult,
                                  const StreamValue& argument) override;
    // The token the last stream call with a responder got (0: none since the last asking).
    uint64_t TakeStreamCallToken();

private:
    // Takes a stream off the connection: off its transport, its calls and its notices.
    std::unique_ptr<ScriptStream> TakeStream(ScriptStream* stream);
    class Socket;
    // A status event (of a stream, or of the connection when stream is null) or a client call.
    struct Notice : StreamNotice {
        ScriptStream* stream = nullptr;
        // A "mediaTypeData" event: `name` is the handler, `args` its arguments, `seconds` the time.
        bool mediaTypeData = false;
        // A "renderState" event of the video object showing the stream ("software" or
        // "accelerated" in `name`, the decoder's description in `description`, empty for none).
        bool renderState = false;
        // The same for a StageVideo: its status code and the picture's colour-space code (-1: not
        // one).
        int32_t stageVideoState = -1;
        // A "render" event of the stream: a frame was shown.
        bool render = false;
        int32_t colorCode = 0;
        // A group's close notice on the connection.
        LegacyNetGroup* closedGroup = nullptr;
    };
    void Queue(Notice notice);
    void DeliverNotice(const Notice& notice);
    void DeliverStageVideoRenderState(const Notice& notice);

    PlayerZvmCore* m_host;
    NetConnectionObject* m_owner;
    std::string m_uri;
    bool m_toNull;
    bool m_closed = false;
    uint64_t m_lastCallToken = 0;
    // The streams' calls waiting for their answers, by token, and the token the last one got.
    std::mutex m_callLock;
    std::map<uint64_t, ScriptStream*> m_streamCalls;
    uint64_t m_lastStreamCall = 0;
    StreamPictureClient m_pictures{&NoteStreamPicture};
    std::unique_ptr<Socket> m_socket;
    // Script thread only.
    std::vector<std::unique_ptr<ScriptStream>> m_streams;
    std::vector<std::unique_ptr<LegacyNetGroup>> m_groups;
    // Notices come from the script thread and, through the streams, from their feeders.
    std::mutex m_noticeLock;
    std::deque<Notice> m_notices;
};

// What a host's idle step may have to act on happened: a notice queued or a picture decoded
// (counted process-wide). A caller notes the count, steps, and waits for a later one; the wait ends
// without one after limitMs (false), as presentation also follows the sound clock.
uint64_t StreamActivityCount();
bool WaitForStreamActivityAfter(uint64_t seen, int32_t limitMs);

// Told on the script thread of each picture a stream presents: its time and the stream's clock as
// it went up, for measuring how pictures follow the sound. Null stops it.
using StreamPresentationObserver = void (*)(int32_t frameMs, int32_t clockMs);
void SetStreamPresentationObserver(StreamPresentationObserver observer);

// Each connection of the host: its notices delivered, then the records whose objects went freed.
// Answers how many connections are left.
int32_t DeliverStreamNotices(PlayerZvmCore* host);
// Closes and frees every connection and stream of the host (before the host goes).
void CloseStreamConnections(PlayerZvmCore* host);
// The connection records of the host (for the natives).
void RegisterStreamConnection(ScriptConnection* connection);
