// The add-in's connection to a media server, carried by the RTMP library: the streams that live
// on it get their audio, video and data messages, the server's commands and their status events
// from it, and send their commands and published media through it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <thread>

#include "core/rtmfp_interface/RtmfpConnection.h"
#include "core/video/NetStreamHost.h"
#include "zmpconnector/inetconnection.h"
#include "zmpconnector/inetstream.h"

class TeleSocket : public NetStreamHost {
public:
    // `player` answers what a stream asks of the player (its clock, mixer, decoders, status
    // delivery to script); the connection answers the rest itself.
    explicit TeleSocket(NetStreamHost* player);
    ~TeleSocket() override;
    TeleSocket(const TeleSocket&) = delete;
    TeleSocket& operator=(const TeleSocket&) = delete;

    // Starts connecting to an "rtmp://host:port/app" URL, or over RTMFP to an
    // "rtmfp://host[:port]/app" URL or, without a server, "rtmfp:"; false when no transport
    // connected. The outcome arrives as a connection status in a later Pump.
    bool Connect(const std::string& url);
    // The administrator's TURN relay server (RTMFPTURNProxy) for RTMFP connections; set before Connect.
    // The port is TURN's unless a test gives another.
    void SetRtmfpTurnProxy(const std::string& host, uint16_t port = 3478) {
        m_rtmfpTurnProxy = host;
        m_rtmfpTurnPort = port;
    }
    // Whether an URL is one of RTMFP's ("rtmfp:" in any case).
    static bool IsRtmfpUrl(const std::string& url);
    // The own and the server's peer IDs of an RTMFP connection (64 hexadecimal digits); empty
    // while not connected, and always over RTMP.
    std::string NearId();
    std::string FarId();
    // The RTMFP connection, while there is one.
    RtmfpConnection* Rtmfp() { return m_rtmfp.get(); }
    // Whether streams on a groupspec can reach their group: the peer-to-peer transport is up.
    bool GroupStreamsConnected() const;
    // The object encoding the connect command asks for (0, or 3 for AMF3); set before Connect.
    void SetObjectEncoding(uint32_t encoding) { m_askedObjectEncoding.store(encoding); }
    // 3 when it was asked for and the server's connect answer agreed, else 0: what the
    // connection's shared-object messages are written in.
    uint32_t AgreedObjectEncoding() const { return m_agreedObjectEncoding.load(); }
    void Close();
    bool IsConnected();

    // Puts a stream on the connection: the server is asked for its message stream, and what the
    // stream sends before the answer waits for it. The stream's host must be this connection.
    void AddStream(NetStream* stream);
    // Takes a stream off the connection and deletes its message stream on the server; nothing of
    // the connection reaches the stream after this returns.
    void RemoveStream(NetStream* stream);
    // Whether the server has given the stream its message stream id.
    bool StreamReady(NetStream* stream);

    // One pass of the connection's message pump, on the player's thread: status events and
    // commands received since the last pass go to their streams, the connection's own status to
    // OnConnectionStatus, and each stream delivers its due data messages.
    void Pump();
    // Waits until something arrived for Pump or `timeoutMs` passed; true when something did.
    bool WaitForMessages(int32_t timeoutMs);

    // The player's side of the connection's status events ("NetConnection.Connect.Success", ...),
    // called by Pump.
    virtual void OnConnectionStatus(const std::string& /*code*/, const std::string& /*level*/,
                                    const std::string& /*description*/) {}

