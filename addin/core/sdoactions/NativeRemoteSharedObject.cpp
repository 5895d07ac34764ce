#include "core/sdoactions/NativeRemoteSharedObject.h"

#include <strings.h>

#include <algorithm>

#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/netconnection/TeleSocket.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyValueConversion.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sharedobject/RemoteSharedObject.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SharedObjectStore.h"

namespace {

constexpr int64_t kConnect = 0;
constexpr int64_t kSend = 1;
constexpr int64_t kFlush = 2;
constexpr int64_t kClose = 3;
constexpr int64_t kGetSize = 4;
constexpr int64_t kSetFps = 5;
// Sends at 12 frames a second until script sets a rate (legacy objects know no movie of their own).
constexpr double kDefaultSendInterval = 1000.0 / 12;

ScriptAtom Argument(NativeCallInfo* call, int32_t index) {
    return index < call->argc ? call->args[index] : ScriptAtom::Undefined();
}

std::string PathOf(const std::string& url) {
    ParsedURL parsed;
    return parsed.Parse(url.c_str()) ? parsed.path : std::string();
}

std::vector<uint8_t> Encoded(const std::shared_ptr<SolValue>& value) {
    std::vector<uint8_t> bytes;
    SolAmf0Writer writer(&bytes);
    writer.PutValue(value);
    return bytes;
}

}  // namespace

class LegacyRemoteSharedObject;

// The native record of a remote object's script object; the object owns it.
class RemoteSharedObjectData final : public ScriptNativeData {
public:
    explicit RemoteSharedObjectData(LegacyRemoteSharedObject* shown) : record(shown) {}
    ~RemoteSharedObjectData() override;
    LegacyRemoteSharedObject* record;
};

// One remote object: the core object, the script object it shows (null once that went), and the
// connection it is bound to.
class LegacyRemoteSharedObject final : public RemoteSharedObject::Peer {
public:
    LegacyRemoteSharedObject(ActionPlayer* owner, ScriptObject* shown, const std::string& objectName,
                             std::string objectUri, bool onServer, bool overTls)
        : player(owner), object(shown), name(objectName), uri(std::move(objectUri)), persistent(onServer),
          secure(overTls), held(shown, owner->Interpreter().NativeHolds()),
          remote(objectName, this, kDefaultSendInterval) {
        remote.flags = (persistent ? 2u : 0u) | (secure ? 8u : 0u);
    }

    double Now() const { return connection != nullptr ? static_cast<double>(connection->StreamClock()) : 0; }

    // What script assigned to or removed from data since the object last looked becomes a change
    // to send. Functions and clips are no values of a shared object and are left alone.
    void FindChanges() {
        ActionInterpreter* in = &player->Interpreter();
        ScriptObject* data = SharedObjectDataOf(in, object);
        if (data == nullptr) return;
        LegacyValueEncoder encoder(in);
        SolValue top;
        encoder.Members(data, &top, SolValue::kMaxNesting);
        for (const auto& [key, value] : top.members) {
            if (!value) continue;
            const RemoteSharedObject::Property* known = remote.Find(key);
            if (known == nullptr || Encoded(known->value) != Encoded(value)) remote.Set(key, value);
        }
        std::vector<std::string> gone;
        for (const RemoteSharedObject::Property& property : remote.properties()) {
            if (property.hidden) continue;
            const bool kept = std::any_of(top.members.begin(), top.members.end(),
                                          [&](const auto& member) { return member.first == property.name; });
            if (!kept) gone.push_back(property.name);
        }
        for (const std::string& key : gone) remote.Delete(key);
    }

    // Writes the properties with their states into the local copy: a flush result of the store.
    int32_t FlushCopy(bool mayAsk, double minDiskSpace) {
        if (copy == nullptr || object == nullptr || player->SharedObjects() == nullptr)
            return SharedObjectStore::kFlushFailed;
        FindChanges();
        SharedObjectStore* store = player->SharedObjects()->store();
        return store->FlushRemoteCopy(*copy, remote.Snapshot(), mayAsk, minDiskSpace);
    }

    void Close() {
        if (copy != nullptr) FlushCopy(true, 0);
        if (connection == nullptr) return;
        FindChanges();
        remote.Close(Now());
        connection = nullptr;
    }

    // ---- RemoteSharedObject::Peer.
    void SendMessage(const std::vector<uint8_t>& body, uint8_t messageType) override {
        if (connection != nullptr && connection->socket() != nullptr)
            connection->socket()->SendSharedObjectMessage(body, messageType);
    }

