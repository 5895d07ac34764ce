#pragma once
// NetConnection and NetStream of legacy movies. A connection object holds a LegacyConnection: the
// TeleSocket to the server (none for a connection to null) and the player's answers to the
// streams on it (clock, mixer, decoders, status delivery). Each NetStream object holds a
// LegacyStream on its connection.
//
// What the connection's threads and the streams report (status events, the client's handlers)
// waits in the connection's notices and reaches script only on the player's main thread, in the
// player's idle step (LegacyStreamHost is one of its idle clients). LegacyStreamHost owns the
// records and closes them before the interpreter's objects go; a connection that ended and can
// tell script nothing more goes in the idle step once nothing reaches it. A connection's record
// holds its object through the engine's table until nothing more can come for it, and a call its
// responder until the answer. A stream's record holds its NetStream object only while a notice
// waits for it or a placed video or a clip's sound plays it; once the object was collected, or its
// connection ended and nothing waits for it, the stream goes in the idle step.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/CorePlayer/PlayerIdleClients.h"
#include "core/netconnection/StreamOperations.h"
#include "core/netconnection/StreamPictures.h"
#include "core/netconnection/TeleSocket.h"
#include "core/sdoactions/NativeVideo.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObjectHolds.h"
#include "core/video/NetStream.h"

class ActionInterpreter;
class ActionPlayer;
class LegacyConnection;
class LegacyStream;
class LegacyVideo;
class DisplayList;
class SObject;
class LegacyStreamHost;
class LegacyTransferTarget;
class ScriptPlayer;
class ScriptObject;
class ScriptThread;
struct ScriptThreadHandle;
struct NativeCallInfo;

// Class 2100: NetConnection. 200 makes the connection record of a new object (its first
// argument); 0 connect(url or null), 1 close, 2 call(name, responder, arguments...); accessors 100 isConnected and 102
// uri (their setters, 101 and 103, do nothing).
constexpr uint32_t kNativeNetConnectionClass = 2100;
// Class 2101: NetStream, the stream dispatcher (method numbers of "core/netconnection/StreamOperations.h").
constexpr uint32_t kNativeNetStreamClass = 2101;
constexpr uint8_t kObjectNetConnection = 15;
constexpr uint8_t kObjectNetStream = 16;

void NetConnectionDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void NetStreamDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
// The connection of a NetConnection object; null for any other value or before connect.
LegacyConnection* LegacyConnectionOf(ScriptAtom value);
// The stream of a NetStream object; null for any other value, and once its connection ended.
LegacyStream* LegacyStreamOf(ScriptAtom value);

// What finds a stream: its object's record and the videos that show it keep one. It finds nothing
// once the stream went, and tells the stream that its object was collected. Main thread only.
struct LegacyStreamLink {
    LegacyStream* stream = nullptr;
    bool objectCollected = false;
};
using LegacyStreamHandle = std::shared_ptr<LegacyStreamLink>;

// The stream of one legacy NetStream object.
class LegacyStream final : public NetStream {
public:
    LegacyStream(LegacyConnection* connection, ScriptObject* owner, std::shared_ptr<ScriptObjectHolds> holds);
    ~LegacyStream() override;
    LegacyStream(const LegacyStream&) = delete;
    LegacyStream& operator=(const LegacyStream&) = delete;

    // The NetStream object; null once it was collected.
    ScriptObject* owner() const { return m_link->objectCollected ? nullptr : m_ownerObject; }
    LegacyConnection* connection() const { return m_connection; }
    const LegacyStreamHandle& handle() const { return m_link; }
    // Holds the object while something outside script plays the stream or a notice waits for it;
    // else the collection decides whether the object stays.
    void HoldOwner(bool hold);
    // The stream closes as with its connection gone (the connection ended, or the object went)
    // and is stepped and fed no more; its object no longer finds it.
    void Detach();
    bool detached() const { return m_detached; }
    // Shows the stream's frames on the output from now on; the first one is the video source.
    void AddOutput(StreamVideoOutput* output);
    void RemoveOutput(StreamVideoOutput* output);
    bool HasOutput(StreamVideoOutput* output);
    // The clip whose sound settings shape the stream's audio (its attachAudio), or null; a clip
    // that ended is none. A sound playing now takes the new clip's settings at once.
    ScriptThread* AudioClip() const;
    void AttachAudioClip(ScriptThread* clip);
    // The stream belongs to another connection from now on.
    void MoveTo(LegacyConnection* connection);

private:
    LegacyConnection* m_connection;
    // Valid until the link says the object was collected.
    ScriptObject* m_ownerObject;
    ScriptObjectHold m_owner;
    std::shared_ptr<ScriptObjectHolds> m_holds;
    LegacyStreamHandle m_link;
    bool m_detached = false;
    ScriptThreadHandle* m_audioClip = nullptr;
};

