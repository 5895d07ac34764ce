// NetStream's natives over the stream on its connection, and the conversions of wire values.
#include "zvmglue/medianet/NetStreamGlue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/CameraInstance.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/netconnection/StreamOperations.h"
#include "core/netconnection/TeleSocket.h"
#include "core/video/NetStream.h"
#include "core/video/StreamController.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/host/NetMonitorRegistry.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/LoaderRequest.h"
#include "zvmglue/medianet/NetConnectionGlue.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglueNatives.h"

namespace {

// The default peer ID: a stream on the server, which gives it its message stream.
constexpr const char* kServerStreamId = "connectToZMS";
constexpr const char* kScriptUrlScheme = "asfunction:";
// A script URL given where a local file is played.
constexpr int32_t kScriptFunctionUrlError = 2157;
// Appended bytes outside append mode, none, or an unknown append action.
constexpr int32_t kInvalidParameterError = 2004;

NetStreamObject* Stream(ScriptObject* self) { return reinterpret_cast<NetStreamObject*>(self); }

// The stream of a call made on the object. A group stream refuses every call while the
// peer-assisted networking permission for its group is not granted.
ScriptStream* StreamOf(ScriptObject* self) {
    NetStreamObject* object = Stream(self);
    ScriptStream* s = object->stream();
    if (s != nullptr && s->PeerAssistBlocked(nullptr))
        object->toplevel()->throwError(NetStreamObject::kPeerAssistPendingError);
    return s;
}

String* NameOf(ZvmCore* core, const std::string& text) {
    return core->internString(core->newStringUTF8(text.data(), int32_t(text.size())));
}

std::string TextOf(String* s) {
    if (s == nullptr) return std::string();
    StringUtf8Buffer text(s);
    return std::string(text.c_str());
}

// The values a command record starts with: the stream (null here: the record is the stream's
// own), the command's name and no responder.
StreamCall CommandRecord(const char* name) {
    StreamCall call;
    call.values = {SolValue::Of(SolValue::kNull), SolValue::String(name), SolValue::Of(SolValue::kUndefined)};
    return call;
}

}  // namespace

// ---- Values.

Atom StreamValueToAtom(PlayerZvmCore* host, const SolValue* value, int32_t depth) {
    if (value == nullptr || depth >= SolValue::kMaxNesting) return kUndefinedAtom;
    switch (value->marker) {
    case SolValue::kNumber:
    case SolValue::kDate: return host->doubleToAtom(value->number);
    case SolValue::kBoolean: return value->boolean ? kTrueAtom : kFalseAtom;
    case SolValue::kString:
    case SolValue::kLongString:
    case SolValue::kXml: return host->newStringUTF8(value->text.data(), int32_t(value->text.size()))->toAtom();
    case SolValue::kNull: return kNullAtom;
    case SolValue::kObject:
    case SolValue::kEcmaArray:
    case SolValue::kTypedObject: {
        ClassClosure* objects = host->toplevel()->getBuiltinClass(Toplevel::kObjectClassIndex);
        Atom argv[1] = {objects->toAtom()};
        auto* object = static_cast<ZvmObject*>(atomPtr(objects->construct(0, argv)));
        for (const auto& member : value->members) {
            object->setAtomProperty(NameOf(host, member.first)->toAtom(),
                                    StreamValueToAtom(host, member.second.get(), depth + 1));
        }
        return object->toAtom();
    }
    case SolValue::kStrictArray: {
        ClassClosure* arrays = host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
        ArrayObject* array = ArrayClass::newArray(arrays, 0);
        for (const auto& element : value->elements) array->push(StreamValueToAtom(host, element.get(), depth + 1));
        return array->toAtom();
    }
    default: return kUndefinedAtom;
    }
}

