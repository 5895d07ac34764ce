#include "core/sdoactions/NativeLocalConnection.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/lcexchangedata/LcExchangeData.h"
#include "core/lcexchangedata/LcSharedSegment.h"
#include "core/localconnection/LcMessageHeader.h"
#include "core/localconnection/LcSenderCheck.h"
#include "core/localconnection/LocalConnectionManager.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/LegacyValueConversion.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/PlayerTelemetry.h"

namespace {

constexpr int64_t kConnect = 0;
constexpr int64_t kSend = 1;
constexpr int64_t kClose = 2;
constexpr int64_t kDomain = 3;
constexpr int64_t kGetIsPerUser = 4;
constexpr int64_t kSetIsPerUser = 5;
constexpr int64_t kConstruct = 6;

constexpr int32_t kNetworkingNone = 2;
constexpr char kLegacyListenerVersion = '3';

// The native record of a LocalConnection object. The context is that of the code that made the
// object: its names, sends and checks are that content's.
class ScriptLcData final : public ScriptNativeData {
public:
    explicit ScriptLcData(SecurityContext* context) : context(context) {}
    SecurityContext* context;
    bool isPerUser = false;
    bool used = false;
    bool connected = false;
};

ScriptLcData* DataOf(ScriptAtom self) {
    if (!self.IsObject() || self.GetObject() == nullptr) return nullptr;
    ScriptObject* object = self.GetObject();
    if (object->m_type != kObjectLocalConnection) return nullptr;
    return dynamic_cast<ScriptLcData*>(object->NativeData());
}

ScriptAtom Argument(NativeCallInfo* call, int32_t index) {
    return index < call->argc ? call->args[index] : ScriptAtom::Undefined();
}

const std::string& UrlOf(const ScriptLcData& data) {
    static const std::string kNone;
    return data.context != nullptr ? data.context->url : kNone;
}

bool UsesExactDomain(const ScriptLcData& data) { return data.context != nullptr && data.context->UsesExactDomain(); }
int32_t SandboxOf(const ScriptLcData& data) { return data.context != nullptr ? data.context->GetSandboxType() : 0; }
int32_t VersionOf(const ScriptLcData& data) { return data.context != nullptr ? data.context->movieVersion : 0; }

// The name in the block: names with a colon (sends only) and names starting with "_" as given,
// others behind the content's superdomain ("localhost" for local files) and a colon; empty when
// the content has no domain to put in front.
std::string FullName(const std::string& name, const ScriptLcData& data) {
    if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '_')) return name;
    const std::string domain = LcDomainString(UrlOf(data), false);
    return domain.empty() ? std::string() : domain + ":" + name;
}

// Calls a method of the object by name; false when it has none. The result is the call's.
bool CallMethod(ActionInterpreter* in, ScriptObject* object, const char* method, ScriptAtom* args, int32_t argc,
                ScriptAtom* result) {
    const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
    const ScriptAtom function = in->GetMember(self, method);
    if (!function.IsObject() || !function.GetObject()->m_isFunction) return false;
    return in->RunCallback(function, self, args, argc, result);
}

// Connections and queued messages keep their objects from collection while they last.
std::shared_ptr<ScriptObjectHolds> HoldsOf(LegacyLocalConnectionHost* host) {
    return host->player()->Interpreter().NativeHolds();
}

// A legacy connection's listener: calls arrive on its object.
class ScriptLcListener final : public LcListener {
public:
    ScriptLcListener(std::string name, ScriptObject* owner, int32_t sandbox, LegacyLocalConnectionHost* host)
        : LcListener(std::move(name), sandbox, sandbox), m_owner(owner, HoldsOf(host)), m_host(host) {}
    const void* GetOwner() const override { return m_owner.get(); }
    char GetVersionChar() const override { return kLegacyListenerVersion; }
    void Receive(const uint8_t* bytes, size_t length, LcSecurityNotice* notice) override;

private:
    ScriptObjectHold m_owner;  // while the name is registered
    LegacyLocalConnectionHost* m_host;
};

