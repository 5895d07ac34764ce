#include "zvmglue/medianet/NetGroupGlue.h"

#include <atomic>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/SecurityPolicy/Sha256.h"
#include "core/groupcore/Groupspec.h"
#include "core/groupcore/GroupspecJoin.h"
#include "core/groupcore/GroupspecText.h"
#include "core/netconnection/TeleSocket.h"
#include "core/sharedobject/SolValue.h"
#include "platform/PlayerTrace.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/NetConnectionGlue.h"
#include "zvmglue/medianet/ScriptAmf0.h"
#include "zvmglue/medianet/ScriptAmf3Value.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglueNatives.h"

namespace {

constexpr uint32_t kAmf3Encoding = 3;

std::string TextOfAtom(ZvmCore* core, Atom atom) {
    if (atomIsNull(atom) || atomKind(atom) == kSpecialType) return std::string();
    StringUtf8Buffer text(core->string(atom));
    return text.c_str();
}

bool IsStringOrNull(Atom atom) { return atomKind(atom) == kStringType || atom == kNullAtom; }

// A message as the connection's object encoding writes it; false when it does not write.
bool Serialise(Toplevel* toplevel, Atom value, uint32_t encoding, std::vector<uint8_t>* bytes) {
    if (encoding == kAmf3Encoding) {
        std::string written;
        if (!EncodeScriptAmf3Value(toplevel, value, &written)) return false;
        bytes->assign(written.begin(), written.end());
        return true;
    }
    ScriptAmf0Encoder encoder(toplevel);
    std::shared_ptr<SolValue> sol;
    if (!encoder.Encode(value, &sol)) return false;
    SolAmf0Writer writer(bytes);
    writer.PutValue(sol);
    return true;
}

Atom Deserialise(Toplevel* toplevel, const std::vector<uint8_t>& bytes, uint32_t encoding) {
    if (encoding == kAmf3Encoding) return DecodeScriptAmf3Value(toplevel, std::string(bytes.begin(), bytes.end()));
    SolAmf0Reader reader(bytes.data(), bytes.size(), 0);
    std::shared_ptr<SolValue> sol;
    if (!reader.ReadValue(&sol)) return kUndefinedAtom;
    ScriptAmf0Decoder decoder(toplevel);
    return decoder.Decode(sol);
}

// The message ID of a post: the digest of its bytes in lower-case hexadecimal.
std::string MessageId(const std::vector<uint8_t>& bytes) {
    uint8_t digest[kSha256DigestBytes];
    Sha256Hash(bytes.data(), static_cast<uint32_t>(bytes.size()), digest);
    return encodeGroupspecHex(digest, sizeof(digest));
}

Atom TextAtom(ZvmCore* core, const std::string& text) { return core->newStringUTF8(text.c_str())->toAtom(); }

void SetText(PlayerZvmCore* host, ZvmObject* info, const char* name, const std::string& value) {
    info->setAtomProperty(host->internConstantString(name)->toAtom(), TextAtom(host, value));
}

bool P2PDisabled(ScriptConnection* connection) {
    CorePlayer* player = connection->host()->player();
    const CoreGlobals* globals = player != nullptr ? player->globals() : nullptr;
    return globals != nullptr && globals->settings().rtmfpP2PDisable;
}

}  // namespace

// ---- The record.

LegacyNetGroup::LegacyNetGroup(ScriptConnection* connection, NetGroupObject* owner)
    : m_connection(connection), m_owner(owner) {}

LegacyNetGroup::~LegacyNetGroup() { Leave(); }

RtmfpConnection* LegacyNetGroup::Rtmfp() const {
    TeleSocket* socket = m_connection != nullptr ? m_connection->socket() : nullptr;
    return socket != nullptr ? socket->Rtmfp() : nullptr;
}

bool LegacyNetGroup::Connected() const {
    RtmfpConnection* rtmfp = Rtmfp();
    return m_connection != nullptr && m_connection->IsConnected() && rtmfp != nullptr &&
           rtmfp->state() == RtmfpConnection::kConnected;
}