    void OnSync(const std::vector<RemoteSharedObject::SyncInfo>& changes) override {
        ActionInterpreter* in = &player->Interpreter();
        const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
        LegacyValueDecoder decoder(in);
        ScriptObject* list = NewScriptOnlyObject(in, true);
        for (const RemoteSharedObject::SyncInfo& change : changes) {
            ScriptObject* data = SharedObjectDataOf(in, object);
            if (change.code == "clear") {
                ResetSharedObjectData(in, object);
            } else if (change.code == "delete") {
                if (data != nullptr) data->RemoveVariable(in->Intern(change.name), true);
            } else if (change.code == "change" || change.code == "reject") {
                // The server's value as the object holds it now.
                const RemoteSharedObject::Property* now = remote.Find(change.name);
                if (data != nullptr && now != nullptr)
                    in->SetMember(ScriptAtom::FromObjectPtr(data), in->Intern(change.name), decoder.Value(now->value));
            }
            ScriptObject* info = NewScriptOnlyObject(in);
            const ScriptAtom infoAtom = ScriptAtom::FromObjectPtr(info);
            in->SetMember(infoAtom, "code", in->NewString(change.code));
            if (change.code != "clear") in->SetMember(infoAtom, "name", in->NewString(change.name));
            if (change.oldValue) in->SetMember(infoAtom, "oldValue", decoder.Value(change.oldValue));
            list->AppendElement(in, infoAtom);
        }
        ScriptAtom argument = ScriptAtom::FromObjectPtr(list);
        in->RunCallback(in->GetMember(self, "onSync"), self, &argument, 1);
    }

    void OnStatus(const std::string& code, const std::string& level) override {
        ActionInterpreter* in = &player->Interpreter();
        const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
        ScriptObject* info = NewScriptOnlyObject(in);
        in->SetMember(ScriptAtom::FromObjectPtr(info), "code", in->NewString(code));
        in->SetMember(ScriptAtom::FromObjectPtr(info), "level", in->NewString(level));
        ScriptAtom argument = ScriptAtom::FromObjectPtr(info);
        if (in->RunCallback(in->GetMember(self, "onStatus"), self, &argument, 1)) return;
        // An error the object does not hear is its connection's.
        if (connection == nullptr || strcasecmp(level.c_str(), "error") != 0 || connection->owner() == nullptr) return;
        const ScriptAtom owner = ScriptAtom::FromObjectPtr(connection->owner());
        in->RunCallback(in->GetMember(owner, "onStatus"), owner, &argument, 1);
    }

    void OnHandler(const std::string& handler, const std::vector<std::shared_ptr<SolValue>>& arguments) override {
        ActionInterpreter* in = &player->Interpreter();
        const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
        LegacyValueDecoder decoder(in);
        std::vector<ScriptAtom> values;
        for (const auto& argument : arguments) values.push_back(decoder.Value(argument));
        in->RunCallback(in->GetMember(self, in->Intern(handler)), self, values.data(),
                        static_cast<int32_t>(values.size()));
    }

    ActionPlayer* player;
    ScriptObject* object;
    std::string name;
    std::string uri;
    bool persistent;
    bool secure;
    // getRemote answers the object again, and the server's changes come to it, for the player's life.
    ScriptObjectHold held;
    LegacyConnection* connection = nullptr;
    // The copy on disk (".sor", ".ssr") of an object asked for with a local path; the store owns it.
    LocalSharedObject* copy = nullptr;
    RemoteSharedObject remote;
};

RemoteSharedObjectData::~RemoteSharedObjectData() {
    if (record == nullptr) return;
    record->object = nullptr;
    record->held.Reset(nullptr, nullptr);
}

namespace {

RemoteSharedObjectData* DataRecordOf(ScriptObject* object) {
    if (object == nullptr || object->m_type != kObjectSharedObject) return nullptr;
    return dynamic_cast<RemoteSharedObjectData*>(object->NativeData());
}

}  // namespace

LegacyRemoteSharedObjects::LegacyRemoteSharedObjects(ActionPlayer* player) : m_player(player) {}

LegacyRemoteSharedObjects::~LegacyRemoteSharedObjects() {
    // Script objects that outlive their records no longer reach them.
    for (const auto& record : m_objects)
        if (RemoteSharedObjectData* data = DataRecordOf(record->object)) data->record = nullptr;
}