StreamValue AtomToStreamValue(ZvmCore* core, Atom atom, int32_t depth) {
    switch (atomKind(atom)) {
    case kIntegerType:
    case kDoubleType: return SolValue::Number(core->number(atom));
    case kBooleanType: return SolValue::Boolean(atom == kTrueAtom);
    case kStringType:
        if (atomIsNull(atom)) return SolValue::Of(SolValue::kNull);
        return SolValue::String(TextOf(static_cast<String*>(atomPtr(atom))));
    case kObjectType: {
        if (atomIsNull(atom)) return SolValue::Of(SolValue::kNull);
        if (depth >= SolValue::kMaxNesting) return SolValue::Of(SolValue::kUndefined);
        auto* object = static_cast<ZvmObject*>(atomPtr(atom));
        if (ArrayObject* array = object->asArrayObject()) {
            StreamValue result = SolValue::Of(SolValue::kStrictArray);
            const uint32_t length = array->getLength();
            for (uint32_t i = 0; i < length; ++i)
                result->elements.push_back(AtomToStreamValue(core, array->getUintProperty(i), depth + 1));
            return result;
        }
        StreamValue result = SolValue::Object();
        for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i)) {
            const Atom name = object->nextName(i);
            std::string key;
            if (atomKind(name) == kStringType && !atomIsNull(name)) {
                key = TextOf(static_cast<String*>(atomPtr(name)));
            } else if (atomKind(name) == kIntegerType) {
                key = std::to_string(atomToInt(name));
            } else {
                continue;
            }
            result->members.emplace_back(key, AtomToStreamValue(core, object->nextValue(i), depth + 1));
        }
        return result;
    }
    case kSpecialType:
    default: return SolValue::Of(atom == kNullAtom ? SolValue::kNull : SolValue::kUndefined);
    }
}

// ---- The object.

NetStreamObject::~NetStreamObject() {
    // The record is freed by the next delivery, outside the sweep.
    if (m_stream != nullptr) m_stream->Detach();
    m_stream = nullptr;
}

void NetStreamObject::Construct(ZvmObject* connectionObject, String* peerId, ZvmObject* callback) {
    auto* connection = dynamic_cast<NetConnectionObject*>(connectionObject);
    if (connection == nullptr) toplevel()->throwTypeErrorNamed(kNullArgumentError, "connection");
    ScriptConnection* link = connection->link();
    if (link == nullptr || !link->IsConnected()) toplevel()->throwArgumentErrorId(kNotConnectedError);
    // A peer-to-peer connection's stream names its peer, group or kind; a server's stream names
    // at most the server.
    const bool peerToPeer = link->socket() != nullptr && link->socket()->Rtmfp() != nullptr;
    if (peerToPeer ? peerId == nullptr : peerId != nullptr && TextOf(peerId) != kServerStreamId) {
        toplevel()->throwArgumentErrorId(kPeerIdError);
    }
    m_callback = callback;
    m_connection = connection;
    // The administrator may turn peer-to-peer off: the peer ID is not read, and the stream is
    // one on the server.
    CorePlayer* player = link->host()->player();
    const CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    if (globals != nullptr && globals->settings().rtmfpP2PDisable) peerId = nullptr;
    const std::string id = peerId != nullptr ? TextOf(peerId) : std::string(kServerStreamId);
    m_stream = link->NewStream(this, id == kServerStreamId);
    if (peerId == nullptr) return;
    if (id == "directConnections") {
        m_stream->directConnections = true;
        m_stream->streamId = 1;
    } else if (id != kServerStreamId && id != "LocalPublisher") {
        m_stream->peerId = id;
        m_stream->isDirectPeer = !m_stream->IsGroupStream();
        bool rejected = false;
        const bool blocked = m_stream->PeerAssistBlocked(&rejected);
        // A group stream needs the connection's peer-to-peer transport.
        TeleSocket* socket = link->socket();
        const bool groupConnected = socket != nullptr && socket->GroupStreamsConnected();
        if (!blocked && m_stream->IsGroupStream() && !groupConnected) {
            m_stream->SendStatus("NetStream.Connect.Failed", "error");
        }
        if (rejected) m_stream->SendStatus("NetStream.Connect.Rejected", "error");
        // Blocked but not refused: the user is asked, and the answer connects it or not.
        m_stream->awaitingPeerAssist = blocked && !rejected;
        if (m_stream->IsGroupStream()) {
            PlayerTrace("Connecting to group %s\n", id.c_str());
            if (groupConnected && !blocked) m_stream->SendStatus("NetStream.Connect.Success", "status");
        }
    }
    link->AddPeerStream(m_stream);
}