void LegacyNetGroup::Join(const char* groupspec, bool hasGroupspec) {
    if (!hasGroupspec) return;
    m_groupspec = groupspec;
    if (m_groupspec.size() < 2 || (m_groupspec[0] != 'G' && m_groupspec[0] != 'g') || m_groupspec[1] != ':') {
        OnRtmfpGroupStatus("NetGroup.Connect.Failed", "error");
        return;
    }
    PlayerTrace("Connecting to group %s\n", m_groupspec.c_str());
    // A group of peers needs the user's leave: a remembered refusal is reported, a question still
    // open leaves the group unjoined.
    bool rejected = false;
    if (PeerToPeerBlocked(&rejected)) {
        if (rejected) OnRtmfpGroupStatus("NetGroup.Connect.Rejected", "error");
        return;
    }
    // The connection reports the join's outcome to this record.
    if (RtmfpConnection* rtmfp = Rtmfp()) m_group = rtmfp->joinGroup(m_groupspec, static_cast<RtmfpGroupTarget*>(this));
}

bool LegacyNetGroup::PeerToPeerBlocked(bool* rejected) const {
    if (rejected != nullptr) *rejected = false;
    if (m_connection == nullptr || checkGroupspec(m_groupspec) != kGroupspecValid) return false;
    return m_connection->CheckPeerAssist(nullptr, rejected);
}

void LegacyNetGroup::Leave() {
    if (m_group == nullptr) return;
    GroupHandle* handle = m_group;
    m_group = nullptr;
    if (RtmfpConnection* rtmfp = Rtmfp()) rtmfp->closeGroup(handle);
}

void LegacyNetGroup::Close() {
    if (m_inStatusDispatch) {
        m_closePending = true;
        return;
    }
    if (m_closed) return;
    m_closed = true;
    if (m_connection != nullptr && !m_connection->host()->tearingDown()) m_connection->PostGroupClosed(this);
    Leave();
    std::lock_guard<std::recursive_mutex> hold(m_callbackLock);
    m_callbacks.clear();
}

void LegacyNetGroup::Detach() {
    m_owner = nullptr;
    m_closed = true;
    Leave();
    std::deque<Deferred> left;
    {
        std::lock_guard<std::recursive_mutex> hold(m_callbackLock);
        left.swap(m_callbacks);
    }
    for (const Deferred& deferred : left) {
        if (!deferred.event) ForwardUnhandled(deferred.code, deferred.level);
    }
}

void LegacyNetGroup::ForwardUnhandled(const std::string& code, const std::string& level) {
    // With its object gone no handler hears the group: an error goes to the connection instead,
    // as an unhandled error status does.
    if (m_connection == nullptr || m_connection->host()->tearingDown() || strcasecmp(level.c_str(), "error") != 0)
        return;
    m_connection->PostGroupStatus(code, level);
}

void LegacyNetGroup::ConnectionGone() {
    Leave();
    m_closed = true;
    if (m_owner != nullptr) m_owner->setRecord(nullptr);
    m_owner = nullptr;
    m_connection = nullptr;
}

void LegacyNetGroup::OnRtmfpGroupStatus(const std::string& code, const std::string& level) {
    if (dead()) {
        ForwardUnhandled(code, level);
        return;
    }
    Deferred deferred;
    deferred.code = code;
    deferred.level = level;
    Queue(std::move(deferred));
}

void LegacyNetGroup::OnRtmfpGroupEvent(const RtmfpEvent& event) {
    Deferred deferred;
    deferred.code = event.code;
    deferred.level = "status";
    deferred.event = std::make_shared<RtmfpEvent>(event);
    Queue(std::move(deferred));
}

void LegacyNetGroup::Queue(Deferred deferred) {
    if (m_closed) return;
    std::lock_guard<std::recursive_mutex> hold(m_callbackLock);
    m_callbacks.push_back(std::move(deferred));
}

