// Legacy NetConnection's natives, its connection record and the player's answers to its streams.
#include "core/sdoactions/NativeNetConnection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/player/PlayerSound.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LegacyTransferTarget.h"
#include "core/sdoactions/LegacyValueConversion.h"
#include "core/sdoactions/LoadCompletions.h"
#include "core/sdoactions/NativeNetStreamDownload.h"
#include "core/sdoactions/NativeRemoteSharedObject.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/ScriptThread.h"
#include "core/video/adapters/AsyncAVDecoder.h"
#include "core/video/adapters/SWAudioCommonAdapter.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int64_t kConnect = 0;
constexpr int64_t kClose = 1;
constexpr int64_t kCall = 2;
constexpr int64_t kGetIsConnected = 100;
constexpr int64_t kGetUri = 102;
constexpr int64_t kConstruct = 200;

uint32_t SteadyMilliseconds() {
    static const auto start = std::chrono::steady_clock::now();
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The native record of a kind-15 object: its connection, owned by the player's stream host.
class ConnectionData final : public ScriptNativeData {
public:
    ~ConnectionData() override { life->collected = true; }
    LegacyConnection* connection = nullptr;
    // What the object's connections, which may outlive it, learn of its end.
    std::shared_ptr<LegacyConnectionOwnerLife> life = std::make_shared<LegacyConnectionOwnerLife>();
};

// The statuses after which a server connection carries nothing more.
bool EndsConnection(const std::string& code) {
    return code == "NetConnection.Connect.Closed" || code == "NetConnection.Connect.Failed" ||
           code == "NetConnection.Connect.Rejected";
}

ScriptAtom Argument(const NativeCallInfo* call, int32_t index) {
    return index < call->argc ? call->args[index] : ScriptAtom::Undefined();
}

void NoteHostActivity(void* host) { static_cast<LegacyStreamHost*>(host)->NoteActivity(); }

}  // namespace

// ---- Streams.

LegacyStream::LegacyStream(LegacyConnection* connection, ScriptObject* owner, std::shared_ptr<ScriptObjectHolds> holds)
    : NetStream(connection->streamHost()), m_connection(connection), m_ownerObject(owner), m_owner(owner, holds),
      m_holds(std::move(holds)), m_link(std::make_shared<LegacyStreamLink>()) {
    m_link->stream = this;
    // A stream without its owner still works; the owner's security checks then find nothing.
    if (owner == nullptr) PlayerTrace("Assert failed: core/video/NetStream:%d\n", 3703);
    hasConnection = true;
    SetConnectionUri(connection->uri());
}

LegacyStream::~LegacyStream() {
    m_link->stream = nullptr;
    StopFeeder();
    TMutexLocker hold(&streamLock);
    while (attachedVideos.PopLast() != nullptr) {
    }
    if (m_audioClip != nullptr) m_audioClip->Release();
}

void LegacyStream::HoldOwner(bool hold) {
    if (!hold) {
        m_owner.Reset(nullptr, nullptr);
    } else if (m_owner.get() == nullptr && owner() != nullptr) {
        m_owner.Reset(m_ownerObject, m_holds);
    }
}

void LegacyStream::MoveTo(LegacyConnection* connection) {
    m_connection = connection;
    MoveToHost(connection->streamHost(), connection->uri());
}

void LegacyStream::Detach() {
    if (m_detached) return;
    m_detached = true;
    StopFeeder();
    DetachConnection();
}

void LegacyStream::AddOutput(StreamVideoOutput* output) {
    // Shown, it keeps its object though script lets go of it.
    HoldOwner(true);
    AttachDisplayObject(output);
}

void LegacyStream::RemoveOutput(StreamVideoOutput* output) { DetachDisplayObject(output); }

bool LegacyStream::HasOutput(StreamVideoOutput* output) {
    TMutexLocker hold(&streamLock);
    for (uint32_t i = 0; i < attachedVideos.Count(); ++i)
        if (attachedVideos.Get(i) == output) return true;
    return false;
}

// ---- Connections.