bool LegacyRemoteSharedObjects::DispatchStatic(ActionInterpreter* in, NativeCallInfo* call) {
    if (call->methodId != kLookupRemoteSharedObject && call->methodId != kCreateRemoteSharedObject) return false;
    const bool create = call->methodId == kCreateRemoteSharedObject;
    const int32_t first = create ? 1 : 0;
    const std::string name = in->ToString(Argument(call, first));
    const ScriptAtom uriAtom = Argument(call, first + 1);
    const ScriptAtom persistence = Argument(call, first + 2);
    const ScriptAtom secureAtom = Argument(call, first + 3);
    // A local path asks for a copy on disk as well: persistent on the server all the same.
    const bool persistent = persistence.IsString() || (persistence.IsBoolean() && persistence.GetBoolean());
    const bool secure = secureAtom.IsBoolean() && secureAtom.GetBoolean();
    const SecurityContext* context = m_player->GetCurrentContext();
    const std::string contextUrl = context != nullptr ? context->url : std::string();
    std::string cleaned;
    const std::string uriText = uriAtom.IsString() ? in->ToString(uriAtom) : std::string();
    const bool haveUri = uriAtom.IsString() && CleanRemoteUrl(uriText.c_str(), &cleaned) != nullptr;
    const bool secureOk = !secure || strncasecmp(contextUrl.c_str(), "https:", 6) == 0;
    // A player kept off the network has no remote objects.
    const bool networking = m_player->GetAllowNetworking() != CorePlayer::kNetworkingNone;
    if (!create) {
        call->result = ScriptAtom::Null();
        if (!networking || !haveUri || !secureOk) return true;
        for (const auto& record : m_objects) {
            if (record->object == nullptr || strcasecmp(record->name.c_str(), name.c_str()) != 0 ||
                strcasecmp(record->uri.c_str(), cleaned.c_str()) != 0 || record->persistent != persistent ||
                record->secure != secure)
                continue;
            call->result = ScriptAtom::FromObjectPtr(record->object);
            // Asked for again with or without a local path, unlike the first time.
            if ((record->copy != nullptr) != persistence.IsString())
                record->OnStatus("SharedObject.BadPersistence", "error");
            return true;
        }
        return true;
    }
    const ScriptAtom target = Argument(call, 0);
    ScriptObject* object = target.IsObject() ? target.GetObject() : nullptr;
    const bool plain = object != nullptr && object->m_type == kObjectPlain && object->NativeData() == nullptr &&
                       !object->m_isFunction && object->m_clip == nullptr;
    if (!networking || !plain || name.empty() || !IsValidObjectName(name.c_str()) || !haveUri || !secureOk ||
        !IsValidRemoteUrl(cleaned.c_str(), contextUrl.c_str())) {
        ReportSharedObjectCreateFailure(in);
        call->result = ScriptAtom::FromBoolean(false);
        return true;
    }
    LocalSharedObject* copy = nullptr;
    if (persistence.IsString()) {
        const std::string localPath = in->ToString(persistence);
        copy = LegacySharedObjectHost::For(m_player)->store()->AttachRemoteCopy(
            LegacySharedObjectSource(context), name, cleaned.c_str(), localPath.c_str(), secure);
        if (copy == nullptr) {
            ReportSharedObjectCreateFailure(in);
            call->result = ScriptAtom::FromBoolean(false);
            return true;
        }
    }
    auto record = std::make_unique<LegacyRemoteSharedObject>(m_player, object, name, cleaned, persistent, secure);
    object->m_type = kObjectSharedObject;
    object->SetNativeData(new RemoteSharedObjectData(record.get()));
    ResetSharedObjectData(in, object);
    if (copy != nullptr) {
        // What the copy kept is the object's data until the server says otherwise.
        record->copy = copy;
        record->remote.flags |= 1;
        record->remote.Load(copy->data);
        ScriptObject* data = SharedObjectDataOf(in, object);
        LegacyValueDecoder decoder(in);
        for (const RemoteSharedObject::Property& property : record->remote.properties())
            if (!property.hidden)
                in->SetMember(ScriptAtom::FromObjectPtr(data), in->Intern(property.name),
                              decoder.Value(property.value));
    }
    m_objects.push_back(std::move(record));
    call->result = ScriptAtom::FromBoolean(true);
    return true;
}

