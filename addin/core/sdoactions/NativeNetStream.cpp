// Legacy NetStream's dispatcher: every member of the class reaches the stream through one native
// procedure, chosen by the method number its function object carries.
#include <cstring>
#include <iterator>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/netconnection/StreamOperations.h"
#include "core/netconnection/TeleSocket.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LegacyValueConversion.h"
#include "core/sdoactions/NativeCamera.h"
#include "core/sdoactions/NativeMicrophone.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/video/StreamController.h"
#include "platform/PlayerTrace.h"

namespace {

// The native record of a kind-16 object: the handle of its stream, which its connection owns and
// frees once the object was collected.
class StreamData final : public ScriptNativeData {
public:
    explicit StreamData(LegacyStream* stream) : link(stream->handle()) {}
    ~StreamData() override { link->objectCollected = true; }
    // The stream while it takes calls: none once it went or its connection ended.
    LegacyStream* stream() const {
        LegacyStream* stream = link->stream;
        return stream != nullptr && !stream->detached() ? stream : nullptr;
    }
    const LegacyStreamHandle link;
};

constexpr const char* kServerStreamId = "connectToZMS";

// The read-only properties a stream's prototype gets on first use, by getter number.
struct ReadOnlyProperty {
    const char* name;
    int32_t getter;
};
constexpr ReadOnlyProperty kReadOnlyProperties[] = {
    {"time", kStreamGetTime},
    {"currentFps", kStreamGetCurrentFps},
    {"bufferTime", kStreamGetBufferTime},
    {"bufferLength", kStreamGetBufferLength},
    {"liveDelay", kStreamGetLiveDelay},
    {"bytesLoaded", kStreamGetBytesLoaded},
    {"bytesTotal", kStreamGetBytesTotal},
    {"decodedFrames", kStreamGetTotalFrames},
    {"videocodec", kStreamGetVideoCodecID},
    {"audiocodec", kStreamGetAudioCodecID},
};

// The legacy info object's keys, in its order, with the figure each reads.
struct InfoKey {
    const char* key;
    StreamInfoFigure figure;
};
constexpr InfoKey kInfoKeys[] = {
    {"currentBytesPerSecond", kInfoCurrentBytesPerSecond},
    {"byteCount", kInfoByteCount},
    {"maxBytesPerSecond", kInfoMaxBytesPerSecond},
    {"audioBytesPerSecond", kInfoAudioBytesPerSecond},
    {"audioByteCount", kInfoAudioByteCount},
    {"videoBytesPerSecond", kInfoVideoBytesPerSecond},
    {"videoByteCount", kInfoVideoByteCount},
    {"dataBytesPerSecond", kInfoDataBytesPerSecond},
    {"dataByteCount", kInfoDataByteCount},
    {"droppedFrames", kInfoDroppedFrames},
    {"playbackBytesPerSecond", kInfoPlaybackBytesPerSecond},
    {"audioBufferByteLength", kInfoAudioBufferByteLength},
    {"videoBufferByteLength", kInfoVideoBufferByteLength},
    {"dataBufferByteLength", kInfoDataBufferByteLength},
    {"audioBufferLength", kInfoAudioBufferLength},
    {"videoBufferLength", kInfoVideoBufferLength},
    {"dataBufferLength", kInfoDataBufferLength},
    {"SRTT", kInfoSrtt},
    {"audioLossRate", kInfoAudioLossRate},
    {"videoLossRate", kInfoVideoLossRate},
};
static_assert(std::size(kInfoKeys) == kStreamInfoFigures);

// 343: a new object of the stream's figures (all 0 without a stream).
void AnswerInfo(ActionInterpreter* in, NativeCallInfo* call, NetStream* stream) {
    double values[kStreamInfoFigures];
    StreamInfoFigures(stream, values);
    // The answer slot holds the object while its keys are set.
    call->result = ScriptAtom::FromObjectPtr(in->NewObject());
    for (const InfoKey& entry : kInfoKeys) in->SetMember(call->result, entry.key, in->NewNumber(values[entry.figure]));
}

// 340 to 342: a peer text of the stream, none when it has none.
void AnswerText(ActionInterpreter* in, NativeCallInfo* call, const std::string& text) {
    call->result = text.empty() ? ScriptAtom::Null() : in->NewString(text);
}

ScriptAtom Argument(const NativeCallInfo* call, int32_t index) {
    return index < call->argc ? call->args[index] : ScriptAtom::Undefined();
}

StreamData* DataOf(ScriptObject* object) {
    if (object == nullptr || object->m_type != kObjectNetStream) return nullptr;
    return dynamic_cast<StreamData*>(object->NativeData());
}

void AddReadOnlyProperties(ActionInterpreter* in, ScriptObject* proto) {
    if (proto == nullptr || proto->FindOwn(in->Intern("bufferLength"), true) != nullptr) return;
    for (const ReadOnlyProperty& property : kReadOnlyProperties) {
        proto->AddProperty(in, property.name, &NetStreamDispatchProc, property.getter, kStreamReadOnlySetter,
                           kVarDontEnum | kVarDontDelete);
    }
}

// 200: the stream record of a new object (argument 0) on a connection (argument 1), with an
// optional peer ID (argument 2).
void Construct(ActionInterpreter* in, NativeCallInfo* call) {
    const ScriptAtom target = Argument(call, 0);
    ScriptObject* object = target.IsObject() ? target.GetObject() : nullptr;
    if (object == nullptr || !IsPlainObject(object)) return;
    LegacyConnection* connection = LegacyConnectionOf(Argument(call, 1));
    if (connection == nullptr || connection->ended()) return;
    // The administrator may turn peer-to-peer off: the peer ID is not read, and the stream is
    // one on the server.
    const CoreGlobals* globals = in->Player()->globals();
    const bool peerIdsRead = globals == nullptr || !globals->settings().rtmfpP2PDisable;
    const ScriptAtom peer = Argument(call, 2);
    const std::string id = peer.IsString() && peerIdsRead ? in->ToString(peer) : std::string(kServerStreamId);
    // Only a server stream has a message stream of its own on the server.
    LegacyStream* stream = connection->NewStream(object, id == kServerStreamId);
    object->m_type = kObjectNetStream;
    object->SetNativeData(new StreamData(stream));
    if (id == "directConnections") {
        stream->directConnections = true;
        stream->streamId = 1;
    } else if (id != kServerStreamId && id != "LocalPublisher") {
        stream->peerId = id;
        stream->isDirectPeer = !stream->IsGroupStream();
    }
    bool rejected = false;
    const bool blocked = stream->PeerAssistBlocked(&rejected);
    AddReadOnlyProperties(in, object->GetProto());
    // A group stream reaches its group only through the connection's peer-to-peer transport.
    TeleSocket* socket = connection->socket();
    const bool groupConnected = socket != nullptr && socket->GroupStreamsConnected();
    if (!blocked && stream->IsGroupStream() && !groupConnected) stream->SendStatus("NetStream.Connect.Failed", "error");
    if (rejected) stream->SendStatus("NetStream.Connect.Rejected", "error");
}

// 202: a command (argument 1) with a responder (argument 2) and its arguments (3 on).
void Command(ActionInterpreter* in, NativeCallInfo* call, LegacyStream* stream) {
    const ScriptAtom name = Argument(call, 1);
    if (!name.IsString()) {
        PlayerTrace("Assert failed: core/video/NetStream:%d\n", 12204);
        return;
    }
    LegacyValueEncoder encoder(in);
    StreamCall command;
    // The record's stream slot: the record is the stream's own.
    command.values.push_back(SolValue::Of(SolValue::kNull));
    command.values.push_back(SolValue::String(in->ToString(name)));
    // A responder has no wire form: replies to a stream's own calls are not carried.
    command.values.push_back(SolValue::Of(SolValue::kUndefined));
    for (int32_t i = 3; i < call->argc; ++i) command.values.push_back(LegacyWireValue(encoder, call->args[i]));
    stream->Call(&command);
}

}  // namespace