class LegacyConnection::Socket final : public TeleSocket {
public:
    explicit Socket(LegacyConnection* owner) : TeleSocket(owner), m_owner(owner) {}
    void OnConnectionStatus(const std::string& code, const std::string& level,
                            const std::string& description) override {
        Notice notice;
        notice.code = code;
        notice.level = level;
        notice.description = description;
        m_owner->Queue(std::move(notice));
        if (code == "NetConnection.Connect.Closed" || code == "NetConnection.Connect.Failed")
            LegacyRemoteSharedObjects::ConnectionGone(m_owner, m_owner->m_host->player());
        if (EndsConnection(code)) {
            // Nothing is left for the movie's end to close, as after script's close().
            m_owner->m_serverEnded = true;
            m_owner->ForgetTarget();
            m_owner->DetachStreams();
        }
    }
    void OnCallAnswer(uint64_t token, bool result, const StreamValues& values) override {
        Notice notice;
        notice.callToken = token;
        notice.callResult = result;
        notice.args = values;
        m_owner->Queue(std::move(notice));
    }
    void OnSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType) override {
        LegacyRemoteSharedObjects::ConnectionMessage(m_owner, m_owner->m_host->player(), body, messageType);
    }

private:
    LegacyConnection* m_owner;
};

LegacyConnection::LegacyConnection(LegacyStreamHost* host, ScriptObject* owner,
                                   std::shared_ptr<const LegacyConnectionOwnerLife> life, bool toNull)
    : m_host(host), m_owner(owner, host->player()->Interpreter().NativeHolds()), m_ownerObject(owner),
      m_ownerLife(std::move(life)), m_toNull(toNull), m_pictures(&NoteHostActivity, host),
      m_target(new LegacyTransferTarget(host->player(), this)) {
    if (!toNull) m_socket = std::make_unique<Socket>(this);
}

void LegacyConnection::SetOwnerMovie(ScriptPlayer* movie) {
    if (m_target != nullptr) m_target->SetOwnerMovie(movie);
}

TeleSocket* LegacyConnection::socket() const { return m_socket.get(); }

LegacyConnection::~LegacyConnection() {
    ForgetTarget();
    LegacyRemoteSharedObjects::ConnectionGone(this, m_host->player());
    // Nothing of the connection reaches a stream once it is off the connection.
    while (!m_streams.empty()) {
        std::unique_ptr<LegacyStream> stream = std::move(m_streams.back());
        m_streams.pop_back();
        stream->StopFeeder();
        if (m_socket) m_socket->RemoveStream(stream.get());
    }
    if (m_socket) m_socket->Close();
    m_socket.reset();
}

NetStreamHost* LegacyConnection::streamHost() {
    if (m_socket) return m_socket.get();
    return this;
}

bool LegacyConnection::Connect(const std::string& url) {
    if (!m_socket) {
        m_uri = "null";
        Notice notice;
        notice.code = "NetConnection.Connect.Success";
        notice.level = "status";
        Queue(std::move(notice));
        return true;
    }
    m_uri = url;
    return m_socket->Connect(url);
}

bool LegacyConnection::IsConnected() {
    if (m_closed) return false;
    return m_socket ? m_socket->IsConnected() : true;
}

void LegacyConnection::Close() {
    if (m_closed) return;
    m_closed = true;
    DetachStreams();
    if (m_socket) m_socket->Close();
    // The record stays for the object's streams, but nothing of it is left for the movie's end
    // to close; kept listed, each reconnect would leave one more target behind.
    ForgetTarget();
}

bool LegacyConnection::Unreached() {
    if (!ended() || !m_streams.empty() || !m_responders.empty()) return false;
    {
        std::lock_guard<std::mutex> hold(m_noticeLock);
        if (!m_notices.empty()) return false;
    }
    if (LegacyRemoteSharedObjects::UsesConnection(this, m_host->player())) return false;
    if (m_ownerLife->collected || LegacyConnectionOf(ScriptAtom::FromObjectPtr(m_ownerObject)) != this) return true;
    // Its object still names it but nothing more can come for the object: whether the object
    // stays is the collection's to decide, which its life then tells.
    m_owner.Reset(nullptr, nullptr);
    return false;
}