// Whether a NetConnection object was collected, shared by the object and its connections.
struct LegacyConnectionOwnerLife {
    bool collected = false;
};

class LegacyConnection final : public NetStreamHost {
public:
    LegacyConnection(LegacyStreamHost* host, ScriptObject* owner, std::shared_ptr<const LegacyConnectionOwnerLife> life,
                     bool toNull);
    ~LegacyConnection() override;
    LegacyConnection(const LegacyConnection&) = delete;
    LegacyConnection& operator=(const LegacyConnection&) = delete;

    ScriptObject* owner() const { return m_owner.get(); }
    // The movie whose termination closes the connection.
    void SetOwnerMovie(ScriptPlayer* movie);
    const std::string& uri() const { return m_uri; }
    // Connects to an "rtmp://" URL (the outcome arrives as a status), or to null at once.
    bool Connect(const std::string& url);
    bool IsConnected();
    // Closes the server connection; its streams stop with it.
    void Close();
    // Calls a server method. The answer reaches the responder's onResult ("_result") or onStatus
    // ("_error") with the values after the answer's command object; without a responder (null)
    // the server is asked for no answer. False when nothing could be sent.
    bool Call(const std::string& name, ScriptObject* responder, const StreamValues& args);
    bool closed() const { return m_closed; }
    // Closed by script, or ended by the server or the transport.
    bool ended() const { return m_closed || m_serverEnded; }
    // Ended, nothing more for script and nothing of it reached: no stream, no call waiting, no
    // remote shared object, and its object connected elsewhere or collected. A quiet connection
    // its object still names lets go of the object, so that the collection decides. Main thread,
    // with nothing of the connection on the stack.
    bool Unreached();
    // "NetConnection.Connect.NetworkChange" to the connection's object.
    void PostNetworkChange();
    // "NetConnection.Call.Prohibited" (level "error") to the connection's object: a request of
    // the connection was refused.
    void PostCallProhibited();
    // Closes and, from now on, tells script nothing more: no status, answer or call of the
    // connection or its streams (their content went with a reset).
    void CloseWithoutNotices();
    // What the streams on the connection have as their host.
    NetStreamHost* streamHost();
    // The server connection; null for a connection to null.
    TeleSocket* socket() const;

    // A new stream on the connection for a NetStream object.
    // A stream for the object; only a server stream asks the server for a message stream.
    LegacyStream* NewStream(ScriptObject* owner, bool onServer);
    // Method 345: the stream leaves its connection for this one, which asks the server for its
    // new message stream; false when the stream is this connection's already.
    bool AdoptStream(LegacyStream* stream);
    // One pass on the player's thread: the connection's pump, each stream's frame step, then the
    // notices to script. False when nothing was delivered.
    bool Deliver();

    // The player's answers to the streams (the connection answers the rest).
    uint32_t StreamClock() override;
    int32_t MovieVersion() override;
    CoreSoundMix* SoundMix() override;
    SoundMixPlayer* SoundPlayer() override;
    zvm::PlayerTelemetry* Telemetry() override;
    bool IsPrivilegedContent() override;
    void UpdateVideoPlaybackState(bool playing) override;
    PlatformCriticalSection* AudioCallbackLock() override;
    AVDecoder* CreateDecoder(NetStream* stream) override;
    AVDecoder* CreateSoftwareAudioAdapter(NetStream* stream) override;
    bool DeliverStatus(NetStream* stream, const char* code, const char* level, const char* description,
                       const char* details, bool wantResult, bool* handlerFound) override;
    bool DeliverStatusInfo(NetStream* stream, const SolValue& info, bool* handlerFound) override;
    bool InvokeClientHandler(NetStream* stream, const std::string& name, const StreamValues& args,
                             StreamValue* result) override;
    bool ConnectedToNull() override { return m_toNull; }
    void CallLegacySeek(NetStream* stream, double seconds) override;
    std::string ResolvePlayUrl(NetStream* stream, const std::string& name) override;
    std::unique_ptr<StreamDownload> OpenDownload(NetStream* stream, const std::string& url) override;
    bool MayPlayUrl(NetStream* stream, const std::string& url) override;
    PlatformFileAccess* FileAccess() override;
    SecurityContext* SoundSecurityContext(NetStream* stream, bool sampleAccess) override;
    bool CheckPeerAssist(NetStream* stream, bool* rejected) override;
    SoundTimeline* SoundTimelineOf(NetStream* stream) override;
    // The connection's stream whose audio is attached to the clip, or null.
    LegacyStream* StreamWithAudioClip(const ScriptThread* clip) const;
    size_t StreamCount() const { return m_streams.size(); }
    // Frees the streams nothing reaches: their object was collected, or they were detached and no
    // notice waits for them. The others hold their objects while the host plays them or a notice
    // waits. Main thread, with nothing of the streams on the stack.
    void LetStreamsGo(const LegacyStreamHost& host);

private:
    class Socket;
    // A status event (of a stream, or of the connection when stream is null), a client call or
    // a seek the stream asks its own script for.
    struct Notice : StreamNotice {
        LegacyStream* stream = nullptr;
        bool seek = false;
    };
    void Queue(Notice notice);
    void DeliverNotice(const Notice& notice);
    // The connection ended: none of its streams plays or takes a call any more.
    void DetachStreams();
    // Off the server, its notices dropped, then gone.
    void FreeStream(size_t index);
    // Takes the connection off the asynchronous-target list; the trash frees its target.
    void ForgetTarget();

