// The script's connections and streams on the player's side, and NetConnection's connect natives.
#include "zvmglue/medianet/ScriptConnection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/capture/Speaker.h"
#include "core/player/PlayerSound.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/sdoactions/LoadCompletions.h"
#include "core/sdoactions/NativeNetStreamDownload.h"
#include "core/sndmix/CoreSoundMix.h"
#include "core/splay/ScriptPlayer.h"
#include "core/video/adapters/AsyncAVDecoder.h"
#include "core/video/adapters/SWAudioCommonAdapter.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/NetConnectionGlue.h"
#include "zvmglue/medianet/NetGroupGlue.h"
#include "zvmglue/medianet/NetStreamGlue.h"
#include "zvmglue/medianet/RemoteSharedObjectGlue.h"
#include "zvmglue/medianet/ResponderGlue.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglue/medianet/ShownVideo.h"
#include "zvmglue/medianet/StageVideoGlue.h"
#include "zvmglueNatives.h"

namespace {

// Script thread only.
std::vector<ScriptConnection*>& Connections() {
    static std::vector<ScriptConnection*> value;
    return value;
}

std::atomic<StreamPresentationObserver> g_presentationObserver{nullptr};

uint32_t SteadyMilliseconds() {
    static const auto start = std::chrono::steady_clock::now();
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// connect's error for an address no transport of this platform serves.
constexpr int32_t kUnsupportedAddressError = 2004;
constexpr const char kNetworkSpan[] = ".network";
// The kinds of stream notices the stream class's handler reads: a status, a client call, media
// data, the video's render state, the answer to one of the stream's own calls, a shown frame.
constexpr int32_t kNoticeStatus = 0;
constexpr int32_t kNoticeClientCall = 1;
constexpr int32_t kNoticeMediaTypeData = 2;
constexpr int32_t kNoticeRenderState = 3;
constexpr int32_t kStreamCallAnswer = 4;
constexpr int32_t kNoticeRender = 5;
// A StageVideo names the full-range colour spaces from this code on.
constexpr int32_t kFullRangeColorCodes = 16;

}  // namespace

// ---- Activity.

namespace {
std::mutex g_activityLock;
std::condition_variable& Activity() {
    static std::condition_variable value;
    return value;
}
uint64_t g_activityCount = 0;

void NoteStreamActivity() {
    {
        std::lock_guard<std::mutex> hold(g_activityLock);
        ++g_activityCount;
    }
    Activity().notify_all();
}
}  // namespace

uint64_t StreamActivityCount() {
    std::lock_guard<std::mutex> hold(g_activityLock);
    return g_activityCount;
}

void NoteStreamPicture(void*) { NoteStreamActivity(); }

bool WaitForStreamActivityAfter(uint64_t seen, int32_t limitMs) {
    std::unique_lock<std::mutex> hold(g_activityLock);
    return Activity().wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return g_activityCount > seen; });
}

// ---- Video sinks.

StreamVideoSink::~StreamVideoSink() { AttachTo(nullptr); }

void StreamVideoSink::AttachTo(ScriptStream* stream) {
    if (m_stream == stream) return;
    if (m_stream != nullptr) m_stream->RemoveSink(this);
    if (stream != nullptr) stream->AddSink(this);
}

// ---- Streams.

ScriptStream::ScriptStream(ScriptConnection* connection, NetStreamObject* owner)
    : NetStream(connection->streamHost()), m_connection(connection), m_owner(owner) {
    // A stream without its owner still works; the owner's security checks then find nothing.
    if (owner == nullptr) PlayerTrace("Assert failed: core/video/NetStream:%d\n", 3703);
    hasConnection = true;
    SetConnectionUri(connection->uri());
}

ScriptStream::~ScriptStream() {
    StopFeeder();
    TMutexLocker hold(&streamLock);
    std::lock_guard<std::mutex> videos(videoListLock);
    while (StreamVideoOutput* output = attachedVideos.PopLast())
        static_cast<StreamVideoSink*>(output)->m_stream = nullptr;
}

void ScriptStream::Detach() { m_owner = nullptr; }

void ScriptStream::MoveTo(ScriptConnection* connection) {
    m_connection = connection;
    MoveToHost(connection->streamHost(), connection->uri());
}

void ScriptStream::AddSink(StreamVideoSink* sink) {
    sink->m_stream = this;
    AttachDisplayObject(sink);
}

void ScriptStream::RemoveSink(StreamVideoSink* sink) {
    DetachDisplayObject(sink);
    sink->m_stream = nullptr;
}