LegacyStream* LegacyStreamOf(ScriptAtom value) {
    StreamData* data = DataOf(value.IsObject() ? value.GetObject() : nullptr);
    return data != nullptr ? data->stream() : nullptr;
}

void NetStreamDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->construct || dynamic_cast<ActionPlayer*>(in->Player()) == nullptr) return;
    const int64_t method = call->methodId;
    if (method == kStreamLegacyConstruct) {
        Construct(in, call);
        return;
    }
    if (method == kStreamReadOnlySetter) return;
    // The object that carries the stream: the first argument for the stream-id reply, the
    // command and the move to another connection, else the receiver.
    const bool carriedByArgument = method == kStreamIdReply || method == kStreamCall || method == kStreamAttach;
    const ScriptAtom carrier = carriedByArgument ? Argument(call, 0) : call->thisAtom;
    StreamData* data = DataOf(carrier.IsObject() ? carrier.GetObject() : nullptr);
    LegacyStream* stream = data != nullptr ? data->stream() : nullptr;
    double number = 0;
    if (stream == nullptr) {
        // A getter of an object without a stream answers 0.
        if (IsStreamNumberProperty(int32_t(method))) call->result = in->NewNumber(0);
        if (method == kStreamGetInfo) AnswerInfo(in, call, nullptr);
        return;
    }
    stream->EnsureController();
    // A group stream waiting for the peer-assisted networking permission takes no call but a
    // close (legacy script has no numbered errors to raise).
    if (method != kStreamClose && method != kStreamIdReply && stream->PeerAssistBlocked(nullptr)) return;
    switch (method) {
    case kStreamCall: Command(in, call, stream); return;
    case kStreamAttach: {
        // Only between two connections to servers that are both connected.
        LegacyConnection* target = LegacyConnectionOf(Argument(call, 1));
        LegacyConnection* from = stream->connection();
        if (target == nullptr || target->socket() == nullptr || from == nullptr || !from->IsConnected() ||
            !target->IsConnected())
            return;
        target->AdoptStream(stream);
        return;
    }
    // The server's answer to the stream's creation reaches the stream through its connection.
    case kStreamIdReply: return;
    case kStreamSend: {
        if (call->argc < 1) return;
        LegacyValueEncoder encoder(in);
        StreamValues values;
        for (int32_t i = 0; i < call->argc; ++i) values.push_back(LegacyWireValue(encoder, call->args[i]));
        stream->SendData(values);
        return;
    }
    case kStreamGetCheckPolicyFile: call->result = ScriptAtom::FromBoolean(stream->checkPolicyFile); return;
    case kStreamGetFarId: AnswerText(in, call, stream->FarId()); return;
    case kStreamGetNearNonce: AnswerText(in, call, stream->nearNonce); return;
    case kStreamGetFarNonce: AnswerText(in, call, stream->farNonce); return;
    case kStreamGetInfo: AnswerInfo(in, call, stream); return;
    case kStreamSetCheckPolicyFile: stream->checkPolicyFile = in->ToBoolean(Argument(call, 0)); return;
    case kStreamAttachAudio: {
        // The microphone's sound is published from now on; a value that is no object lets it go,
        // another object changes nothing.
        const ScriptAtom source = Argument(call, 0);
        MicrophoneInstance* microphone =
            source.IsObject() ? LegacyMicrophoneHost::InstanceOf(source.GetObject()) : nullptr;
        if (source.IsObject() && microphone == nullptr) return;
        stream->AttachMicrophone(microphone);
        return;
    }
    case kStreamAttachVideo: {
        // A camera's frames are published from now on (a snapshot interval in milliseconds when
        // given); a value that is no object lets the camera go, another object changes nothing.
        const ScriptAtom source = Argument(call, 0);
        CameraInstance* camera = LegacyCameraHost::InstanceOf(dynamic_cast<ActionPlayer*>(in->Player()), source);
        if (source.IsObject() && camera == nullptr) return;
        const bool hasInterval = call->argc > 1 && !call->args[1].IsUndefined();
        stream->AttachCamera(camera, hasInterval, hasInterval ? in->ToNumber(call->args[1]) : 0, true);
        return;
    }
    default: break;
    }
    if (StreamNumberProperty(stream, int32_t(method), &number)) {
        call->result = in->NewNumber(number);
        return;
    }
    // A property setter called without its value leaves the property as it is.
    if (call->argc < 1 && IsStreamPropertySetter(int32_t(method))) return;
    const double argument = call->argc > 0 ? in->ToNumber(call->args[0]) : 0;
    if (!StreamNumberOperation(stream, int32_t(method), argument))
        PlayerTrace("Assert failed: core/video/NetStream:%d\n", StreamUnhandledMethodLine(int32_t(method)));
}