// A legacy connection's message: its outcome comes back to the object's onStatus.
class ScriptLcMessage final : public LcMessage {
public:
    ScriptLcMessage(std::vector<uint8_t> bytes, int32_t version, const ScriptLcData& data, ScriptObject* owner,
                    LegacyLocalConnectionHost* host)
        : LcMessage(std::move(bytes), version, VersionOf(data), SandboxOf(data)), m_owner(owner, HoldsOf(host)),
          m_host(host) {}
    void ReportStatus(bool succeeded) override;

private:
    ScriptObjectHold m_owner;  // until its onStatus
    LegacyLocalConnectionHost* m_host;
};

void ScriptLcMessage::ReportStatus(bool succeeded) {
    ActionPlayer* player = m_host->player();
    if (player->Quitting()) return;
    const ScriptLcData* data = DataOf(ScriptAtom::FromObjectPtr(m_owner.get()));
    EnterSecurityContext enter(player, data != nullptr ? data->context : nullptr);
    ActionInterpreter* in = &player->Interpreter();
    ScriptObject* info = NewScriptOnlyObject(in);
    in->SetMember(ScriptAtom::FromObjectPtr(info), "level", in->NewString(succeeded ? "status" : "error"));
    ScriptAtom arg = ScriptAtom::FromObjectPtr(info);
    ScriptAtom result;
    if (CallMethod(in, m_owner.get(), "onStatus", &arg, 1, &result)) player->DoActions(0);
}

void ShowNotice(ActionPlayer* player, const LcSecurityNotice& notice) {
    if (!notice.pending || player == nullptr) return;
    player->SecurityContexts().ShowLocalSecurityNotice(notice.local, notice.other, notice.otherIsLocal,
                                                       notice.localVersion, notice.otherVersion);
}

void ScriptLcListener::Receive(const uint8_t* bytes, size_t length, LcSecurityNotice* notice) {
    ActionPlayer* player = m_host->player();
    const ScriptLcData* data = DataOf(ScriptAtom::FromObjectPtr(m_owner.get()));
    if (player->Quitting() || data == nullptr) return;
    if (data->context == nullptr) PlayerTrace("SecurityContext is NULL\n");
    EnterSecurityContext enter(player, data->context);
    LcMessageHeader header;
    const size_t used = ParseLcMessageHeader(bytes, length, &header);
    if (used == 0) return;  // malformed: dropped without a report
    ActionInterpreter* in = &player->Interpreter();
    LcReceiver receiver;
    receiver.url = UrlOf(*data);
    receiver.usesExactDomain = UsesExactDomain(*data);
    receiver.dwzVersion = VersionOf(*data);
    receiver.sandbox = SandboxOf(*data);
    const LcLegacyAsk ask = [&](const char* method, const std::string& domain) -> std::optional<bool> {
        ScriptAtom arg = in->NewString(domain);
        ScriptAtom result;
        if (!CallMethod(in, m_owner.get(), method, &arg, 1, &result)) return std::nullopt;
        player->DoActions(0);
        return in->ToBoolean(result);
    };
    const LcSenderVerdict verdict = CheckLegacySender(header, receiver, ask, notice);
    if (!verdict.accepted) {
        PlayerTrace("LocalConnection.send refused: %s to %s\n", verdict.senderText.c_str(), receiver.url.c_str());
        return;
    }
    // The arguments travel last first; a value that does not decode ends them.
    std::vector<std::shared_ptr<SolValue>> values;
    SolAmf0Reader reader(bytes, length, used);
    while (!reader.AtEnd()) {
        std::shared_ptr<SolValue> value;
        if (!reader.ReadValue(&value)) break;
        values.push_back(std::move(value));
    }
    LegacyValueDecoder decoder(in);
    std::vector<ScriptAtom> args;
    for (size_t i = values.size(); i > 0; --i) args.push_back(decoder.Value(values[i - 1]));
    ScriptAtom result;
    if (CallMethod(in, m_owner.get(), header.methodName.c_str(), args.data(), static_cast<int32_t>(args.size()),
                   &result))
        player->DoActions(0);
}