// ---- Connections.

class ScriptConnection::Socket final : public TeleSocket {
public:
    Socket(ScriptConnection* owner) : TeleSocket(owner), m_owner(owner) {}
    void OnConnectionStatus(const std::string& code, const std::string& level,
                            const std::string& description) override {
        Notice notice;
        notice.code = code;
        notice.level = level;
        notice.description = description;
        m_owner->Queue(std::move(notice));
        if (code == "NetConnection.Connect.Closed" || code == "NetConnection.Connect.Failed")
            ScriptConnectionGone(m_owner);
    }
    void OnSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType) override {
        ScriptConnectionSharedObjectMessage(m_owner, body, messageType);
    }
    void OnCallAnswer(uint64_t token, bool result, const StreamValues& values) override {
        Notice notice;
        notice.callToken = token;
        notice.callResult = result;
        notice.info = values.empty() ? nullptr : values.front();
        m_owner->Queue(std::move(notice));
    }

private:
    ScriptConnection* m_owner;
};

ScriptConnection::ScriptConnection(PlayerZvmCore* host, NetConnectionObject* owner, bool toNull)
    : m_host(host), m_owner(owner), m_toNull(toNull) {
    if (!toNull) m_socket = std::make_unique<Socket>(this);
}

TeleSocket* ScriptConnection::socket() { return m_socket.get(); }

NetStreamHost* ScriptConnection::streamHost() {
    if (m_socket) return m_socket.get();
    return this;
}

ScriptConnection::~ScriptConnection() {
    ScriptConnectionGone(this);
    for (const auto& group : m_groups) group->ConnectionGone();
    m_groups.clear();
    while (!m_streams.empty()) FreeStream(m_streams.back().get());
    if (m_socket) m_socket->Close();
    m_socket.reset();
}

bool ScriptConnection::Connect(const std::string& url) {
    if (!m_socket) {
        m_uri = "null";
        Notice notice;
        notice.code = "NetConnection.Connect.Success";
        notice.level = "status";
        Queue(std::move(notice));
        return true;
    }
    m_uri = url;
    if (m_owner != nullptr) m_socket->SetObjectEncoding(m_owner->objectEncoding());
    const CorePlayer* player = m_host->player();
    const CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    if (globals != nullptr) m_socket->SetRtmfpTurnProxy(globals->settings().rtmfpTurnProxy);
    return m_socket->Connect(url);
}

bool ScriptConnection::IsConnected() {
    if (m_closed) return false;
    return m_socket ? m_socket->IsConnected() : true;
}

void ScriptConnection::Close() {
    m_closed = true;
    if (m_socket) m_socket->Close();
}

uint64_t ScriptConnection::Call(const std::string& name, const StreamValues& args, bool wantAnswer) {
    const uint64_t token = wantAnswer ? ++m_lastCallToken : 0;
    if (!m_socket || m_closed) {
        if (token != 0) {
            Notice notice;
            notice.callToken = token;
            notice.info = TeleSocket::CallFailedInfo();
            Queue(std::move(notice));
        }
        return token;
    }
    m_socket->Call(name, args, token);
    return token;
}

double ScriptConnection::RegisterPendingCall(NetStream* stream, const StreamValue&) {
    std::lock_guard<std::mutex> hold(m_callLock);
    const uint64_t token = ++m_lastCallToken;
    m_streamCalls[token] = static_cast<ScriptStream*>(stream);
    m_lastStreamCall = token;
    return double(token);
}

uint64_t ScriptConnection::TakeStreamCallToken() {
    std::lock_guard<std::mutex> hold(m_callLock);
    return std::exchange(m_lastStreamCall, 0);
}

NetStreamHost::ReplyOutcome ScriptConnection::DeliverCallReply(NetStream* stream, double transactionId, bool isResult,
                                                               const StreamValue& argument) {
    if (!(transactionId >= 1 && transactionId <= double(UINT64_MAX / 2))) return ReplyOutcome::kNoPendingCall;
    const uint64_t token = uint64_t(transactionId);
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        const auto it = m_streamCalls.find(token);
        if (it == m_streamCalls.end() || it->second != stream) return ReplyOutcome::kNoPendingCall;
        m_streamCalls.erase(it);
    }
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    notice.callToken = token;
    notice.callResult = isResult;
    notice.info = argument;
    Queue(std::move(notice));
    // The Responder answers both kinds (one without a status function stays quiet).
    return ReplyOutcome::kHandled;
}