void NetStreamObject::Attach(ZvmObject* connectionObject) {
    auto* connection = dynamic_cast<NetConnectionObject*>(connectionObject);
    ScriptConnection* target = connection != nullptr ? connection->link() : nullptr;
    ScriptStream* stream = m_stream;
    if (target == nullptr || target->socket() == nullptr || stream == nullptr || stream->connection() == nullptr)
        return;
    if (!stream->connection()->IsConnected() || !target->IsConnected()) return;
    if (target->AdoptStream(stream)) m_connection = connection;
}

double NetStreamObject::GetNumber(int32_t method) {
    NetStream* s = m_stream;
    if (s == nullptr) return 0;
    s->EnsureController();
    if (method == kStreamGetCheckPolicyFile) return s->checkPolicyFile ? 1 : 0;
    double value = 0;
    if (!StreamNumberProperty(s, method, &value))
        PlayerTrace("Assert failed: core/video/NetStream:%d\n", StreamUnhandledMethodLine(method));
    return value;
}

void NetStreamObject::InvokeNumber(int32_t method, double value) {
    NetStream* s = m_stream;
    if (s == nullptr) return;
    s->EnsureController();
    if (!StreamNumberOperation(s, method, value))
        PlayerTrace("Assert failed: core/video/NetStream:%d\n", StreamUnhandledMethodLine(method));
}

ScriptStream* NetStreamForCall(ScriptObject* self) { return StreamOf(self); }

// ---- Class object.

NetStreamClass::NetStreamClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* NetStreamClass::create(VTable* cvtable) { return createNative<NetStreamClass>(cvtable); }
ZvmObject* NetStreamClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<NetStreamObject>(cls); }

namespace zvmglue {

void NetStream_ctor(ZvmCore* core, ScriptObject* self, ScriptObject* connection, String* peerId,
                    ScriptObject* callback) {
    NetStreamObject* stream = Stream(self);
    stream->Construct(reinterpret_cast<ZvmObject*>(connection), peerId, reinterpret_cast<ZvmObject*>(callback));
    if (stream->stream() != nullptr) NetMonitorRegistry::NotifyStreamCreated(PlayerCoreOf(core)->netMonitors(), stream);
}

namespace {
String* TextOrNone(ZvmCore* core, const std::string& text) {
    return text.empty() ? nullptr : core->newStringUTF8(text.c_str());
}
}  // namespace

// The peer ID the stream was made with, else the far peer's a peer stream's flow came from; none
// for a server stream.
String* NetStream_farID(ZvmCore* core, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    return s != nullptr ? TextOrNone(core, s->FarId()) : nullptr;
}

String* NetStream_nearNonce(ZvmCore* core, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    return s != nullptr ? TextOrNone(core, s->nearNonce) : nullptr;
}

String* NetStream_farNonce(ZvmCore* core, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    return s != nullptr ? TextOrNone(core, s->farNonce) : nullptr;
}

// The script objects of the peer streams that play this direct-connections publisher.
ScriptObject* NetStream__peerStreams(ZvmCore* core, ScriptObject* self) {
    std::vector<Atom> atoms;
    if (NetStream* s = StreamOf(self)) {
        std::lock_guard<std::recursive_mutex> hold(s->peerLock);
        for (uint32_t i = 0; i < s->peerStreams.Count(); ++i) {
            auto* peer = dynamic_cast<ScriptStream*>(s->peerStreams.Get(i));
            if (peer != nullptr && peer->owner() != nullptr) atoms.push_back(peer->owner()->toAtom());
        }
    }
    ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    return reinterpret_cast<ScriptObject*>(ArrayClass::newArrayFromAtoms(arrays, atoms.data(), uint32_t(atoms.size())));
}

namespace {
// A play on the connection to null reads a local file in the calling code's name: a script URL
// is refused, and any other name must pass the player's check of a content load. The SecurityError
// to raise, or 0; the caller raises it once no text of this check is alive (errors unwind by
// longjmp).
int32_t LocalPlayRefusal(ScriptStream* s, Atom name) {
    ScriptConnection* connection = s->connection();
    if (connection == nullptr || connection->socket() != nullptr) return 0;
    if (atomKind(name) != kStringType || atomIsNull(name)) return 0;
    const std::string text = TextOf(static_cast<String*>(atomPtr(name)));
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start != std::string::npos &&
        strncasecmp(text.c_str() + start, kScriptUrlScheme, std::strlen(kScriptUrlScheme)) == 0)
        return kScriptFunctionUrlError;
    CorePlayer* player = connection->host()->player();
    SecurityContext* caller = player != nullptr ? connection->host()->contentSecurityContext() : nullptr;
    if (caller == nullptr) return 0;
    const std::string url = connection->ResolvePlayUrl(s, text);
    const int32_t verdict = player->CheckRequestURL(url.c_str(), caller, CorePlayer::kCheckContentLoad);
    return verdict != CorePlayer::kURLAllowed ? RequestRefusalError(verdict) : 0;
}
}  // namespace