void LegacyNetGroup::DrainCallbacks() {
    for (;;) {
        Deferred deferred;
        {
            std::lock_guard<std::recursive_mutex> hold(m_callbackLock);
            if (m_callbacks.empty()) return;
            deferred = std::move(m_callbacks.front());
            m_callbacks.pop_front();
        }
        Deliver(deferred);
        if (m_closePending && !m_inStatusDispatch) {
            m_closePending = false;
            Close();
        }
    }
}

void LegacyNetGroup::Deliver(const Deferred& deferred) {
    NetGroupObject* owner = m_owner;
    if (owner == nullptr || m_closed || owner->statusHandler() == nullptr || m_connection == nullptr) return;
    PlayerZvmCore* host = m_connection->host();
    if (!EventDispatcherObject::CanDispatchEvents(host)) return;
    ZvmObject* handler = owner->statusHandler();
    const uint32_t encoding = owner->objectEncoding();
    const Deferred* record = &deferred;
    const std::string messageId = record->event ? MessageId(record->event->bytes) : std::string();
    const char* messageIdText = messageId.c_str();
    m_inStatusDispatch = true;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            ClassClosure* objects = host->toplevel()->getBuiltinClass(Toplevel::kObjectClassIndex);
            Atom objectArgs[1] = {objects->toAtom()};
            auto* info = static_cast<ZvmObject*>(atomPtr(objects->construct(0, objectArgs)));
            SetText(host, info, "code", record->code);
            SetText(host, info, "level", record->level);
            if (const RtmfpEvent* event = record->event.get()) {
                const Atom message = host->internConstantString("message")->toAtom();
                switch (event->type) {
                case RtmfpEvent::kPostingNotify:
                    info->setAtomProperty(message, Deserialise(host->toplevel(), event->bytes, encoding));
                    info->setAtomProperty(host->internConstantString("messageID")->toAtom(),
                                          host->newStringUTF8(messageIdText)->toAtom());
                    break;
                case RtmfpEvent::kSendToNotify:
                    info->setAtomProperty(message, Deserialise(host->toplevel(), event->bytes, encoding));
                    SetText(host, info, "from", event->from);
                    info->setAtomProperty(host->internConstantString("fromLocal")->toAtom(),
                                          event->fromLocal ? kTrueAtom : kFalseAtom);
                    break;
                case RtmfpEvent::kNeighbor:
                    SetText(host, info, "neighbor", event->neighbor);
                    SetText(host, info, "peerID", event->peerId);
                    break;
                case RtmfpEvent::kStreamPublishNotify: SetText(host, info, "name", event->name); break;
                case RtmfpEvent::kFetch:
                case RtmfpEvent::kObjectRequest:
                case RtmfpEvent::kFetchResult:
                    info->setAtomProperty(host->internConstantString("index")->toAtom(),
                                          host->doubleToAtom(static_cast<double>(event->index)));
                    if (event->type == RtmfpEvent::kObjectRequest) {
                        info->setAtomProperty(host->internConstantString("requestID")->toAtom(),
                                              host->intToAtom(event->requestId));
                    } else if (event->type == RtmfpEvent::kFetchResult) {
                        info->setAtomProperty(host->internConstantString("object")->toAtom(),
                                              Deserialise(host->toplevel(), event->bytes, encoding));
                    }
                    break;
                default: break;
                }
            }
            Atom argv[2] = {kNullAtom, info->toAtom()};
            invokeCall(handler, 1, argv);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    m_inStatusDispatch = false;
}

// ---- The object.

namespace {
// Numbers stay within what a script number holds exactly: past 2^53 - 1 they start again at 0.
constexpr int64_t kLastInstanceNumber = (int64_t{1} << 53) - 1;
std::atomic<int64_t> g_nextInstanceNumber{0};

int64_t NextInstanceNumber() {
    int64_t number = g_nextInstanceNumber.load();
    while (!g_nextInstanceNumber.compare_exchange_weak(number, number >= kLastInstanceNumber ? 0 : number + 1)) {
    }
    return number;
}
}  // namespace