void LegacyConnection::DetachStreams() {
    for (const auto& stream : m_streams) {
        if (stream->detached()) continue;
        stream->Detach();
        if (m_socket) m_socket->RemoveStream(stream.get());
    }
}

void LegacyConnection::LetStreamsGo(const LegacyStreamHost& host) {
    std::vector<const LegacyStream*> waiting;
    {
        std::lock_guard<std::mutex> hold(m_noticeLock);
        for (const Notice& notice : m_notices)
            if (notice.stream != nullptr) waiting.push_back(notice.stream);
    }
    for (size_t i = 0; i < m_streams.size();) {
        LegacyStream* stream = m_streams[i].get();
        const bool noticeWaits = std::find(waiting.begin(), waiting.end(), stream) != waiting.end();
        if (stream->owner() == nullptr || (stream->detached() && !noticeWaits)) {
            FreeStream(i);
            continue;
        }
        stream->HoldOwner(noticeWaits || (!stream->detached() && host.ShowsOrPlays(stream)));
        ++i;
    }
}

void LegacyConnection::FreeStream(size_t index) {
    std::unique_ptr<LegacyStream> stream = std::move(m_streams[index]);
    m_streams.erase(m_streams.begin() + ptrdiff_t(index));
    // Closed as with its connection going (the server drops its message stream), then nothing
    // of the connection reaches it.
    stream->Detach();
    if (m_socket) m_socket->RemoveStream(stream.get());
    std::lock_guard<std::mutex> hold(m_noticeLock);
    std::erase_if(m_notices, [&](const Notice& notice) { return notice.stream == stream.get(); });
}

void LegacyConnection::ForgetTarget() {
    if (m_target == nullptr) return;
    m_target->Forget();
    m_target = nullptr;
}

bool LegacyConnection::Call(const std::string& name, ScriptObject* responder, const StreamValues& args) {
    uint64_t token = 0;
    if (responder != nullptr) {
        token = ++m_lastCallToken;
        m_responders[token] =
            std::make_unique<ScriptObjectHold>(responder, m_host->player()->Interpreter().NativeHolds());
    }
    if (!m_socket || m_closed) {
        // Nothing answers a call here; the responder hears so as it would from a server.
        if (token != 0) {
            Notice notice;
            notice.callToken = token;
            notice.args.push_back(TeleSocket::CallFailedInfo());
            Queue(std::move(notice));
        }
        return false;
    }
    m_socket->Call(name, args, token);
    return true;
}

LegacyStream* LegacyConnection::NewStream(ScriptObject* owner, bool onServer) {
    // A stream's errors go on to the connection's object (held again should the connection have
    // let go of it).
    if (m_owner.get() == nullptr && !m_ownerLife->collected)
        m_owner.Reset(m_ownerObject, m_host->player()->Interpreter().NativeHolds());
    m_streams.push_back(std::make_unique<LegacyStream>(this, owner, m_host->player()->Interpreter().NativeHolds()));
    LegacyStream* stream = m_streams.back().get();
    if (m_socket && onServer) m_socket->AddStream(stream);
    return stream;
}

bool LegacyConnection::AdoptStream(LegacyStream* stream) {
    LegacyConnection* from = stream->connection();
    if (from == nullptr || from == this) return false;
    auto it = std::find_if(from->m_streams.begin(), from->m_streams.end(),
                           [&](const auto& held) { return held.get() == stream; });
    if (it == from->m_streams.end()) return false;
    std::unique_ptr<LegacyStream> owned = std::move(*it);
    from->m_streams.erase(it);
    if (from->m_socket) from->m_socket->RemoveStream(stream);
    {
        std::lock_guard<std::mutex> hold(from->m_noticeLock);
        std::erase_if(from->m_notices, [&](const Notice& notice) { return notice.stream == stream; });
    }
    owned->MoveTo(this);
    m_streams.push_back(std::move(owned));
    if (m_socket) m_socket->AddStream(stream);
    stream->Rebind();
    return true;
}