void NetStream__play(ZvmCore* core, ScriptObject* self, ScriptObject* args) {
    ScriptStream* s = StreamOf(self);
    if (s == nullptr || args == nullptr) return;
    ArrayObject* list = reinterpret_cast<ZvmObject*>(args)->asArrayObject();
    if (list == nullptr) return;
    if (list->getLength() > 0) {
        if (const int32_t refusal = LocalPlayRefusal(s, list->getUintProperty(0)))
            Stream(self)->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, refusal);
    }
    StreamCall call = CommandRecord("play");
    const uint32_t count = std::min<uint32_t>(list->getLength(), 4);
    for (uint32_t i = 0; i < count; ++i) {
        const Atom value = list->getUintProperty(i);
        // Start and length go to the server in milliseconds.
        if ((i == 1 || i == 2) && (atomKind(value) == kIntegerType || atomKind(value) == kDoubleType)) {
            call.values.push_back(SolValue::Number(core->number(value) * 1000));
        } else {
            call.values.push_back(AtomToStreamValue(core, value, 0));
        }
    }
    s->EnsureController();
    s->Call(&call);
}

void NetStream__play2(ZvmCore* core, ScriptObject* self, ThunkAtom options) {
    NetStream* s = StreamOf(self);
    if (s == nullptr) return;
    StreamCall call = CommandRecord("play2");
    call.values.push_back(AtomToStreamValue(core, Atom(options), 0));
    s->EnsureController();
    s->Call(&call);
}

void NetStream__dispose(ZvmCore*, ScriptObject* self) {
    if (NetStream* s = StreamOf(self)) s->ResetAndClose();
}

void NetStream_invokeCall(ZvmCore* core, ScriptObject* self, String* command, ScriptObject* args) {
    NetStream* s = StreamOf(self);
    if (s == nullptr || command == nullptr) return;
    const std::string name = TextOf(command);
    StreamCall call = CommandRecord(name.c_str());
    if (ArrayObject* list = args != nullptr ? reinterpret_cast<ZvmObject*>(args)->asArrayObject() : nullptr) {
        const uint32_t count = list->getLength();
        for (uint32_t i = 0; i < count; ++i)
            call.values.push_back(AtomToStreamValue(core, list->getUintProperty(i), 0));
    }
    s->EnsureController();
    s->Call(&call);
}