bool LegacyRemoteSharedObjects::DispatchInstance(ActionInterpreter* in, NativeCallInfo* call) {
    RemoteSharedObjectData* data = DataRecordOf(call->thisAtom.IsObject() ? call->thisAtom.GetObject() : nullptr);
    if (data == nullptr) return false;
    LegacyRemoteSharedObject* record = data->record;
    if (record == nullptr) return true;
    switch (call->methodId) {
    case kConnect: {
        call->result = ScriptAtom::FromBoolean(false);
        record->Close();
        LegacyConnection* connection = LegacyConnectionOf(Argument(call, 0));
        if (connection == nullptr || connection->socket() == nullptr || !connection->IsConnected()) return true;
        if (strcasecmp(PathOf(connection->uri()).c_str(), PathOf(record->uri).c_str()) != 0) {
            record->OnStatus("SharedObject.UriMismatch", "error");
            return true;
        }
        const ScriptAtom parameterAtom = Argument(call, 1);
        const bool hasParameter = !parameterAtom.IsNull() && !parameterAtom.IsUndefined();
        const std::string parameter = hasParameter ? in->ToString(parameterAtom) : std::string();
        record->connection = connection;
        record->remote.Bind(hasParameter ? &parameter : nullptr, record->Now());
        call->result = ScriptAtom::FromBoolean(true);
        return true;
    }
    case kSend: {
        LegacyValueEncoder encoder(in);
        std::vector<std::shared_ptr<SolValue>> values;
        for (int32_t i = 0; i < call->argc; ++i) {
            std::shared_ptr<SolValue> value = encoder.Value(call->args[i], SolValue::kMaxNesting);
            values.push_back(value ? value : SolValue::Of(SolValue::kUndefined));
        }
        record->remote.Send(values);
        return true;
    }
    case kSetFps:
        if (record->connection != nullptr) record->FindChanges();
        record->remote.SetFps(in->ToNumber(Argument(call, 0)), record->Now());
        return true;
    case kClose: record->Close(); return true;
    case kGetSize:
        record->FindChanges();
        call->result = in->NewNumber(static_cast<double>(record->remote.StoredSize()));
        return true;
    case kFlush: {
        // Only a copy on disk can be written.
        const double minimum = call->argc > 0 ? in->ToNumber(call->args[0]) : 0;
        const int32_t written = record->FlushCopy(true, minimum > 0 ? minimum : 0);
        if (written == SharedObjectStore::kFlushPending)
            call->result = in->NewString("pending");
        else
            call->result = ScriptAtom::FromBoolean(written == SharedObjectStore::kFlushWritten);
        return true;
    }
    default: return true;
    }
}

bool LegacyRemoteSharedObjects::Service() {
    bool bound = false;
    for (const auto& record : m_objects) {
        if (record->object == nullptr || record->connection == nullptr || !record->remote.bound()) continue;
        if (record->connection->closed()) {
            // Script closed it: what was sent and not confirmed goes again on the next connect.
            record->remote.Disconnect();
            record->connection = nullptr;
            continue;
        }
        bound = true;
        if (!record->remote.connecting()) record->FindChanges();
        record->remote.SendChanges(false, record->Now());
    }
    return bound;
}

void LegacyRemoteSharedObjects::WriteCopies() {
    for (const auto& record : m_objects)
        if (record->copy != nullptr) record->FlushCopy(false, 0);
}

void LegacyRemoteSharedObjects::ConnectionMessage(LegacyConnection* connection, ActionPlayer* player,
                                                  const std::vector<uint8_t>& body, uint8_t messageType) {
    // The connection speaks AMF0: the AMF3 kind cannot be meant for it. What arrives after script
    // (or a reset) closed the connection reaches nobody.
    if (messageType != SoMessage::kAmf0MessageType || connection->closed() || player->SharedObjects() == nullptr)
        return;
    LegacyRemoteSharedObjects* objects = player->SharedObjects()->remotes();
    SoMessage message;
    if (!ReadSoMessage(body.data(), body.size(), false, &message)) return;
    const bool persistent = (message.flags & 2) != 0;
    const bool secure = (message.flags & 8) != 0;
    for (const auto& record : objects->m_objects) {
        if (record->object == nullptr || record->connection != connection || record->persistent != persistent ||
            record->secure != secure)
            continue;
        if (strcasecmp(record->name.c_str(), message.name.c_str()) != 0) continue;
        record->remote.HandleMessage(message);
        return;
    }
}

bool LegacyRemoteSharedObjects::UsesConnection(const LegacyConnection* connection, ActionPlayer* player) {
    if (player->SharedObjects() == nullptr) return false;
    const auto& records = player->SharedObjects()->remotes()->m_objects;
    return std::any_of(records.begin(), records.end(),
                       [connection](const auto& record) { return record->connection == connection; });
}

void LegacyRemoteSharedObjects::ConnectionGone(LegacyConnection* connection, ActionPlayer* player) {
    if (player->SharedObjects() == nullptr) return;
    for (const auto& record : player->SharedObjects()->remotes()->m_objects) {
        if (record->connection != connection) continue;
        record->remote.Disconnect();
        record->connection = nullptr;
    }
}