void LegacyConnection::Queue(Notice notice) {
    {
        std::lock_guard<std::mutex> hold(m_noticeLock);
        if (m_silenced) return;
        m_notices.push_back(std::move(notice));
    }
    m_host->NoteActivity();
}

void LegacyConnection::PostNetworkChange() {
    Notice notice;
    notice.code = "NetConnection.Connect.NetworkChange";
    notice.level = "status";
    Queue(std::move(notice));
}

void LegacyConnection::PostCallProhibited() {
    Notice notice;
    notice.code = "NetConnection.Call.Prohibited";
    notice.level = "error";
    Queue(std::move(notice));
}

void LegacyConnection::CloseWithoutNotices() {
    std::deque<Notice> dropped;
    {
        std::lock_guard<std::mutex> hold(m_noticeLock);
        m_silenced = true;
        dropped.swap(m_notices);
    }
    m_responders.clear();
    Close();
}

bool LegacyConnection::Deliver() {
    if (m_socket) m_socket->Pump();
    // A stream made by script during the notices below is stepped from the next pass on; one
    // detached is stepped no more (its step would start its feeder again).
    {
        const zvm::TelemetrySpan span(Telemetry(), ".network.receive.media");
        for (size_t i = 0; i < m_streams.size(); ++i)
            if (!m_streams[i]->detached()) m_streams[i]->Update();
    }
    bool delivered = false;
    for (;;) {
        Notice notice;
        {
            std::lock_guard<std::mutex> hold(m_noticeLock);
            if (m_notices.empty()) break;
            notice = std::move(m_notices.front());
            m_notices.pop_front();
        }
        DeliverNotice(notice);
        delivered = true;
    }
    return delivered;
}

void LegacyConnection::DeliverNotice(const Notice& notice) {
    ActionPlayer* player = m_host->player();
    ActionInterpreter* in = &player->Interpreter();
    ScriptObject* target = notice.stream != nullptr ? notice.stream->owner() : m_owner.get();
    if (player->Quitting()) return;
    if (notice.callToken != 0) {
        auto waiting = m_responders.find(notice.callToken);
        if (waiting == m_responders.end()) return;
        // Held through its handler, let go after it.
        const std::unique_ptr<ScriptObjectHold> held = std::move(waiting->second);
        m_responders.erase(waiting);
        const ScriptAtom responder = ScriptAtom::FromObjectPtr(held->get());
        LegacyValueDecoder decoder(in);
        std::vector<ScriptAtom> args;
        args.reserve(notice.args.size());
        for (const StreamValue& value : notice.args) args.push_back(decoder.Value(value));
        in->RunCallback(in->GetMember(responder, notice.callResult ? "onResult" : "onStatus"), responder, args.data(),
                        static_cast<int32_t>(args.size()));
        return;
    }
    if (target == nullptr) return;
    const ScriptAtom self = ScriptAtom::FromObjectPtr(target);
    if (notice.seek) {
        ScriptAtom args[2] = {in->NewNumber(notice.seconds), ScriptAtom::Null()};
        in->RunCallback(in->GetMember(self, "seek"), self, args, 2);
        return;
    }
    if (notice.clientCall) {
        // The stream object is its own client in legacy movies.
        LegacyValueDecoder decoder(in);
        std::vector<ScriptAtom> args;
        args.reserve(notice.args.size());
        for (const StreamValue& value : notice.args) args.push_back(decoder.Value(value));
        in->RunCallback(in->GetMember(self, in->Intern(notice.name)), self, args.data(),
                        static_cast<int32_t>(args.size()));
        return;
    }
    ScriptAtom info;
    if (notice.info) {
        LegacyValueDecoder decoder(in);
        info = decoder.Value(notice.info);
    } else {
        ScriptObject* object = NewScriptOnlyObject(in);
        info = ScriptAtom::FromObjectPtr(object);
        in->SetMember(info, "code", in->NewString(notice.code));
        in->SetMember(info, "level", in->NewString(notice.level));
        if (!notice.description.empty()) in->SetMember(info, "description", in->NewString(notice.description));
        if (!notice.details.empty()) in->SetMember(info, "details", in->NewString(notice.details));
    }
    const ScriptAtom handler = in->GetMember(self, "onStatus");
    const bool isFunction = handler.IsObject() && handler.GetObject()->m_isFunction;
    // An error no handler of the stream's took goes on to its connection's.
    if (!isFunction && notice.stream != nullptr && m_owner.get() != nullptr &&
        strcasecmp(in->ToString(in->GetMember(info, "level")).c_str(), "error") == 0) {
        const ScriptAtom connection = ScriptAtom::FromObjectPtr(m_owner.get());
        in->RunCallback(in->GetMember(connection, "onStatus"), connection, &info, 1);
        return;
    }
    in->RunCallback(handler, self, &info, 1);
}