bool Connect(ActionPlayer* player, ScriptObject* self, ScriptLcData* data, NativeCallInfo* call) {
    ActionInterpreter* in = &player->Interpreter();
    const ScriptAtom nameAtom = Argument(call, 0);
    if (call->argc < 1 || player->GetAllowNetworking() == kNetworkingNone || !nameAtom.IsString()) return false;
    const std::string name = in->ToString(nameAtom);
    if (name.empty() || name.find(':') != std::string::npos) return false;
    std::string fullName = FullName(name, *data);
    if (fullName.empty()) return false;
    LegacyLocalConnectionHost* host = LegacyLocalConnectionHost::For(player);
    LocalConnectionManager* manager = host->Manager(data->isPerUser, true);
    if (manager == nullptr) return false;
    data->used = true;
    bool added = false;
    {
        // The block's names are no business of the calling code's context (collector work may run).
        ExitSecurityContext outside(player);
        added =
            manager->AddListener(std::make_unique<ScriptLcListener>(std::move(fullName), self, SandboxOf(*data), host));
    }
    if (!added) return false;
    data->connected = true;
    return true;
}

bool Send(ActionPlayer* player, ScriptObject* self, ScriptLcData* data, NativeCallInfo* call) {
    ActionInterpreter* in = &player->Interpreter();
    if (call->argc < 2 || player->GetAllowNetworking() == kNetworkingNone) return false;
    const ScriptAtom nameAtom = Argument(call, 0);
    const ScriptAtom methodAtom = Argument(call, 1);
    if (nameAtom.IsUndefined() || nameAtom.IsNull() || methodAtom.IsUndefined() || methodAtom.IsNull()) return false;
    const std::string name = in->ToString(nameAtom);
    const std::string method = in->ToString(methodAtom);
    if (name.empty() || method.empty() || LcIsReservedMethodName(method)) return false;
    if (LcDomainString(UrlOf(*data), false).empty()) return false;
    const std::string fullName = FullName(name, *data);
    LegacyLocalConnectionHost* host = LegacyLocalConnectionHost::For(player);
    LocalConnectionManager* manager = host->Manager(data->isPerUser, true);
    if (manager == nullptr) return false;
    data->used = true;
    const int32_t version = manager->GetListenerVersion(fullName.c_str(), SandboxOf(*data));
    LcMessageHeader fields;
    fields.connectionName = fullName;
    fields.domain = LcDomainString(UrlOf(*data), version >= 2);
    fields.exactDomain = UsesExactDomain(*data);
    fields.secure = LcBeginsWithHttps(UrlOf(*data));
    fields.senderSandbox = SandboxOf(*data);
    fields.senderDwzVersion = VersionOf(*data);
    fields.senderLocalPath = LcLocalPathOf(UrlOf(*data));
    fields.objectEncoding = 0;
    fields.methodName = method;
    std::vector<uint8_t> bytes;
    WriteLcMessageHeader(version, fields, &bytes);
    {
        LegacyValueEncoder encoder(in);
        SolAmf0Writer writer(&bytes);
        for (int32_t i = call->argc; i > 2; --i) {
            writer.PutValue(LegacyWireValue(encoder, call->args[i - 1]));
            if (bytes.size() > LcExchangeData::kMaxMessageBytes) return false;
        }
    }
    if (bytes.size() > LcExchangeData::kMaxMessageBytes) return false;
    manager->Enqueue(std::make_unique<ScriptLcMessage>(std::move(bytes), version, *data, self, host));
    return true;
}

}  // namespace

void ReceiveLegacyLocalConnectionMessage(ActionPlayer* player, ScriptObject* object, const uint8_t* bytes,
                                         size_t length) {
    const ScriptLcData* data = DataOf(ScriptAtom::FromObjectPtr(object));
    if (data == nullptr) return;
    ScriptLcListener listener(std::string(), object, SandboxOf(*data), LegacyLocalConnectionHost::For(player));
    LcSecurityNotice notice;
    listener.Receive(bytes, length, &notice);
    ShowNotice(player, notice);
}

void LegacyLocalConnectionHost::Configure(ActionPlayer* player, const LegacyLocalConnectionConfig& config) {
    player->LocalConnections() = std::make_shared<LegacyLocalConnectionHost>(player, config);
}