NetGroupObject::NetGroupObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate), m_instanceNumber(NextInstanceNumber()) {}

NetGroupObject::~NetGroupObject() {
    PlayerTrace("Destroying group %08x\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
    // The record is freed by the connection's next delivery, outside the sweep.
    if (m_record != nullptr) m_record->Detach();
    m_record = nullptr;
}

uint32_t NetGroupObject::objectEncoding() const {
    auto* connection = static_cast<NetConnectionObject*>(static_cast<ZvmObject*>(m_connection));
    return connection != nullptr ? connection->objectEncoding() : 0;
}

void NetGroupObject::Construct(ZvmObject* connectionObject, String* groupspec, ZvmObject* status) {
    auto* connection = dynamic_cast<NetConnectionObject*>(connectionObject);
    if (connection == nullptr) toplevel()->throwTypeErrorNamed(kNullArgumentError, "connection");
    ScriptConnection* link = connection->link();
    if (link == nullptr || !link->IsConnected()) toplevel()->throwArgumentErrorId(kNotConnectedError);
    TeleSocket* socket = link->socket();
    RtmfpConnection* rtmfp = socket != nullptr ? socket->Rtmfp() : nullptr;
    if (rtmfp == nullptr || rtmfp->state() != RtmfpConnection::kConnected) {
        toplevel()->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotRtmfpError, groupspec);
    }
    m_status = status;
    m_connection = connection;
    m_record = link->NewGroup(this);
    // The administrator may turn peer-to-peer off: the group then never joins nor reports.
    if (P2PDisabled(link)) return;
    if (groupspec == nullptr) return;
    StringUtf8Buffer text(groupspec);
    m_record->Join(text.c_str(), true);
}

LegacyNetGroup* NetGroupObject::ConnectedRecord(bool needsPeerToPeer) {
    if (m_record == nullptr) toplevel()->throwErrorOfClass(Toplevel::kErrorClassIndex, kNoPeerError);
    if (!m_record->Connected()) toplevel()->throwArgumentErrorId(kNotConnectedError);
    if (needsPeerToPeer && m_record->PeerToPeerBlocked(nullptr)) {
        toplevel()->throwErrorOfClass(Toplevel::kErrorClassIndex, kNoPeerError);
    }
    return m_record;
}