uint32_t LegacyConnection::StreamClock() { return SteadyMilliseconds(); }

std::string LegacyConnection::ResolvePlayUrl(NetStream*, const std::string& name) {
    const ScriptPlayer* root = m_host->player()->RootMovie();
    const std::string url = CorePlayer::MovieLoadURL(name, root != nullptr ? root->URL() : nullptr);
    return url.empty() ? name : url;
}

bool LegacyConnection::MayPlayUrl(NetStream*, const std::string& url) {
    CorePlayer* player = m_host->player();
    SecurityContext* requestor = player != nullptr ? m_host->player()->Interpreter().RunningContext() : nullptr;
    // Code whose context is not known yet (a standalone engine) is not checked.
    if (requestor == nullptr) return true;
    return player->CheckRequestURL(url.c_str(), requestor, CorePlayer::kCheckContentLoad) == CorePlayer::kURLAllowed;
}

std::unique_ptr<StreamDownload> LegacyConnection::OpenDownload(NetStream* stream, const std::string& url) {
    if (!stream->checkPolicyFile) return NativeNetStreamDownload::Start(url);
    auto gate = std::make_shared<NativeNetStreamDownload::Gate>();
    std::unique_ptr<StreamDownload> download = NativeNetStreamDownload::Start(url, gate);
    if (!download) return nullptr;
    // The file is asked for once the check has answered, whatever the answer.
    ActionInterpreter* in = &m_host->player()->Interpreter();
    CheckLegacyPermission(in, in->RunningContext(), url, {}, [gate](bool) { gate->Open(); });
    return download;
}

PlatformFileAccess* LegacyConnection::FileAccess() { return m_host->player()->GetPlatformFile(); }

int32_t LegacyConnection::MovieVersion() {
    ScriptPlayer* root = m_host->player()->RootMovie();
    return root != nullptr ? root->GetDwzVersion() : NetStreamHost::MovieVersion();
}

CoreSoundMix* LegacyConnection::SoundMix() {
    PlayerSound* sound = m_host->player()->GetPlayerSound();
    return sound != nullptr ? sound->SoundMix() : nullptr;
}

SoundMixPlayer* LegacyConnection::SoundPlayer() { return m_host->player()->GetPlayerSound(); }

zvm::PlayerTelemetry* LegacyConnection::Telemetry() { return m_host->player()->telemetry; }

bool LegacyConnection::IsPrivilegedContent() { return m_host->player()->IsPrivilegedContent(); }

void LegacyConnection::UpdateVideoPlaybackState(bool playing) { m_host->player()->UpdateVideoPlaybackState(playing); }

PlatformCriticalSection* LegacyConnection::AudioCallbackLock() {
    CoreSoundMix* mix = SoundMix();
    return mix != nullptr ? mix->SoundLock() : nullptr;
}

AVDecoder* LegacyConnection::CreateDecoder(NetStream* stream) {
    stream->streamDescription.client = &m_pictures;
    return new AsyncAVDecoder(m_host->player());
}

AVDecoder* LegacyConnection::CreateSoftwareAudioAdapter(NetStream*) {
    return new SWAudioCommonAdapter(m_host->player());
}