    // Calls a server method with its arguments, sent as AMF0 (an empty value as null). With a
    // token other than 0 the call gets a transaction and its answer reaches OnCallAnswer in a
    // later Pump; with 0 the server is asked for no answer.
    void Call(const std::string& name, const StreamValues& arguments, uint64_t token);
    // What a responder hears of a call that could not be sent (no connection, or a closed one).
    static StreamValue CallFailedInfo();
    // The server's "_result" (result true) or "_error" to the call of `token`: the values after
    // the answer's command object. A call the connection could not send is answered as an error.
    virtual void OnCallAnswer(uint64_t /*token*/, bool /*result*/, const StreamValues& /*values*/) {}
    // Shared-object messages (type 19, or 16 with its leading byte), bodies as they travel: the
    // server's reach OnSharedObjectMessage in a later Pump. False when nothing was sent.
    bool SendSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType);
    virtual void OnSharedObjectMessage(const std::vector<uint8_t>& /*body*/, uint8_t /*messageType*/) {}

    // What the connection answers for its streams.
    uint32_t StreamClock() override;
    NetStream* FindStream(uint32_t streamId) override;
    void WakeSender() override;
    bool ConnectedToNull() override { return false; }
    int32_t ObjectEncoding(NetStream*) override { return 0; }
    bool ConnectionReady() override;
    void PostMessage(NetStream* stream, int32_t channel, TCMessage* message, bool useSendQueue) override;
    void DropPendingMessages(NetStream* stream, int32_t channel) override;
    void PostConnectionCommand(TCMessage* message) override;
    // A stream's Set Buffer Length event (10 bytes: event 3, stream id, milliseconds).
    void QueueControlBytes(NetStream* stream, const uint8_t* bytes, uint32_t length) override;

    // What the player answers.
    int32_t MovieVersion() override { return m_player->MovieVersion(); }
    void WakeCoreLoop() override;
    void ResumeSoundOutput() override { m_player->ResumeSoundOutput(); }
    CoreSoundMix* SoundMix() override { return m_player->SoundMix(); }
    SoundMixPlayer* SoundPlayer() override { return m_player->SoundPlayer(); }
    zvm::PlayerTelemetry* Telemetry() override { return m_player->Telemetry(); }
    SecurityContext* SoundSecurityContext(NetStream* stream, bool sampleAccess) override {
        return m_player->SoundSecurityContext(stream, sampleAccess);
    }
    SoundTimeline* SoundTimelineOf(NetStream* stream) override { return m_player->SoundTimelineOf(stream); }
    bool CheckPeerAssist(NetStream* stream, bool* rejected) override {
        return m_player->CheckPeerAssist(stream, rejected);
    }
    bool GroupPublish(NetStream* stream, const std::string& name) override;
    void GroupUnpublish(NetStream* stream) override;
    bool GroupPlay(NetStream* stream, const std::string* name) override;
    double GroupMulticastSetting(NetStream* stream, int32_t index) override;
    void SetGroupMulticastSetting(NetStream* stream, int32_t index, double value) override;
    bool GroupMulticastInfo(NetStream* stream, double* values) override;
    PlatformCriticalSection* AudioCallbackLock() override { return m_player->AudioCallbackLock(); }
    void WakeRecorder(NetStream* stream) override { m_player->WakeRecorder(stream); }
    AVDecoder* CreateDecoder(NetStream* stream) override { return m_player->CreateDecoder(stream); }
    AVDecoder* CreateSoftwareAudioAdapter(NetStream* stream) override {
        return m_player->CreateSoftwareAudioAdapter(stream);
    }
    std::unique_ptr<StreamJitterAudio> CreateJitterAudio(NetStream* stream) override {
        return m_player->CreateJitterAudio(stream);
    }
    int32_t VolumeScale() override { return m_player->VolumeScale(); }
    // Over RTMFP: the streams on the connection, the peer streams that play nothing yet, and
    // whether a peer stream's flows take its video.
    std::vector<NetStream*> ConnectionStreams() override;
    PtrArray<NetStream>* UnconnectedPeerStreams() override { return m_rtmfp ? &m_unconnectedPeerStreams : nullptr; }
    bool AskPeerConnect(NetStream* publisher, NetStream* subscriber) override {
        return m_player->AskPeerConnect(publisher, subscriber);
    }
    int32_t PeerVideoFlowReady(NetStream* stream) override;
    bool LinkCanTakeData(NetStream* stream) override;
    std::string DerivedPeerId(NetStream* stream) override;
    bool PeerFlowSmoothedRtt(NetStream* stream, uint32_t* srtt) override;
    bool PeerFlowDeliveryRatio(NetStream* stream, int32_t channel, double* ratio) override;
    // A peer's flows wait at most this many sessions; more are refused.
    static constexpr int32_t kMaxPeerConnections = 8;
    bool DeliverStatus(NetStream* stream, const char* code, const char* level, const char* description,
                       const char* details, bool wantResult, bool* handlerFound) override {
        return m_player->DeliverStatus(stream, code, level, description, details, wantResult, handlerFound);
    }
    bool DispatchConnectionStatus(NetStream* stream, const char* code, const char* level, const char* description,
                                  const char* details) override {
        return m_player->DispatchConnectionStatus(stream, code, level, description, details);
    }
    bool InvokeClientHandler(NetStream* stream, const std::string& name, const StreamValues& args,
                             StreamValue* result) override {
        return m_player->InvokeClientHandler(stream, name, args, result);
    }
    void DispatchMediaTypeData(NetStream* stream, const std::string& handler, const StreamValues& args,
                               double seconds) override {
        m_player->DispatchMediaTypeData(stream, handler, args, seconds);
    }
    bool HasScriptVmObject(NetStream* stream) override { return m_player->HasScriptVmObject(stream); }
    void ReportRenderState(NetStream* stream, StreamVideoOutput* video, bool accelerated,
                           const char* codecInfo) override {
        m_player->ReportRenderState(stream, video, accelerated, codecInfo);
    }
    bool IsPrivilegedContent() override { return m_player->IsPrivilegedContent(); }
    void SetSoundSampleAccess(NetStream* stream, int32_t mode) override {
        m_player->SetSoundSampleAccess(stream, mode);
    }
    bool HasSecurityContext(NetStream* stream) override { return m_player->HasSecurityContext(stream); }
    bool DeliverStatusInfo(NetStream* stream, const SolValue& info, bool* handlerFound) override {
        return m_player->DeliverStatusInfo(stream, info, handlerFound);
    }
    void ReportMetric(const char* metric, const std::string& value) override { m_player->ReportMetric(metric, value); }
    bool StatisticsEnabled() override { return m_player->StatisticsEnabled(); }
    void WriteCategoryLog(int32_t category, const std::string& line) override {
        m_player->WriteCategoryLog(category, line);
    }
    bool MayAccessRootMovie(NetStream* stream) override { return m_player->MayAccessRootMovie(stream); }
    bool FileReferenceUrl(NetStream* stream, const StreamValue& value, std::string* url) override {
        return m_player->FileReferenceUrl(stream, value, url);
    }
    PlatformFileAccess* FileAccess() override { return m_player->FileAccess(); }
    void ResumeSoundForPlayer() override { m_player->ResumeSoundForPlayer(); }
    void CallLegacySeek(NetStream* stream, double seconds) override { m_player->CallLegacySeek(stream, seconds); }
    // A stream's own call with a responder: the player keeps the responder under the id; the
    // answer comes back to the stream as its "_result" or "_error" of that id.
    double RegisterPendingCall(NetStream* stream, const StreamValue& responder) override {
        return m_player->RegisterPendingCall(stream, responder);
    }
    ReplyOutcome DeliverCallReply(NetStream* stream, double transactionId, bool isResult,
                                  const StreamValue& argument) override {
        return m_player->DeliverCallReply(stream, transactionId, isResult, argument);
    }