namespace {

// A command with its arguments checked; runs no script, so it may hold C++ objects.
Atom RunCommand(PlayerZvmCore* host, NetGroupObject* self, LegacyNetGroup* record, int32_t code, uint32_t argc,
                const Atom* argv) {
    RtmfpConnection* rtmfp = record->Rtmfp();
    GroupHandle* group = record->group();
    switch (code) {
    case NetGroupObject::kPost:
    case NetGroupObject::kSendToNearest:
    case NetGroupObject::kSendToNeighbor: {
        if (code == NetGroupObject::kPost && argc != 1) return kUndefinedAtom;
        if (code == NetGroupObject::kSendToNearest &&
            (argc != 4 || !IsStringOrNull(argv[1]) || !IsStringOrNull(argv[2]) || !IsStringOrNull(argv[3]))) {
            return kUndefinedAtom;
        }
        if (code == NetGroupObject::kSendToNeighbor && (argc != 2 || !IsStringOrNull(argv[1]))) return kUndefinedAtom;
        std::vector<uint8_t> bytes;
        if (!Serialise(host->toplevel(), argv[0], self->objectEncoding(), &bytes)) {
            return code == NetGroupObject::kPost ? kNullAtom : TextAtom(host, "error");
        }
        const auto length = static_cast<uint32_t>(bytes.size());
        if (code == NetGroupObject::kPost) {
            if (rtmfp == nullptr || !rtmfp->groupPost(group, bytes.data(), length)) return kNullAtom;
            return TextAtom(host, MessageId(bytes));
        }
        if (rtmfp == nullptr) return kNullAtom;
        if (code == NetGroupObject::kSendToNeighbor) {
            const std::string mode = TextOfAtom(host, argv[1]);
            return TextAtom(host, rtmfp->groupSendToNeighbor(group, bytes.data(), length,
                                                             argv[1] == kNullAtom ? nullptr : mode.c_str()));
        }
        return TextAtom(host, rtmfp->groupSendToNearest(group, bytes.data(), length, TextOfAtom(host, argv[1]),
                                                        TextOfAtom(host, argv[2]), TextOfAtom(host, argv[3])));
    }
    case NetGroupObject::kGetReceiveMode:
        return TextAtom(host, rtmfp != nullptr ? rtmfp->groupReceiveMode(group) : std::string());
    case NetGroupObject::kSetReceiveMode:
        if (argc != 1 || atomKind(argv[0]) != kStringType || atomIsNull(argv[0])) return kUndefinedAtom;
        if (rtmfp != nullptr) rtmfp->setGroupReceiveMode(group, TextOfAtom(host, argv[0]).c_str());
        return kUndefinedAtom;
    case NetGroupObject::kGetEstimatedMemberCount:
        return host->doubleToAtom(rtmfp != nullptr ? rtmfp->groupEstimatedMemberCount(group) : 0);
    case NetGroupObject::kGetNeighborCount:
        return host->doubleToAtom(rtmfp != nullptr ? rtmfp->groupNeighborCount(group) : 0);
    case NetGroupObject::kGetLocalCoverageFrom:
    case NetGroupObject::kGetLocalCoverageTo:
        if (rtmfp == nullptr) return kNullAtom;
        return TextAtom(host, code == NetGroupObject::kGetLocalCoverageFrom ? rtmfp->groupLocalCoverageFrom(group)
                                                                            : rtmfp->groupLocalCoverageTo(group));
    case NetGroupObject::kAddNeighbor:
    case NetGroupObject::kAddMemberHint: {
        if (argc != 1 || atomKind(argv[0]) != kStringType || atomIsNull(argv[0])) return kUndefinedAtom;
        if (rtmfp == nullptr) return kFalseAtom;
        const std::string peerId = TextOfAtom(host, argv[0]);
        const bool added = code == NetGroupObject::kAddNeighbor ? rtmfp->groupAddNeighbor(group, peerId, {})
                                                                : rtmfp->groupAddMemberHint(group, peerId, {});
        return added ? kTrueAtom : kFalseAtom;
    }
    case NetGroupObject::kGetReplicationStrategy:
        return TextAtom(host, rtmfp != nullptr ? rtmfp->groupReplicationStrategy(group) : "lowestFirst");
    case NetGroupObject::kSetReplicationStrategy:
        if (argc != 1 || atomKind(argv[0]) != kStringType || atomIsNull(argv[0])) return kUndefinedAtom;
        if (rtmfp != nullptr) rtmfp->setGroupReplicationStrategy(group, TextOfAtom(host, argv[0]).c_str());
        return kUndefinedAtom;
    case NetGroupObject::kUpdateHaveBlocks:
    case NetGroupObject::kUpdateWantBlocks: {
        // The script checked both bounds: whole numbers from 0 to 2^53.
        if (argc != 3 || rtmfp == nullptr) return kUndefinedAtom;
        const double start = host->number(argv[1]);
        const double end = host->number(argv[2]);
        if (!(start >= 0 && end >= 0 && start <= 9007199254740992.0 && end <= 9007199254740992.0)) {
            return kUndefinedAtom;
        }
        rtmfp->groupUpdateObjects(group, code == NetGroupObject::kUpdateHaveBlocks, static_cast<uint64_t>(start),
                                  static_cast<uint64_t>(end), argv[0] == kTrueAtom);
        return kUndefinedAtom;
    }
    case NetGroupObject::kWriteRequestedBlock: {
        if (argc != 2 || rtmfp == nullptr) return kUndefinedAtom;
        std::vector<uint8_t> bytes;
        if (!Serialise(host->toplevel(), argv[1], self->objectEncoding(), &bytes)) return kUndefinedAtom;
        rtmfp->groupWriteRequestedObject(group, host->integer(argv[0]), bytes.data(),
                                         static_cast<uint32_t>(bytes.size()));
        return kUndefinedAtom;
    }
    case NetGroupObject::kDenyRequestedBlock:
        if (argc == 1 && rtmfp != nullptr) rtmfp->groupDenyRequestedObject(group, host->integer(argv[0]));
        return kUndefinedAtom;
    default: return kUndefinedAtom;
    }
}

}  // namespace