    LegacyStreamHost* m_host;
    // Its status reaches the object until the connection ended and went quiet.
    ScriptObjectHold m_owner;
    // Valid while held, or until the life says the object was collected.
    ScriptObject* m_ownerObject;
    std::shared_ptr<const LegacyConnectionOwnerLife> m_ownerLife;
    std::string m_uri;
    bool m_toNull;
    bool m_closed = false;
    bool m_serverEnded = false;
    StreamPictureClient m_pictures;
    std::unique_ptr<Socket> m_socket;
    // Listed while the connection is open; null once it closed (the trash frees it then).
    LegacyTransferTarget* m_target;
    // Main thread only.
    std::vector<std::unique_ptr<LegacyStream>> m_streams;
    // The responders of calls waiting for an answer, by the token given to the socket: held until
    // their answer.
    std::map<uint64_t, std::unique_ptr<ScriptObjectHold>> m_responders;
    uint64_t m_lastCallToken = 0;
    // Notices come from the main thread and, through the streams, from their feeders.
    std::mutex m_noticeLock;
    std::deque<Notice> m_notices;
    bool m_silenced = false;  // under m_noticeLock
};

// The legacy connections of one player, serviced from its idle step.
class LegacyStreamHost final : public PlayerIdleClient {
public:
    // The player's host, made on first use; it goes before the player's interpreter.
    static LegacyStreamHost* For(ActionPlayer* player);

    explicit LegacyStreamHost(ActionPlayer* player);
    ~LegacyStreamHost() override;
    LegacyStreamHost(const LegacyStreamHost&) = delete;
    LegacyStreamHost& operator=(const LegacyStreamHost&) = delete;

    ActionPlayer* player() const { return m_player; }
    LegacyConnection* NewConnection(ScriptObject* owner, std::shared_ptr<const LegacyConnectionOwnerLife> life,
                                    bool toNull);
    // The placed videos' records (NativeVideo.cpp): a new one for a node, and a node's own while
    // the node is in the display list.
    LegacyVideo* AddVideo(DisplayList* display, SObject* node, ScriptObject* object);
    LegacyVideo* FindVideo(SObject* node);
    // The stream whose audio the clip plays (MovieClip.attachAudio), or null.
    LegacyStream* AudioSourceOf(const ScriptThread* clip) const;
    // Whether a placed video shows the stream or a clip that is there plays its sound.
    bool ShowsOrPlays(const LegacyStream* stream) const;
    // Each connection's pass (PlayerIdleClient), then the unreached ones go: true while a
    // connection is open.
    bool Service() override;
    size_t ConnectionCount() const { return m_connections.size(); }
    size_t StreamCount() const;
    // Every connection closed without telling script (the player resets).
    void CloseAll();
    // The machine's network changed: each connection open to its server hears it.
    void NetworkChanged();
    // The connection of a NetConnection object, by the object's identity; null when it has none
    // or has ended.
    LegacyConnection* ConnectionOf(const void* object) const;

    // Something for the idle step happened: a notice queued, a message received or a picture
    // decoded. A caller notes the count, services the player, and waits for a later one; the wait
    // ends without one after limitMs (false), as pictures also fall due on the stream clock.
    uint64_t ActivityCount();
    bool WaitForActivityAfter(uint64_t seen, int32_t limitMs);
    void NoteActivity();

private:
    ActionPlayer* m_player;
    std::vector<std::unique_ptr<LegacyConnection>> m_connections;
    // A pass that script started inside another lets the outer one free connections.
    int32_t m_servicing = 0;
    // They let their streams go before the connections and streams go.
    std::vector<std::unique_ptr<LegacyVideo>> m_videos;
    std::mutex m_activityLock;
    std::condition_variable m_activity;
    uint64_t m_activityCount = 0;
};