void ScriptConnection::Detach() {
    ScriptConnectionGone(this);
    m_owner = nullptr;
    for (const auto& stream : m_streams) {
        if (NetStreamObject* owner = stream->owner()) owner->setStream(nullptr);
        stream->Detach();
    }
    for (const auto& group : m_groups) group->ConnectionGone();
}

LegacyNetGroup* ScriptConnection::NewGroup(NetGroupObject* owner) {
    m_groups.push_back(std::make_unique<LegacyNetGroup>(this, owner));
    return m_groups.back().get();
}

void ScriptConnection::PostGroupClosed(LegacyNetGroup* group) {
    Notice notice;
    notice.code = "NetGroup.Connect.Closed";
    notice.level = "status";
    notice.closedGroup = group;
    Queue(std::move(notice));
}

void ScriptConnection::PostGroupStatus(const std::string& code, const std::string& level) {
    Notice notice;
    notice.code = code;
    notice.level = level;
    Queue(std::move(notice));
}

void ScriptConnection::PostNetworkChange() {
    Notice notice;
    notice.code = "NetConnection.Connect.NetworkChange";
    notice.level = "status";
    Queue(std::move(notice));
}

ScriptStream* ScriptConnection::NewStream(NetStreamObject* owner, bool onServer) {
    m_streams.push_back(std::make_unique<ScriptStream>(this, owner));
    ScriptStream* stream = m_streams.back().get();
    if (m_socket && onServer) m_socket->AddStream(stream);
    return stream;
}

void ScriptConnection::AddPeerStream(ScriptStream* stream) {
    if (m_socket && m_socket->Rtmfp() != nullptr) m_socket->AddStream(stream);
}

void ScriptConnection::FreeStream(ScriptStream* stream) {
    const bool held = std::any_of(m_streams.begin(), m_streams.end(), [&](const auto& s) { return s.get() == stream; });
    if (!held) return;
    PlayerTrace("Destroying stream %08x\n", unsigned(uintptr_t(stream)));
    stream->StopFeeder();
    TakeStream(stream);
}

bool ScriptConnection::AdoptStream(ScriptStream* stream) {
    ScriptConnection* from = stream->connection();
    if (from == nullptr || from == this) return false;
    std::unique_ptr<ScriptStream> owned = from->TakeStream(stream);
    if (!owned) return false;
    owned->MoveTo(this);
    m_streams.push_back(std::move(owned));
    if (m_socket) m_socket->AddStream(stream);
    stream->Rebind();
    return true;
}

std::unique_ptr<ScriptStream> ScriptConnection::TakeStream(ScriptStream* stream) {
    auto it = std::find_if(m_streams.begin(), m_streams.end(), [&](const auto& s) { return s.get() == stream; });
    if (it == m_streams.end()) return nullptr;
    std::unique_ptr<ScriptStream> owned = std::move(*it);
    m_streams.erase(it);
    if (m_socket) m_socket->RemoveStream(owned.get());
    {
        std::lock_guard<std::mutex> hold(m_callLock);
        std::erase_if(m_streamCalls, [&](const auto& entry) { return entry.second == stream; });
    }
    {
        std::lock_guard<std::mutex> hold(m_noticeLock);
        for (Notice& notice : m_notices) {
            if (notice.stream == stream) notice.stream = nullptr, notice.code.clear(), notice.callToken = 0;
        }
    }
    return owned;
}

void ScriptConnection::Queue(Notice notice) {
    {
        std::lock_guard<std::mutex> hold(m_noticeLock);
        m_notices.push_back(std::move(notice));
    }
    NoteStreamActivity();
}

void ScriptConnection::Deliver() {
    if (m_socket) m_socket->Pump();
    // The frame step of each stream; a stream freed by script during the notices below is not
    // stepped again.
    {
        const zvm::TelemetrySpan span(Telemetry(), ".network.receive.media");
        for (size_t i = 0; i < m_streams.size(); ++i) {
            ScriptStream* stream = m_streams[i].get();
            if (stream->dead() || !stream->Update()) continue;
            if (StreamPresentationObserver observer = g_presentationObserver.load())
                observer(stream->currentFrame.time, stream->receiveQueue.GetPlayTime());
        }
    }
    for (;;) {
        Notice notice;
        {
            std::lock_guard<std::mutex> hold(m_noticeLock);
            if (m_notices.empty()) break;
            notice = std::move(m_notices.front());
            m_notices.pop_front();
        }
        DeliverNotice(notice);
    }
    // The groups' statuses and events, then the records whose objects went and that no waiting
    // notice names.
    for (size_t i = 0; i < m_groups.size(); ++i) m_groups[i]->DrainCallbacks();
    const auto named = [this](const LegacyNetGroup* group) {
        std::lock_guard<std::mutex> hold(m_noticeLock);
        for (const Notice& notice : m_notices) {
            if (notice.closedGroup == group) return true;
        }
        return false;
    };
    for (size_t i = 0; i < m_groups.size();) {
        if (m_groups[i]->dead() && !named(m_groups[i].get())) {
            m_groups.erase(m_groups.begin() + ptrdiff_t(i));
            continue;
        }
        ++i;
    }
}