private:
    struct Binding;
    class StreamSink;
    // Something for the player's thread: a command for a stream, or the connection's status.
    struct Inbound {
        std::shared_ptr<Binding> binding;  // none for the connection's own status
        TCMessage* command = nullptr;
        bool received = false;     // `command` is a received message for the stream's queues
        bool created = false;      // the server gave the stream its id
        int32_t userControl = -1;  // a user control event of the stream
        uint32_t streamId = 0;
        std::string code, level, description;
        uint64_t callToken = 0;        // the answer to a call, for OnCallAnswer
        uint64_t streamCallToken = 0;  // `command` answers this stream call
        bool callResult = false;
        StreamValues callValues;
        uint8_t sharedObjectType = 0;  // a shared-object message, its body in `sharedObject`
        std::vector<uint8_t> sharedObject;
        bool peerInfo = false;   // the RTMFP server is to hear this client's addresses
        bool peerFlows = false;  // flows peers opened wait to become streams
        bool ended = false;      // the stream's flows all closed
        // For a script group: its status (`code`, `level`) or, with `groupEvent`, its event;
        // the target is cleared when the group closes first.
        bool group = false;
        RtmfpGroupTarget* groupTarget = nullptr;
        std::shared_ptr<RtmfpEvent> groupEvent;
    };

    class ConnectionSink;
    class CallObserver;
    class StreamCallObserver;

    // The server's user control events about a stream.
    static constexpr int32_t kStreamBegin = 0;
    static constexpr int32_t kStreamEnd = 1;
    static constexpr int32_t kStreamDry = 2;
    static constexpr int32_t kStreamIsRecorded = 4;
    static constexpr int32_t kStreamIsLive = 5;
    static constexpr int32_t kBufferEmpty = 31;
    static constexpr int32_t kBufferReady = 32;
    static constexpr uint32_t kSetBufferLengthEvent = 3;
    static constexpr uint32_t kSetBufferLengthSize = 10;
    // The buffer time a recorded stream played without one gets.
    static constexpr uint32_t kRecordedBufferTimeMs = 100;
    void UserControl(NetStream* stream, int32_t event);

    std::shared_ptr<Binding> Find(NetStream* stream);
    void Post(Inbound item);
    // Hands a received message to its stream's queues (on the library's callback thread).
    void Intake(Binding& binding, TCMessage* message);
    // Sends one of a stream's messages over its message stream.
    void Send(Binding& binding, TCMessage* message);
    void DrainSendQueue(Binding& binding);
    // Sends a stream's command; one whose transaction id is a player's call id asks for an answer.
    void SendCommand(Binding& binding, const std::shared_ptr<zmp::INetStream>& netStream, TCMessage* message);
    // The connection went: every stream call still waiting is answered "NetConnection.Call.Failed".
    void FailStreamCalls();
    // The stream went: its waiting calls are dropped (nobody is left to hear them).
    void ForgetStreamCalls(const Binding* binding);

    // What the RTMFP connection reports from its network thread.
    class RtmfpEvents;
    bool ConnectRtmfp(const std::string& url);
    // Tells the RTMFP server the addresses peers may reach this client at ("setPeerInfo").
    void SendRtmfpPeerInfo();
    // A command on the RTMFP server's control flow: name, transaction, null, then the values;
    // written in AMF3's command form when that encoding was agreed.
    void SendRtmfpCommand(const std::string& name, double transaction, const StreamValues& values);
    // The server's answer to a call of this connection (network thread).
    void AnswerRtmfpCall(double transaction, bool result, StreamValues values);
    void CloseRtmfp();
    // Streams over RTMFP: each message on its class's flow (in order, on the connection's loop),
    // and what arrives on a stream's flows back to the stream.
    void SendRtmfp(const std::shared_ptr<Binding>& binding, TCMessage* message);
    void ReceiveRtmfp(TeleStreamFlows* flows, const flowmessage::Message& message);
    // The stream's flows all closed: a peer stream the socket made goes in the next Pump.
    void EndRtmfpStream(TeleStreamFlows* flows);
    // Queued events for a closed script group lose their target (network thread).
    void DropRtmfpGroupEvents(void* target);
    // The flows peers opened: each becomes a peer stream of its own, or is refused past the limit.
    void AcceptPeerFlows();
    std::shared_ptr<Binding> AddRtmfpStream(NetStream* stream, bool owned);

    NetStreamHost* m_player;
    // The RTMFP road: the connection and the thread that connects it and runs its loop.
    std::unique_ptr<RtmfpEvents> m_rtmfpEvents;
    std::unique_ptr<RtmfpConnection> m_rtmfp;
    std::thread m_rtmfpThread;
    std::string m_rtmfpTurnProxy;
    uint16_t m_rtmfpTurnPort = 3478;
    // The peer streams that play nothing (player thread) and the next local stream ID.
    PtrArray<NetStream> m_unconnectedPeerStreams;
    // Calls waiting for the RTMFP server's answer: transaction -> token (under m_inboxLock). The
    // connect command is transaction 1.
    std::map<double, uint64_t> m_rtmfpCalls;
    double m_nextRtmfpTransaction = 2;
    uint32_t m_nextRtmfpStreamId = 1;
    // Outlives the library's connection, as the library asks.
    std::unique_ptr<ConnectionSink> m_sink;
    std::shared_ptr<zmp::INetConnection> m_connection;
    // The agreed one is written by the library's callback thread at the connect answer.
    std::atomic<uint32_t> m_askedObjectEncoding{0};
    std::atomic<uint32_t> m_agreedObjectEncoding{0};
    // Guards m_streams (lock order: m_streamsLock, then a binding's lock, then the stream's
    // queue locks). m_inboxLock is a leaf.
    std::mutex m_streamsLock;
    std::vector<std::shared_ptr<Binding>> m_streams;
    std::mutex m_inboxLock;
    std::condition_variable m_inboxChanged;
    std::deque<Inbound> m_inbox;
    // The items Pump took and is working through (innermost last), under m_inboxLock.
    std::vector<std::deque<Inbound>*> m_pumping;
    // The observers of calls waiting for their answers (the library holds them weakly); under
    // m_inboxLock.
    std::map<uint64_t, std::shared_ptr<CallObserver>> m_calls;
    // The same for the streams' own calls, by the player's call id; under m_inboxLock.
    std::map<uint64_t, std::shared_ptr<StreamCallObserver>> m_streamCalls;
};