// A command with a responder: the record carries an object in the responder's place, so the
// stream asks its connection for a pending call; the token it got goes back to script, which
// keeps the responder under it. Commands the stream handles itself (play, seek, ...) get none.
double NetStream__call(ZvmCore* core, ScriptObject* self, String* command, bool wantAnswer, ScriptObject* args) {
    ScriptStream* s = StreamOf(self);
    if (s == nullptr || command == nullptr) return 0;
    const std::string name = TextOf(command);
    if (name.empty()) return 0;
    StreamCall call = CommandRecord(name.c_str());
    if (wantAnswer) call.values[2] = SolValue::Object();
    if (ArrayObject* list = args != nullptr ? reinterpret_cast<ZvmObject*>(args)->asArrayObject() : nullptr) {
        const uint32_t count = list->getLength();
        for (uint32_t i = 0; i < count; ++i)
            call.values.push_back(AtomToStreamValue(core, list->getUintProperty(i), 0));
    }
    ScriptConnection* connection = s->connection();
    connection->TakeStreamCallToken();
    s->EnsureController();
    s->Call(&call);
    return double(connection->TakeStreamCallToken());
}

void NetStream__answer(ZvmCore* core, ScriptObject* self, ScriptObject* responder, bool result, Atom value) {
    NetConnection__answer(core, self, responder, result, value);
}

// The handler's name and its values, as the subscribers of the published stream receive them.
void NetStream__send(ZvmCore* core, ScriptObject* self, ScriptObject* args) {
    NetStream* s = StreamOf(self);
    ArrayObject* list = args != nullptr ? reinterpret_cast<ZvmObject*>(args)->asArrayObject() : nullptr;
    if (s == nullptr || list == nullptr) return;
    StreamValues values;
    const uint32_t count = list->getLength();
    for (uint32_t i = 0; i < count; ++i) values.push_back(AtomToStreamValue(core, list->getUintProperty(i), 0));
    s->SendData(values);
}

void NetStream__attachCamera(ZvmCore*, ScriptObject* self, ScriptObject* camera, int32_t snapshotMilliseconds) {
    NetStream* s = StreamOf(self);
    if (s == nullptr) return;
    s->EnsureController();
    auto* device = camera != nullptr ? dynamic_cast<CameraObject*>(reinterpret_cast<ZvmObject*>(camera)) : nullptr;
    s->AttachCamera(device != nullptr ? device->instance() : nullptr, true, snapshotMilliseconds, true);
}

void NetStream__attachAudio(ZvmCore*, ScriptObject* self, ScriptObject* microphone) {
    NetStream* s = StreamOf(self);
    if (s == nullptr) return;
    s->EnsureController();
    auto* device =
        microphone != nullptr ? dynamic_cast<MicrophoneObject*>(reinterpret_cast<ZvmObject*>(microphone)) : nullptr;
    s->AttachMicrophone(device != nullptr ? device->instance() : nullptr);
}

bool NetStream__getUseHardwareDecoder(ZvmCore*, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    return s == nullptr || s->useHardwareDecoder;
}

bool NetStream__setUseHardwareDecoder(ZvmCore*, ScriptObject* self, bool value) {
    NetStream* s = StreamOf(self);
    return s != nullptr && s->SetUseHardwareDecoder(value);
}

void NetStream_invokeNumber(ZvmCore*, ScriptObject* self, int32_t method, double value) {
    // A waiting group stream may still be closed.
    if (method != NetStreamObject::kClose) StreamOf(self);
    Stream(self)->InvokeNumber(method, value);
}

double NetStream_getNumber(ZvmCore*, ScriptObject* self, int32_t method) {
    StreamOf(self);
    return Stream(self)->GetNumber(method);
}

// The multicast settings and statistics of a stream on a groupspec.
double NetStream_multicastSetting(ZvmCore*, ScriptObject* self, int32_t index) {
    NetStream* s = StreamOf(self);
    return s != nullptr && s->Host() != nullptr ? s->Host()->GroupMulticastSetting(s, index) : 0;
}