namespace {

// The info object of a status event: code, level and, when given, description and details.
Atom StatusInfo(PlayerZvmCore* host, const char* code, const char* level, const char* description,
                const char* details) {
    ClassClosure* objects = host->toplevel()->getBuiltinClass(Toplevel::kObjectClassIndex);
    Atom argv[1] = {objects->toAtom()};
    auto* info = static_cast<ZvmObject*>(atomPtr(objects->construct(0, argv)));
    info->setAtomProperty(host->internConstantString("code")->toAtom(), host->newStringUTF8(code)->toAtom());
    info->setAtomProperty(host->internConstantString("level")->toAtom(), host->newStringUTF8(level)->toAtom());
    if (description[0] != '\0') {
        info->setAtomProperty(host->internConstantString("description")->toAtom(),
                              host->newStringUTF8(description)->toAtom());
    }
    if (details[0] != '\0') {
        info->setAtomProperty(host->internConstantString("details")->toAtom(), host->newStringUTF8(details)->toAtom());
    }
    return info->toAtom();
}

}  // namespace

void ScriptConnection::DeliverNotice(const Notice& notice) {
    PlayerZvmCore* host = m_host;
    if (!EventDispatcherObject::CanDispatchEvents(host)) return;
    ZvmObject* handler = nullptr;
    if (notice.callToken != 0 && notice.stream != nullptr) {
        NetStreamObject* owner = notice.stream->owner();
        if (owner == nullptr || owner->callback() == nullptr) return;
        ZvmObject* callback = owner->callback();
        const Notice* record = &notice;
        PlayerZvmCore::Guarded(
            host,
            [&] {
                ClassClosure* arrays = host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
                ArrayObject* args = ArrayClass::newArray(arrays, 0);
                args->push(host->doubleToAtom(double(record->callToken)));
                args->push(record->callResult ? kTrueAtom : kFalseAtom);
                args->push(record->info ? StreamValueToAtom(host, record->info.get(), 0) : kUndefinedAtom);
                Atom argv[4] = {kNullAtom, host->intToAtom(kStreamCallAnswer), kNullAtom, args->toAtom()};
                invokeCall(callback, 3, argv);
            },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
        return;
    }
    if (notice.callToken != 0) {
        if (m_owner == nullptr || m_owner->answerHandler() == nullptr) return;
        ZvmObject* answer = m_owner->answerHandler();
        const Notice* record = &notice;
        PlayerZvmCore::Guarded(
            host,
            [&] {
                Atom argv[4] = {kNullAtom, host->doubleToAtom(double(record->callToken)),
                                record->callResult ? kTrueAtom : kFalseAtom,
                                record->info ? StreamValueToAtom(host, record->info.get(), 0) : kUndefinedAtom};
                invokeCall(answer, 3, argv);
            },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
        return;
    }
    if (notice.stream != nullptr && notice.stageVideoState >= 0) {
        DeliverStageVideoRenderState(notice);
        return;
    }
    if (notice.stream == nullptr) {
        if (!notice.code.empty() && m_owner != nullptr) handler = m_owner->statusHandler();
    } else if (NetStreamObject* owner = notice.stream->owner()) {
        handler = owner->callback();
    }
    if (handler == nullptr) return;
    const char* code = notice.code.c_str();
    const char* level = notice.level.c_str();
    const char* description = notice.description.c_str();
    const char* details = notice.details.c_str();
    const Notice* record = &notice;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            if (record->stream == nullptr) {
                Atom argv[2] = {kNullAtom, StatusInfo(host, code, level, description, details)};
                if (record->closedGroup != nullptr) {
                    NetGroupObject* group = record->closedGroup->scriptObject();
                    static_cast<ZvmObject*>(atomPtr(argv[1]))
                        ->setAtomProperty(host->internConstantString("group")->toAtom(),
                                          group != nullptr ? group->toAtom() : kNullAtom);
                }
                invokeCall(handler, 1, argv);
                return;
            }
            ClassClosure* arrays = host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
            ArrayObject* args = ArrayClass::newArray(arrays, 0);
            Atom name = kNullAtom;
            if (record->renderState) {
                // Found now: the video object may have let the stream go since.
                ZvmObject* video = nullptr;
                {
                    TMutexLocker hold(&record->stream->streamLock);
                    if (!record->stream->attachedVideos.Empty()) {
                        if (auto* shown = dynamic_cast<ShownVideo*>(record->stream->attachedVideos.Get(0)))
                            video = shown->owner();
                    }
                }
                if (video == nullptr) return;
                name = host->newStringUTF8(record->name.c_str())->toAtom();
                args->push(video->toAtom());
                // The decoder's description (privileged content only).
                args->push(record->description.empty() ? kNullAtom
                                                       : host->newStringUTF8(record->description.c_str())->toAtom());
            } else if (record->mediaTypeData) {
                // The event's info object {handler, args}, then its time.
                ArrayObject* values = ArrayClass::newArray(arrays, 0);
                for (const StreamValue& value : record->args) values->push(StreamValueToAtom(host, value.get(), 0));
                ClassClosure* objects = host->toplevel()->getBuiltinClass(Toplevel::kObjectClassIndex);
                Atom objectArgv[1] = {objects->toAtom()};
                auto* info = static_cast<ZvmObject*>(atomPtr(objects->construct(0, objectArgv)));
                info->setAtomProperty(host->internConstantString("handler")->toAtom(),
                                      host->newStringUTF8(record->name.c_str())->toAtom());
                info->setAtomProperty(host->internConstantString("args")->toAtom(), values->toAtom());
                args->push(info->toAtom());
                args->push(host->doubleToAtom(record->seconds));
            } else if (record->clientCall) {
                name = host->newStringUTF8(record->name.c_str())->toAtom();
                for (const StreamValue& value : record->args) args->push(StreamValueToAtom(host, value.get(), 0));
            } else if (record->render) {
                // The event carries nothing.
            } else if (record->info) {
                args->push(StreamValueToAtom(host, record->info.get(), 0));
            } else {
                args->push(StatusInfo(host, code, level, description, details));
            }
            const int32_t kind = record->render          ? kNoticeRender
                                 : record->renderState   ? kNoticeRenderState
                                 : record->mediaTypeData ? kNoticeMediaTypeData
                                 : record->clientCall    ? kNoticeClientCall
                                                         : kNoticeStatus;
            Atom argv[4] = {kNullAtom, host->intToAtom(kind), name, args->toAtom()};
            invokeCall(handler, 3, argv);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

uint32_t ScriptConnection::StreamClock() { return SteadyMilliseconds(); }

std::string ScriptConnection::ResolvePlayUrl(NetStream*, const std::string& name) {
    const ScriptPlayer* root = m_host->player() != nullptr ? m_host->player()->RootMovie() : nullptr;
    const std::string url = CorePlayer::MovieLoadURL(name, root != nullptr ? root->URL() : nullptr);
    return url.empty() ? name : url;
}

bool ScriptConnection::MayPlayUrl(NetStream*, const std::string& url) {
    CorePlayer* player = m_host->player();
    SecurityContext* requestor = player != nullptr ? m_host->contentSecurityContext() : nullptr;
    // Code whose context is not known yet (a standalone engine) is not checked.
    if (requestor == nullptr) return true;
    return player->CheckRequestURL(url.c_str(), requestor, CorePlayer::kCheckContentLoad) == CorePlayer::kURLAllowed;
}

std::unique_ptr<StreamDownload> ScriptConnection::OpenDownload(NetStream* stream, const std::string& url) {
    if (!stream->checkPolicyFile) return NativeNetStreamDownload::Start(url);
    auto gate = std::make_shared<NativeNetStreamDownload::Gate>();
    std::unique_ptr<StreamDownload> download = NativeNetStreamDownload::Start(url, gate);
    if (!download) return nullptr;
    // The file is asked for once the player's check of its policy files has answered, whatever
    // the answer.
    CheckLoadPermission(m_host->player(), m_host->contentSecurityContext(), url, {}, [gate](bool) { gate->Open(); });
    return download;
}

CorePlayer* ScriptConnection::Player() { return m_host->player(); }

bool ScriptConnection::IsPrivilegedContent() {
    return m_host->player() != nullptr && m_host->player()->IsPrivilegedContent();
}

zvm::PlayerTelemetry* ScriptConnection::Telemetry() {
    return m_host->player() != nullptr ? m_host->player()->telemetry : nullptr;
}

PlatformFileAccess* ScriptConnection::FileAccess() {
    return m_host->player() != nullptr ? m_host->player()->GetPlatformFile() : nullptr;
}

CoreSoundMix* ScriptConnection::SoundMix() {
    CorePlayer* player = m_host->player();
    return player != nullptr ? player->GetPlayerSound()->SoundMix() : nullptr;
}

// A stream's sound plays in the context of the content that made it; a root movie with no
// content context yet plays in the player's root context.
SecurityContext* ScriptConnection::SoundSecurityContext(NetStream*, bool) {
    CorePlayer* player = m_host->player();
    if (player == nullptr) return nullptr;
    SecurityContext* context = m_host->contentSecurityContext();
    return context != nullptr ? context : player->GetRootSecurityContext();
}

bool ScriptConnection::CheckPeerAssist(NetStream* stream, bool* rejected) {
    SharedObjectBinding* binding = SharedObjectBinding::For(m_host);
    if (binding == nullptr) return false;
    const SecurityContext* context = SoundSecurityContext(stream, false);
    PrivacyRequester requester;
    requester.isSystem = context != nullptr && context->IsSystemDomain();
    requester.canScriptRoot = MayAccessRootMovie(stream);
    return binding->privacy()->CheckPeerAccess(requester, true, rejected);
}

SoundMixPlayer* ScriptConnection::SoundPlayer() {
    CorePlayer* player = m_host->player();
    return player != nullptr ? player->GetPlayerSound() : nullptr;
}

void ScriptConnection::UpdateVideoPlaybackState(bool playing) {
    if (CorePlayer* player = m_host->player()) player->UpdateVideoPlaybackState(playing);
}

PlatformCriticalSection* ScriptConnection::AudioCallbackLock() {
    CoreSoundMix* mix = SoundMix();
    return mix != nullptr ? mix->SoundLock() : nullptr;
}

AVDecoder* ScriptConnection::CreateDecoder(NetStream* stream) {
    stream->streamDescription.client = &m_pictures;
    return new AsyncAVDecoder(m_host->player());
}

AVDecoder* ScriptConnection::CreateSoftwareAudioAdapter(NetStream*) {
    return new SWAudioCommonAdapter(m_host->player());
}

// A zero-buffer stream's audio plays through a speaker of its own, with its jitter buffer, on the
// output the audio device manager chose.
std::unique_ptr<StreamJitterAudio> ScriptConnection::CreateJitterAudio(NetStream*) {
    auto speaker = std::make_unique<Speaker>();
    CorePlayer* player = m_host->player();
    CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    speaker->SetLogAudioMessages(globals != nullptr && globals->settings().logAudioMessages);
    speaker->SetConvert8kAnd16kAudio(globals != nullptr && globals->settings().convert8kAnd16kAudio);
    return speaker;
}

bool ScriptConnection::DeliverStatus(NetStream* stream, const char* code, const char* level, const char* description,
                                     const char* details, bool, bool* handlerFound) {
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    SetStatusNotice(&notice, code, level, description, details);
    Queue(std::move(notice));
    // The stream's script object always has the class's own handler.
    if (handlerFound != nullptr) *handlerFound = true;
    return false;
}

bool ScriptConnection::DeliverStatusInfo(NetStream* stream, const SolValue& info, bool* handlerFound) {
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    SetStatusInfoNotice(&notice, info);
    for (const auto& [key, value] : info.members) {
        if (key == "code" && value) notice.code = value->text;
    }
    Queue(std::move(notice));
    if (handlerFound != nullptr) *handlerFound = true;
    return false;
}

bool ScriptConnection::InvokeClientHandler(NetStream* stream, const std::string& name, const StreamValues& args,
                                           StreamValue*) {
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    SetClientCallNotice(&notice, name, args);
    Queue(std::move(notice));
    return true;
}

void ScriptConnection::DispatchMediaTypeData(NetStream* stream, const std::string& handler, const StreamValues& args,
                                             double seconds) {
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    notice.mediaTypeData = true;
    notice.name = handler;
    notice.args = args;
    notice.seconds = seconds;
    Queue(std::move(notice));
}

void ScriptConnection::ReportRenderState(NetStream* stream, StreamVideoOutput*, bool accelerated,
                                         const char* codecInfo) {
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    notice.renderState = true;
    notice.name = accelerated ? "accelerated" : "software";
    if (codecInfo != nullptr) notice.description = codecInfo;
    Queue(std::move(notice));
}

void ScriptConnection::DispatchRenderEvent(NetStream* stream) {
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    notice.render = true;
    Queue(std::move(notice));
}

void ScriptConnection::ReportStageVideoRenderState(NetStream* stream, StreamVideoOutput*, int32_t status,
                                                   int32_t colorSpace, bool fullRange) {
    Notice notice;
    notice.stream = static_cast<ScriptStream*>(stream);
    notice.stageVideoState = status;
    notice.colorCode = colorSpace + (fullRange ? kFullRangeColorCodes : 0);
    Queue(std::move(notice));
}

void ScriptConnection::DeliverStageVideoRenderState(const Notice& notice) {
    if (notice.stream->dead()) return;
    // Found now: the plane may have let the stream go since.
    StageVideoObject* plane = nullptr;
    {
        TMutexLocker hold(&notice.stream->streamLock);
        if (!notice.stream->attachedVideos.Empty()) {
            if (auto* shown = dynamic_cast<ShownVideo*>(notice.stream->attachedVideos.Get(0)))
                plane = shown->stageVideo();
        }
    }
    if (plane != nullptr) plane->RenderStateChanged(notice.stageVideoState, notice.colorCode, notice.stream);
}

// Data messages are handled on the script thread (the connection's pump and the streams' frame
// step), where the object's detach happens too.
bool ScriptConnection::HasScriptVmObject(NetStream* stream) { return !static_cast<ScriptStream*>(stream)->dead(); }

void RegisterStreamConnection(ScriptConnection* connection) { Connections().push_back(connection); }

void SetStreamPresentationObserver(StreamPresentationObserver observer) { g_presentationObserver.store(observer); }

int32_t DeliverStreamNotices(PlayerZvmCore* host) {
    // Camera pictures due on the video objects that show them.
    TickCameras(host);
    const std::vector<ScriptConnection*> connections = Connections();
    // The connections' idle is one ".network" span; no object with a destructor spans the
    // handlers it runs.
    zvm::OpenTelemetrySpan network;
    CorePlayer* player = host->player();
    const bool any = std::any_of(connections.begin(), connections.end(),
                                 [host](const ScriptConnection* connection) { return connection->host() == host; });
    if (any && player != nullptr) network.Begin(player->telemetry);
    for (ScriptConnection* connection : connections) {
        if (connection->host() != host) continue;
        if (std::find(Connections().begin(), Connections().end(), connection) == Connections().end()) continue;
        connection->Deliver();
    }
    network.End(kNetworkSpan);
    // What script let go of is freed here, outside any sweep.
    int32_t left = 0;
    for (size_t i = 0; i < Connections().size();) {
        ScriptConnection* connection = Connections()[i];
        if (connection->host() == host && connection->dead()) {
            Connections().erase(Connections().begin() + ptrdiff_t(i));
            delete connection;
            continue;
        }
        if (connection->host() == host) {
            connection->FreeDeadStreams();
            ++left;
        }
        ++i;
    }
    return left;
}

void CloseStreamConnections(PlayerZvmCore* host) {
    for (size_t i = 0; i < Connections().size();) {
        ScriptConnection* connection = Connections()[i];
        if (connection->host() != host) {
            ++i;
            continue;
        }
        Connections().erase(Connections().begin() + ptrdiff_t(i));
        if (NetConnectionObject* owner = connection->owner()) owner->setLink(nullptr);
        connection->Detach();
        delete connection;
    }
    // The streams went first, so no camera is linked to one any more.
    CloseCameras(host);
}

void ScriptConnection::ApplyPeerAssistDecision(bool allowed) {
    for (const auto& stream : m_streams) {
        if (stream->dead() || !stream->awaitingPeerAssist) continue;
        stream->awaitingPeerAssist = false;
        if (allowed) {
            stream->SendStatus("NetStream.Connect.Success", "status");
        } else {
            stream->SendStatus("NetStream.Connect.Rejected", "error");
        }
    }
}

void InstallPeerAssistDecisions() {
    CorePlayer::s_hooks.peerAssistDecided = [](CorePlayer* player, const char* host, bool allowed) {
        const std::vector<ScriptConnection*> connections = Connections();
        for (ScriptConnection* connection : connections) {
            if (connection->dead() || connection->host()->player() != player) continue;
            ParsedURL url;
            const std::string own = url.Parse(connection->uri().c_str()) ? url.host : std::string();
            if (own == host) connection->ApplyPeerAssistDecision(allowed);
        }
    };
}

void InstallNetworkChangeNotices() {
    CorePlayer::s_hooks.networkChanged = [](CorePlayer* player) {
        const std::vector<ScriptConnection*> connections = Connections();
        for (ScriptConnection* connection : connections) {
            if (connection->dead() || connection->host()->player() != player) continue;
            // A connection to null, or one not (or no longer) open to its server, has no message
            // stream to tell.
            if (connection->socket() == nullptr || !connection->IsConnected()) continue;
            connection->PostNetworkChange();
        }
    };
}

void ScriptConnection::FreeDeadStreams() {
    for (size_t i = 0; i < m_streams.size();) {
        if (m_streams[i]->dead()) {
            FreeStream(m_streams[i].get());
            continue;
        }
        ++i;
    }
}

// ---- NetConnection's connection natives.

NetConnectionObject::~NetConnectionObject() {
    if (m_link != nullptr) m_link->Detach();
    m_link = nullptr;
}

namespace zvmglue {

void NetConnection_connect(ZvmCore* core, ScriptObject* self, String* command, ScriptObject* status) {
    auto* connection = reinterpret_cast<NetConnectionObject*>(self);
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (connection->link() != nullptr) {
        connection->link()->Detach();
        connection->setLink(nullptr);
    }
    connection->setStatusHandler(reinterpret_cast<ZvmObject*>(status));
    char url[2048] = {};
    if (command != nullptr) {
        StringUtf8Buffer text(command);
        std::snprintf(url, sizeof url, "%s", text.c_str());
    }
    // A server over RTMP, peers over RTMFP, or null for local playback; nothing else has a
    // transport here.
    const bool toNull = command == nullptr;
    if (!toNull && std::strncmp(url, "rtmp://", 7) != 0 && !TeleSocket::IsRtmfpUrl(url)) {
        host->toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kUnsupportedAddressError);
    }
    auto* link = new ScriptConnection(host, connection, toNull);
    RegisterStreamConnection(link);
    connection->setLink(link);
    link->Connect(url);
}

void NetConnection_close(ZvmCore*, ScriptObject* self) {
    auto* connection = reinterpret_cast<NetConnectionObject*>(self);
    if (ScriptConnection* link = connection->link()) {
        link->Close();
        link->Detach();
        connection->setLink(nullptr);
    }
}

double NetConnection__call(ZvmCore* core, ScriptObject* self, String* command, bool wantAnswer, ScriptObject* args,
                           ScriptObject* answer) {
    auto* connection = reinterpret_cast<NetConnectionObject*>(self);
    ScriptConnection* link = connection->link();
    if (link == nullptr || command == nullptr) return 0;
    const std::string name = StringUtf8Buffer(command).c_str();
    if (name.empty()) return 0;
    StreamValues values;
    if (ArrayObject* list = args != nullptr ? reinterpret_cast<ZvmObject*>(args)->asArrayObject() : nullptr) {
        const uint32_t count = list->getLength();
        for (uint32_t i = 0; i < count; ++i) values.push_back(AtomToStreamValue(core, list->getUintProperty(i), 0));
    }
    connection->setAnswerHandler(reinterpret_cast<ZvmObject*>(answer));
    return double(link->Call(name, values, wantAnswer));
}

void NetConnection__answer(ZvmCore*, ScriptObject*, ScriptObject* responder, bool result, Atom value) {
    auto* target = reinterpret_cast<ResponderObject*>(responder);
    if (target == nullptr) return;
    target->Invoke(result ? target->result() : target->status(), value);
}

bool NetConnection_connected(ZvmCore*, ScriptObject* self) {
    ScriptConnection* link = reinterpret_cast<NetConnectionObject*>(self)->link();
    return link != nullptr && link->IsConnected();
}

String* NetConnection_uri(ZvmCore* core, ScriptObject* self) {
    ScriptConnection* link = reinterpret_cast<NetConnectionObject*>(self)->link();
    if (link == nullptr) return nullptr;
    return core->newStringUTF8(link->uri().c_str());
}

String* NetConnection_nearID(ZvmCore* core, ScriptObject* self) {
    ScriptConnection* link = reinterpret_cast<NetConnectionObject*>(self)->link();
    TeleSocket* socket = link != nullptr ? link->socket() : nullptr;
    return core->newStringUTF8(socket != nullptr ? socket->NearId().c_str() : "");
}

String* NetConnection_farID(ZvmCore* core, ScriptObject* self) {
    ScriptConnection* link = reinterpret_cast<NetConnectionObject*>(self)->link();
    TeleSocket* socket = link != nullptr ? link->socket() : nullptr;
    return core->newStringUTF8(socket != nullptr ? socket->FarId().c_str() : "");
}

}  // namespace zvmglue