bool LegacyConnection::DeliverStatus(NetStream* stream, const char* code, const char* level, const char* description,
                                     const char* details, bool, bool* handlerFound) {
    Notice notice;
    notice.stream = static_cast<LegacyStream*>(stream);
    SetStatusNotice(&notice, code, level, description, details);
    Queue(std::move(notice));
    // Whether the object has a handler is known only when the notice is delivered.
    if (handlerFound != nullptr) *handlerFound = true;
    return false;
}

bool LegacyConnection::DeliverStatusInfo(NetStream* stream, const SolValue& info, bool* handlerFound) {
    Notice notice;
    notice.stream = static_cast<LegacyStream*>(stream);
    SetStatusInfoNotice(&notice, info);
    Queue(std::move(notice));
    if (handlerFound != nullptr) *handlerFound = true;
    return false;
}

bool LegacyConnection::InvokeClientHandler(NetStream* stream, const std::string& name, const StreamValues& args,
                                           StreamValue*) {
    Notice notice;
    notice.stream = static_cast<LegacyStream*>(stream);
    SetClientCallNotice(&notice, name, args);
    Queue(std::move(notice));
    return true;
}

void LegacyConnection::CallLegacySeek(NetStream* stream, double seconds) {
    Notice notice;
    notice.stream = static_cast<LegacyStream*>(stream);
    notice.seek = true;
    notice.seconds = seconds;
    Queue(std::move(notice));
}

// ---- The player's host.

LegacyStreamHost* LegacyStreamHost::For(ActionPlayer* player) {
    if (player->Streams() == nullptr) player->Streams() = std::make_shared<LegacyStreamHost>(player);
    return player->Streams().get();
}

LegacyStreamHost::LegacyStreamHost(ActionPlayer* player) : m_player(player) { player->AddIdleClient(this); }

LegacyStreamHost::~LegacyStreamHost() {
    m_player->RemoveIdleClient(this);
    m_videos.clear();
    m_connections.clear();
}

LegacyConnection* LegacyStreamHost::NewConnection(ScriptObject* owner,
                                                  std::shared_ptr<const LegacyConnectionOwnerLife> life, bool toNull) {
    m_connections.push_back(std::make_unique<LegacyConnection>(this, owner, std::move(life), toNull));
    return m_connections.back().get();
}

LegacyConnection* LegacyStreamHost::ConnectionOf(const void* object) const {
    if (object == nullptr) return nullptr;
    for (const auto& connection : m_connections)
        if (!connection->ended() && connection->owner() == object) return connection.get();
    return nullptr;
}

void LegacyStreamHost::NetworkChanged() {
    for (const auto& connection : m_connections) {
        // A connection to null, or one not (or no longer) open to its server, has no message
        // stream to tell.
        if (connection->ended() || connection->socket() == nullptr || !connection->IsConnected()) continue;
        connection->PostNetworkChange();
    }
}

void LegacyStreamHost::CloseAll() {
    for (const auto& connection : m_connections) connection->CloseWithoutNotices();
}

bool LegacyStreamHost::Service() {
    bool open = false;
    ++m_servicing;
    // A connection made by a handler during a pass is serviced from the next one.
    const size_t count = m_connections.size();
    zvm::OpenTelemetrySpan network;
    if (count > 0) network.Begin(m_player->telemetry);
    for (size_t i = 0; i < count; ++i) {
        LegacyConnection* connection = m_connections[i].get();
        connection->Deliver();
        if (!connection->closed()) open = true;
    }
    network.End(".network");
    --m_servicing;
    // Only the outermost pass: a handler of an inner one runs inside a connection's delivery.
    if (m_servicing == 0) {
        for (const auto& connection : m_connections) connection->LetStreamsGo(*this);
        std::erase_if(m_connections,
                      [](const std::unique_ptr<LegacyConnection>& connection) { return connection->Unreached(); });
    }
    return open;
}

size_t LegacyStreamHost::StreamCount() const {
    size_t count = 0;
    for (const auto& connection : m_connections) count += connection->StreamCount();
    return count;
}