void NetStream_setMulticastSetting(ZvmCore*, ScriptObject* self, int32_t index, double value) {
    NetStream* s = StreamOf(self);
    if (s != nullptr && s->Host() != nullptr) s->Host()->SetGroupMulticastSetting(s, index, value);
}

ScriptObject* NetStream_multicastInfoValues(ZvmCore* core, ScriptObject* self) {
    double values[19] = {};
    NetStream* s = StreamOf(self);
    if (s == nullptr || s->Host() == nullptr || !s->Host()->GroupMulticastInfo(s, values)) return nullptr;
    PlayerZvmCore* host = PlayerCoreOf(core);
    ArrayObject* array = ArrayClass::newArray(host->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (double value : values) array->push(core->doubleToAtom(value));
    return reinterpret_cast<ScriptObject*>(array);
}

ScriptObject* NetStream_infoValues(ZvmCore* core, ScriptObject* self) {
    double values[kStreamInfoFigures];
    StreamInfoFigures(StreamOf(self), values);
    Atom atoms[kStreamInfoFigures];
    for (int i = 0; i < kStreamInfoFigures; ++i) atoms[i] = core->doubleToAtom(values[i]);
    ClassClosure* arrays = PlayerCoreOf(core)->toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex);
    return reinterpret_cast<ScriptObject*>(ArrayClass::newArrayFromAtoms(arrays, atoms, kStreamInfoFigures));
}

namespace {

ThunkAtom StoredValue(ZvmCore* core, const StreamValue& value) {
    if (!value) return kNullAtom;
    return StreamValueToAtom(PlayerCoreOf(core), value.get(), 0);
}

}  // namespace

ThunkAtom NetStream_infoMetaData(ZvmCore* core, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    return s != nullptr ? StoredValue(core, s->GetMetaData()) : kNullAtom;
}

ThunkAtom NetStream_infoXmpData(ZvmCore* core, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    return s != nullptr ? StoredValue(core, s->GetXmpData()) : kNullAtom;
}

String* NetStream_infoUri(ZvmCore* core, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    if (s == nullptr || s->connectionUri.empty()) return nullptr;
    return core->newStringUTF8(s->connectionUri.c_str());
}

String* NetStream_infoResourceName(ZvmCore* core, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    if (s == nullptr || s->resourceName.empty()) return nullptr;
    return core->newStringUTF8(s->resourceName.c_str());
}

void NetStream_appendBytes(ZvmCore*, ScriptObject* self, ScriptObject* bytes) {
    NetStream* s = StreamOf(self);
    if (s == nullptr || bytes == nullptr || !s->appendBytesMode)
        Stream(self)->toplevel()->throwArgumentErrorId(kInvalidParameterError);
    ByteArrayData& data = reinterpret_cast<ByteArrayObject*>(bytes)->data();
    // Empty bytes still end a finished stream's end of data.
    s->AppendBytes(data.bytes(), data.length());
}

void NetStream_appendBytesAction(ZvmCore*, ScriptObject* self, String* action) {
    NetStream* s = StreamOf(self);
    if (s == nullptr || action == nullptr || !s->appendBytesMode)
        Stream(self)->toplevel()->throwArgumentErrorId(kInvalidParameterError);
    char text[32] = {};
    {
        StringUtf8Buffer utf8(action);
        std::snprintf(text, sizeof text, "%s", utf8.c_str());
    }
    if (!s->AppendBytesAction(text)) Stream(self)->toplevel()->throwArgumentErrorId(kInvalidParameterError);
}

bool NetStream_infoIsLive(ZvmCore*, ScriptObject* self) {
    NetStream* s = StreamOf(self);
    if (s == nullptr) return false;
    if (s->directQueue.active) return true;
    TMutexLocker hold(&s->receiveQueue.Lock());
    return !s->receiveQueue.isPlayStream;
}

void NetStream__attach(ZvmCore*, ScriptObject* self, ScriptObject* connection) {
    Stream(self)->Attach(reinterpret_cast<ZvmObject*>(connection));
}

}  // namespace zvmglue