LegacyLocalConnectionHost* LegacyLocalConnectionHost::For(ActionPlayer* player) {
    if (player->LocalConnections() == nullptr)
        player->LocalConnections() = std::make_shared<LegacyLocalConnectionHost>(player, LegacyLocalConnectionConfig{});
    return player->LocalConnections().get();
}

LegacyLocalConnectionHost::LegacyLocalConnectionHost(ActionPlayer* player, LegacyLocalConnectionConfig config)
    : m_player(player), m_config(std::move(config)) {
    player->AddIdleClient(this);
}

LegacyLocalConnectionHost::~LegacyLocalConnectionHost() {
    m_player->RemoveIdleClient(this);
    CloseAll();
}

void LegacyLocalConnectionHost::CloseAll() {
    // The managers take their names out of the blocks before the blocks are let go.
    for (auto& manager : m_managers) manager.reset();
    for (auto& segment : m_segments) segment.reset();
}

LocalConnectionManager* LegacyLocalConnectionHost::Manager(bool perUser, bool create) {
    const int kind = perUser ? 1 : 0;
    if (m_managers[kind] != nullptr || !create || m_config.noBlocks) return m_managers[kind].get();
    if (m_config.ownBlocks)
        m_segments[kind] = perUser ? std::make_unique<LcSharedSegment>(m_config.perUserKey, m_config.perUserSemaphore)
                                   : std::make_unique<LcSharedSegment>(m_config.sharedKey, m_config.sharedSemaphore);
    else
        m_segments[kind] = std::make_unique<LcSharedSegment>(perUser);
    m_managers[kind] = std::make_unique<LocalConnectionManager>(m_segments[kind].get());
    ActionPlayer* player = m_player;
    m_managers[kind]->showNotice = [player](const LcSecurityNotice& notice) { ShowNotice(player, notice); };
    return m_managers[kind].get();
}

bool LegacyLocalConnectionHost::Service() {
    bool again = false;
    const int32_t now = m_player->GetTime();
    for (auto& manager : m_managers) {
        if (manager == nullptr) continue;
        std::optional<zvm::TelemetrySpan> span;
        if (&manager == &m_managers[0]) span.emplace(m_player->telemetry, ".network.localconnection.idle");
        if (manager->Idle()) manager->NoteActivity(now);
        again = again || manager->HasListeners() || manager->HasQueuedMessages();
    }
    // The shared block's traffic is served at 60 Hz while it is busy, not at the frame rate.
    if (m_managers[0] != nullptr && m_managers[0]->WantsFastWakeUps(now)) m_player->WakeSoonForLocalConnections();
    return again;
}

void LocalConnectionDispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (player == nullptr) return;
    if (call->methodId == kConstruct) {
        // Only a new object without a record becomes a connection.
        ScriptObject* object = call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr;
        if (!call->construct || object == nullptr || !IsPlainObject(object)) return;
        object->m_type = kObjectLocalConnection;
        object->SetNativeData(new ScriptLcData(player->GetCurrentContext()));
        return;
    }
    ScriptLcData* data = DataOf(call->thisAtom);
    if (data == nullptr) return;
    ScriptObject* self = call->thisAtom.GetObject();
    switch (call->methodId) {
    case kConnect: call->result = ScriptAtom::FromBoolean(Connect(player, self, data, call)); break;
    case kSend: call->result = ScriptAtom::FromBoolean(Send(player, self, data, call)); break;
    case kClose: {
        LocalConnectionManager* manager = LegacyLocalConnectionHost::For(player)->Manager(data->isPerUser, true);
        data->used = true;
        const bool removed = manager != nullptr && manager->RemoveListener(self);
        if (removed) data->connected = false;
        call->result = ScriptAtom::FromBoolean(removed);
        break;
    }
    case kDomain: call->result = in->NewString(LcDomainString(UrlOf(*data), UsesExactDomain(*data))); break;
    case kGetIsPerUser: call->result = ScriptAtom::FromBoolean(data->isPerUser); break;
    case kSetIsPerUser:
        if (call->argc > 0) {
            const bool value = in->ToBoolean(call->args[0]);
            // A connection that was used keeps its block.
            if (value != data->isPerUser && !data->used) data->isPerUser = value;
        }
        break;
    default: break;
    }
}