uint64_t LegacyStreamHost::ActivityCount() {
    std::lock_guard<std::mutex> hold(m_activityLock);
    return m_activityCount;
}

bool LegacyStreamHost::WaitForActivityAfter(uint64_t seen, int32_t limitMs) {
    std::unique_lock<std::mutex> hold(m_activityLock);
    return m_activity.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return m_activityCount > seen; });
}

void LegacyStreamHost::NoteActivity() {
    {
        std::lock_guard<std::mutex> hold(m_activityLock);
        ++m_activityCount;
    }
    m_activity.notify_all();
}

// ---- Natives.

void NetConnectionDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (player == nullptr || call->construct) return;
    if (call->methodId == kConstruct) {
        const ScriptAtom target = Argument(call, 0);
        ScriptObject* object = target.IsObject() ? target.GetObject() : nullptr;
        if (object == nullptr || !IsPlainObject(object)) return;
        object->m_type = kObjectNetConnection;
        object->SetNativeData(new ConnectionData);
        return;
    }
    ScriptObject* self = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
    if (self == nullptr || self->m_type != kObjectNetConnection) return;
    auto* data = dynamic_cast<ConnectionData*>(self->NativeData());
    if (data == nullptr) return;
    switch (call->methodId) {
    case kConnect: {
        if (data->connection != nullptr) data->connection->Close();
        data->connection = nullptr;
        const ScriptAtom target = Argument(call, 0);
        // A server over RTMP, or null for local playback; nothing else has a transport here.
        const bool toNull = target.IsNull() || target.IsUndefined();
        const std::string url = toNull ? std::string() : in->ToString(target);
        if (!toNull && url.compare(0, 7, "rtmp://") != 0) {
            call->result = ScriptAtom::FromBoolean(false);
            return;
        }
        LegacyConnection* connection = LegacyStreamHost::For(player)->NewConnection(self, data->life, toNull);
        ScriptThread* caller = in->CallingTimeline();
        connection->SetOwnerMovie(caller != nullptr ? caller->GetScriptPlayer() : nullptr);
        data->connection = connection;
        call->result = ScriptAtom::FromBoolean(connection->Connect(url));
        return;
    }
    case kClose:
        if (data->connection != nullptr) data->connection->Close();
        return;
    case kCall: {
        const std::string name = in->ToString(Argument(call, 0));
        const ScriptAtom responder = Argument(call, 1);
        if (data->connection == nullptr || name.empty()) {
            call->result = ScriptAtom::FromBoolean(false);
            return;
        }
        LegacyValueEncoder encoder(in);
        StreamValues args;
        for (int32_t i = 2; i < call->argc; ++i) args.push_back(LegacyWireValue(encoder, call->args[i]));
        call->result = ScriptAtom::FromBoolean(
            data->connection->Call(name, responder.IsObject() ? responder.GetObject() : nullptr, args));
        return;
    }
    case kGetIsConnected:
        call->result = ScriptAtom::FromBoolean(data->connection != nullptr && data->connection->IsConnected());
        return;
    case kGetUri:
        if (data->connection != nullptr && !data->connection->uri().empty())
            call->result = in->NewString(data->connection->uri());
        return;
    default: return;
    }
}

LegacyConnection* LegacyConnectionOf(ScriptAtom value) {
    ScriptObject* object = value.IsObject() ? value.GetObject() : nullptr;
    if (object == nullptr || object->m_type != kObjectNetConnection) return nullptr;
    auto* data = dynamic_cast<ConnectionData*>(object->NativeData());
    return data != nullptr ? data->connection : nullptr;
}

bool LegacyConnection::CheckPeerAssist(NetStream* stream, bool* rejected) {
    LegacySharedObjectHost* shared = LegacySharedObjectHost::For(m_host->player());
    if (shared == nullptr) return false;
    const SecurityContext* context = SoundSecurityContext(stream, false);
    PrivacyRequester requester;
    requester.isSystem = context != nullptr && context->IsSystemDomain();
    requester.canScriptRoot = MayAccessRootMovie(stream);
    return shared->privacy()->CheckPeerAccess(requester, true, rejected);
}