Atom NetGroupObject::Invoke(int32_t code, uint32_t argc, const Atom* argv) {
    if (code == kClose) {
        if (m_record != nullptr) m_record->Close();
        return kUndefinedAtom;
    }
    LegacyNetGroup* record = ConnectedRecord();
    return RunCommand(PlayerCoreOf(core()), this, record, code, argc, argv);
}

// ---- Class object.

NetGroupClass::NetGroupClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* NetGroupClass::create(VTable* cvtable) { return createNative<NetGroupClass>(cvtable); }
ZvmObject* NetGroupClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<NetGroupObject>(cls); }

namespace zvmglue {

namespace {
NetGroupObject* Group(ScriptObject* self) { return reinterpret_cast<NetGroupObject*>(self); }

String* TextOrNull(ZvmCore* core, const std::string& text) {
    return text.empty() ? nullptr : core->newStringUTF8(text.c_str());
}
}  // namespace

void NetGroup_ctor(ZvmCore*, ScriptObject* self, ScriptObject* connection, String* groupspec, ScriptObject* status) {
    Group(self)->Construct(reinterpret_cast<ZvmObject*>(connection), groupspec, reinterpret_cast<ZvmObject*>(status));
}

ThunkAtom NetGroup_invoke(ZvmCore*, ScriptObject* self, int32_t code, uint32_t restCount, const ThunkAtom* rest) {
    return static_cast<ThunkAtom>(Group(self)->Invoke(code, restCount, reinterpret_cast<const Atom*>(rest)));
}

String* NetGroup_convertPeerIDToGroupAddress(ZvmCore* core, ScriptObject* self, String* peerId) {
    LegacyNetGroup* record = Group(self)->ConnectedRecord(false);
    RtmfpConnection* rtmfp = record->Rtmfp();
    if (rtmfp == nullptr || peerId == nullptr) return nullptr;
    StringUtf8Buffer text(peerId);
    return TextOrNull(core, rtmfp->groupConvertPeerIDToGroupAddress(record->group(), text.c_str()));
}

ScriptObject* NetGroup_statistics(ZvmCore* core, ScriptObject* self) {
    NetGroupObject* group = Group(self);
    LegacyNetGroup* record = group->record();
    if (record == nullptr)
        group->toplevel()->throwErrorOfClass(Toplevel::kErrorClassIndex, NetGroupObject::kNoPeerError);
    double values[8] = {};
    RtmfpConnection* rtmfp = record->Rtmfp();
    if (rtmfp != nullptr && record->Connected() && record->group() != nullptr) {
        rtmfp->groupStatistics(record->group(), values);
    }
    Toplevel* top = group->toplevel();
    ArrayObject* array = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (double value : values) array->push(core->doubleToAtom(value));
    return reinterpret_cast<ScriptObject*>(array);
}

String* NetGroup_localCoverageFrom(ZvmCore* core, ScriptObject* self) {
    LegacyNetGroup* record = Group(self)->ConnectedRecord(false);
    RtmfpConnection* rtmfp = record->Rtmfp();
    return rtmfp != nullptr ? TextOrNull(core, rtmfp->groupLocalCoverageFrom(record->group())) : nullptr;
}

String* NetGroup_localCoverageTo(ZvmCore* core, ScriptObject* self) {
    LegacyNetGroup* record = Group(self)->ConnectedRecord(false);
    RtmfpConnection* rtmfp = record->Rtmfp();
    return rtmfp != nullptr ? TextOrNull(core, rtmfp->groupLocalCoverageTo(record->group())) : nullptr;
}

}  // namespace zvmglue
