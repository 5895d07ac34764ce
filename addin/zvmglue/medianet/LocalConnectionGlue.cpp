// LocalConnection's class object, its listeners and messages, and its natives.
#include "zvmglue/medianet/LocalConnectionGlue.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/EnterSecurityContext.h"
#include "core/Security/SecurityCalls.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/lcexchangedata/LcExchangeData.h"
#include "core/lcexchangedata/LcSharedSegment.h"
#include "core/localconnection/LcMessageHeader.h"
#include "core/localconnection/LocalConnectionManager.h"
#include "core/sharedobject/SolValue.h"
#include "platform/PlayerTrace.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "vm/memory/GC.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptAmf0.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNetworkingNone = 2;
constexpr int32_t kNullArgumentError = 2007;
constexpr int32_t kEmptyArgumentError = 2085;
constexpr int32_t kNetworkingRefusedError = 2146;
constexpr int32_t kBadArgumentError = 2004;
constexpr int32_t kAlreadyConnectedError = 2082;
constexpr int32_t kNotConnectedError = 2083;
constexpr int32_t kTooLongError = 2084;
constexpr int32_t kNotAStringError = 2052;
constexpr int32_t kPerUserAfterUseError = 3316;
constexpr int32_t kNoDescriptorsError = 3691;
constexpr int32_t kSenderRefusedError = 2047;
constexpr int32_t kCallbackFailedError = 2095;
constexpr int32_t kAmf3Encoding = 3;
constexpr int32_t kFirstAmf3ListenerVersion = 4;

// The managers of one host, one per block kind (0 the shared block, 1 the user's).
struct HostManagers {
    PlayerZvmCore* host = nullptr;
    LocalConnectionHostConfig config;
    LcSharedSegment* segments[2] = {nullptr, nullptr};
    LocalConnectionManager* managers[2] = {nullptr, nullptr};
};
// Per host, on the script thread only.
std::vector<HostManagers*>& Hosts() {
    static std::vector<HostManagers*> value;
    return value;
}

HostManagers* HostOf(PlayerZvmCore* host, bool create) {
    for (HostManagers* entry : Hosts())
        if (entry->host == host) return entry;
    if (!create) return nullptr;
    auto* entry = new HostManagers();
    entry->host = host;
    Hosts().push_back(entry);
    return entry;
}

// The manager of the kind, made with its block on first need. `resourceLimit` tells that the
// block could not be attached for lack of descriptors.
LocalConnectionManager* ManagerOf(PlayerZvmCore* host, bool perUser, bool* resourceLimit) {
    *resourceLimit = false;
    HostManagers* entry = HostOf(host, true);
    const int kind = perUser ? 1 : 0;
    if (entry->managers[kind] != nullptr) return entry->managers[kind];
    LcSharedSegment* segment = nullptr;
    if (entry->config.ownBlocks)
        segment = perUser ? new LcSharedSegment(entry->config.perUserKey, entry->config.perUserSemaphore)
                          : new LcSharedSegment(entry->config.sharedKey, entry->config.sharedSemaphore);
    else
        segment = new LcSharedSegment(perUser);
    entry->segments[kind] = segment;
    auto* manager = new LocalConnectionManager(segment);
    // Connections whose objects are garbage give their names up once the objects are freed.
    manager->reclaimOwners = [host](int32_t round) {
        zvm::GC* gc = host->gc();
        if (gc == nullptr) return;
        if (round == LocalConnectionManager::kReapRound)
            gc->zct().reap(true);
        else
            gc->collect();
    };
    entry->managers[kind] = manager;
    *resourceLimit = segment->resourceLimitReached();
    return entry->managers[kind];
}

LocalConnectionObject* AsConnection(ScriptObject* self) { return reinterpret_cast<LocalConnectionObject*>(self); }

PlayerToplevel* TopOf(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

bool IsCallable(Atom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return false;
    auto* object = static_cast<ZvmObject*>(atomPtr(value));
    return isFunctionObject(object) || object->asMethodClosure() != nullptr;
}

ByteArrayObject* NewByteArray(Toplevel* toplevel) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    Atom argv[1] = {cls->toAtom()};
    return static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
}

// The name in the block: names with a colon (sends only) and names starting with "_" as given,
// others behind the sender's superdomain ("localhost" for local files) and a colon.
std::string FullName(const std::string& name, const LcOwnerRecord& owner) {
    if (name.find(':') != std::string::npos || (!name.empty() && name[0] == '_')) return name;
    return LcDomainString(owner.url, false) + ":" + name;
}

void ReceiveFor(PlayerZvmCore* host, LcOwnerRecord* owner, const uint8_t* bytes, size_t length);

// A script-VM connection's listener: calls arrive on its object's client.
class ZvmLcListener final : public LcListener {
public:
    ZvmLcListener(std::string name, LcOwnerRecord* owner, PlayerZvmCore* host)
        : LcListener(std::move(name), owner->sandbox, owner->sandbox), m_owner(owner), m_host(host) {
        owner->Retain();
    }
    ~ZvmLcListener() override { m_owner->Release(); }
    const void* GetOwner() const override { return m_owner->object; }
    char GetVersionChar() const override { return '4'; }
    void Receive(const uint8_t* bytes, size_t length, LcSecurityNotice* notice) override;

private:
    LcOwnerRecord* m_owner;
    PlayerZvmCore* m_host;
};

// A script-VM connection's message: its outcome comes back as a "status" event.
class ZvmLcMessage final : public LcMessage {
public:
    ZvmLcMessage(std::vector<uint8_t> bytes, int32_t version, LcOwnerRecord* owner, PlayerZvmCore* host)
        : LcMessage(std::move(bytes), version, owner->dwzVersion, owner->sandbox), m_owner(owner), m_host(host) {
        owner->Retain();
    }
    ~ZvmLcMessage() override { m_owner->Release(); }
    void ReportStatus(bool succeeded) override {
        LocalConnectionObject* object = m_owner->object;
        if (object == nullptr) return;
        PlayerZvmCore* host = m_host;
        PlayerZvmCore::Guarded(
            host,
            [&] {
                object->DispatchStatusEvent(host->internConstantString("status"), false, false,
                                            host->internConstantString(""),
                                            host->internConstantString(succeeded ? "status" : "error"));
            },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    }

private:
    LcOwnerRecord* m_owner;
    PlayerZvmCore* m_host;
};

// The span of a call into script, ended after the catch.
struct ScriptSpan : zvm::OpenTelemetrySpan {
    void Begin(PlayerZvmCore* host) {
        CorePlayer* player = host->player();
        OpenTelemetrySpan::Begin(player != nullptr ? player->telemetry : nullptr);
    }
};

// Calls the method of the client with the message's arguments (the call in span); may raise a
// script error.
void Deliver(PlayerZvmCore* host, LocalConnectionObject* object, String* method, const uint8_t* arguments,
             size_t length, bool amf3, const std::vector<std::shared_ptr<SolValue>>& amf0, ScriptAmf0Decoder& decoder,
             ScriptSpan& span) {
    Toplevel* top = host->toplevel();
    ZvmObject* client = object->client();
    const Atom function = top->getPublicProperty(client->toAtom(), method);
    // A client without such a method drops the message.
    if (!IsCallable(function)) return;
    ArrayObject* values = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    if (amf3) {
        ByteArrayObject* in = NewByteArray(top);
        ByteArrayData& data = in->data();
        if (length > 0) data.write(arguments, static_cast<uint32_t>(length));
        data.setPosition(0);
        AmfReader reader(&data, top);
        while (data.bytesAvailable() > 0) values->push(reader.readAtom());
    } else {
        // AMF0 arguments travel last first.
        for (size_t i = amf0.size(); i > 0; --i) values->push(decoder.Decode(amf0[i - 1]));
    }
    const uint32_t count = values->getLengthProperty();
    zvm::GC* gc = host->gc();
    auto* argv = static_cast<Atom*>(gc->alloc(sizeof(Atom) * (count + 1), zvm::kGCZero | zvm::kGCContainsPointers));
    argv[0] = client->toAtom();
    for (uint32_t i = 0; i < count; ++i) argv[i + 1] = values->get(i);
    span.Begin(host);
    invokeCall(static_cast<ZvmObject*>(atomPtr(function)), static_cast<int32_t>(count), argv);
    gc->free(argv);
}

void ReceiveFor(PlayerZvmCore* host, LcOwnerRecord* owner, const uint8_t* bytes, size_t length) {
    LocalConnectionObject* object = owner->object;
    if (object == nullptr) return;
    LcMessageHeader header;
    const size_t used = ParseLcMessageHeader(bytes, length, &header);
    if (used == 0) return;  // malformed: dropped without a report
    LcReceiver receiver;
    receiver.url = owner->url;
    receiver.usesExactDomain = owner->usesExactDomain;
    receiver.dwzVersion = owner->dwzVersion;
    receiver.sandbox = owner->sandbox;
    receiver.allowList = object->allowList();
    const LcSenderVerdict verdict = CheckZvmSender(header, receiver);
    if (!verdict.accepted) {
        PlayerTrace("LocalConnection.send refused: %s to %s\n", verdict.senderText.c_str(), owner->url.c_str());
        const std::string text = Utf8(host->ErrorMessage(kSenderRefusedError));
        PlayerZvmCore::Guarded(
            host,
            [&] {
                DispatchErrorEvent(host, object, zvmglue::kSecurityErrorEventClassId, "securityError", text.c_str(),
                                   kSenderRefusedError);
            },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
        return;
    }
    const bool amf3 = header.objectEncoding >= kAmf3Encoding;
    std::vector<std::shared_ptr<SolValue>> amf0;
    if (!amf3) {
        SolAmf0Reader reader(bytes, length, used);
        while (!reader.AtEnd()) {
            std::shared_ptr<SolValue> value;
            if (!reader.ReadValue(&value)) break;
            amf0.push_back(std::move(value));
        }
    }
    ScriptAmf0Decoder decoder(host->toplevel());
    String* method = host->newStringUTF8(header.methodName.c_str(), static_cast<int32_t>(header.methodName.size()));
    Atom caught = kUndefinedAtom;
    ScriptSpan span;
    const bool ran = PlayerZvmCore::Guarded(
        host, [&] { Deliver(host, object, method, bytes + used, length - used, amf3, amf0, decoder, span); },
        [&](Exception* exception) { caught = exception != nullptr ? exception->value() : kNullAtom; });
    span.End(".as.localconnectioncallback");
    if (ran) return;
    PlayerZvmCore::Guarded(
        host,
        [&] {
            Atom args[6] = {host->internConstantString("asyncError")->toAtom(),
                            kFalseAtom,
                            kFalseAtom,
                            method->toAtom(),
                            caught,
                            host->intToAtom(kCallbackFailedError)};
            DispatchScriptEvent(host, object, zvmglue::kAsyncErrorEventClassId, 6, args);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

// Script-VM receivers report refusals as events: they leave no notice.
void ZvmLcListener::Receive(const uint8_t* bytes, size_t length, LcSecurityNotice*) {
    ReceiveFor(m_host, m_owner, bytes, length);
}

// ---- The natives' work that owns memory, in frames that return before any script error.

// 0, or the error id connect raises.
int32_t AddListenerFor(PlayerZvmCore* host, LocalConnectionObject* object, LocalConnectionManager* manager,
                       String* connectionName) {
    const std::string name = Utf8(connectionName);
    if (name.find(':') != std::string::npos) return kBadArgumentError;
    LcOwnerRecord* owner = object->Owner();
    object->MarkUsed();
    auto listener = std::make_unique<ZvmLcListener>(FullName(name, *owner), owner, host);
    // The block's names are no business of the calling code's context (collector work may run).
    ExitSecurityContext outside(host->player());
    return manager->AddListener(std::move(listener)) ? 0 : kAlreadyConnectedError;
}

bool IsReserved(String* methodName) { return LcIsReservedMethodName(Utf8(methodName)); }

int32_t ListenerVersionFor(LocalConnectionObject* object, LocalConnectionManager* manager, String* connectionName) {
    LcOwnerRecord* owner = object->Owner();
    return manager->GetListenerVersion(FullName(Utf8(connectionName), *owner).c_str(), owner->sandbox);
}

// 0, or the error id send raises. `amf3Arguments` holds the arguments already encoded when the
// listener reads AMF3.
int32_t QueueMessage(PlayerZvmCore* host, LocalConnectionObject* object, LocalConnectionManager* manager,
                     String* connectionName, String* methodName, int32_t version, ByteArrayObject* amf3Arguments,
                     uint32_t argc, const Atom* argv) {
    LcOwnerRecord* owner = object->Owner();
    LcMessageHeader fields;
    fields.connectionName = FullName(Utf8(connectionName), *owner);
    fields.domain = LcDomainString(owner->url, version >= 2);
    fields.exactDomain = true;
    fields.secure = LcBeginsWithHttps(owner->url);
    fields.senderSandbox = owner->sandbox;
    fields.senderDwzVersion = owner->dwzVersion;
    fields.senderLocalPath = LcLocalPathOf(owner->url);
    fields.objectEncoding = kAmf3Encoding;
    fields.methodName = Utf8(methodName);
    std::vector<uint8_t> bytes;
    WriteLcMessageHeader(version, fields, &bytes);
    if (amf3Arguments != nullptr) {
        const ByteArrayData& data = amf3Arguments->data();
        bytes.insert(bytes.end(), data.bytes(), data.bytes() + data.length());
    } else {
        ScriptAmf0Encoder encoder(host->toplevel());
        std::vector<std::shared_ptr<SolValue>> values;
        for (uint32_t i = argc; i > 0; --i) {
            std::shared_ptr<SolValue> value;
            if (!encoder.Encode(argv[i - 1], &value)) return kTooLongError;
            values.push_back(std::move(value));
        }
        SolAmf0Writer writer(&bytes);
        for (const auto& value : values) writer.PutValue(value);
    }
    if (bytes.size() > LcExchangeData::kMaxMessageBytes) return kTooLongError;
    manager->Enqueue(std::make_unique<ZvmLcMessage>(std::move(bytes), version, owner, host));
    return 0;
}

bool AddGrants(LocalConnectionObject* object, uint32_t count, const Atom* domains, bool insecureOk) {
    for (uint32_t i = 0; i < count; ++i) {
        std::string text = Utf8(static_cast<String*>(atomPtr(domains[i])));
        LcAllowEntry entry;
        entry.insecureOk = insecureOk;
        if (text == "*") {
            entry.isWildcard = true;
        } else {
            // A domain becomes a URL ("http://" before one without a scheme, an IP literal in its
            // canonical form) before it is compared.
            text = SecurityDomainText(text);
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            ParsedURL parsed;
            entry.host = parsed.Parse(text.c_str()) ? parsed.host : text;
        }
        object->AddGrant(std::move(entry));
    }
    return true;
}

LocalConnectionManager* RequireManager(ZvmCore* core, LocalConnectionObject* object) {
    bool resourceLimit = false;
    LocalConnectionManager* manager = ManagerOf(PlayerCoreOf(core), object->isPerUser(), &resourceLimit);
    if (resourceLimit) TopOf(core)->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNoDescriptorsError);
    return manager;
}

void CheckNetworking(ZvmCore* core) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player != nullptr && player->GetAllowNetworking() == kNetworkingNone)
        TopOf(core)->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNetworkingRefusedError);
}

void CheckName(ZvmCore* core, String* value, const char* parameter) {
    if (value == nullptr)
        TopOf(core)->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNullArgumentError,
                                       core->internConstantString(parameter));
    if (value->length() == 0)
        TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kEmptyArgumentError,
                                       core->internConstantString(parameter));
}

}  // namespace

// ---- LocalConnectionObject.

LocalConnectionObject::~LocalConnectionObject() {
    if (m_owner != nullptr) {
        // Its listener leaves the block at the manager's next tick.
        m_owner->object = nullptr;
        m_owner->Release();
        m_owner = nullptr;
    }
    delete m_allowList;
    m_allowList = nullptr;
}

LcOwnerRecord* LocalConnectionObject::Owner() {
    if (m_owner != nullptr) return m_owner;
    m_owner = new LcOwnerRecord();
    m_owner->object = this;
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (const SecurityContext* context = host->contentSecurityContext()) {
        m_owner->url = context->url;
        m_owner->sandbox = context->GetSandboxType();
        m_owner->usesExactDomain = context->UsesExactDomainRules();
    }
    CorePlayer* player = host->player();
    m_owner->dwzVersion = player != nullptr ? player->GetCurrentDwzVersion() : 0;
    return m_owner;
}

const std::vector<LcAllowEntry>& LocalConnectionObject::allowList() const {
    static const std::vector<LcAllowEntry> kNone;
    return m_allowList != nullptr ? *m_allowList : kNone;
}

void LocalConnectionObject::AddGrant(LcAllowEntry entry) {
    if (m_allowList == nullptr) m_allowList = new std::vector<LcAllowEntry>();
    m_allowList->push_back(std::move(entry));
}

// ---- LocalConnectionClass.

LocalConnectionClass::LocalConnectionClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* LocalConnectionClass::create(VTable* cvtable) { return createNative<LocalConnectionClass>(cvtable); }

ZvmObject* LocalConnectionClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<LocalConnectionObject>(cls);
}

void ReceiveLocalConnectionMessage(LocalConnectionObject* object, const uint8_t* bytes, size_t length) {
    ReceiveFor(PlayerCoreOf(object->core()), object->Owner(), bytes, length);
}

// ---- The host's managers.

void ConfigureLocalConnections(PlayerZvmCore* host, const LocalConnectionHostConfig& config) {
    HostOf(host, true)->config = config;
}

bool IdleLocalConnections(PlayerZvmCore* host) {
    HostManagers* entry = HostOf(host, false);
    if (entry == nullptr) return false;
    bool moved = false;
    CorePlayer* player = host->player();
    const int32_t now = player != nullptr ? player->GetTime() : 0;
    for (LocalConnectionManager* manager : entry->managers) {
        if (manager == nullptr) continue;
        // The shared block's round is timed; its listeners' errors are caught where they run.
        ScriptSpan span;
        if (manager == entry->managers[0]) span.Begin(host);
        const bool active = manager->Idle();
        span.End(".network.localconnection.idle");
        if (!active) continue;
        manager->NoteActivity(now);
        moved = true;
    }
    // The shared block's traffic is served at 60 Hz while it is busy, not at the frame rate.
    LocalConnectionManager* shared = entry->managers[0];
    if (player != nullptr && shared != nullptr && shared->WantsFastWakeUps(now)) player->WakeSoonForLocalConnections();
    return moved;
}

void TeardownLocalConnections(PlayerZvmCore* host) {
    HostManagers* entry = HostOf(host, false);
    if (entry == nullptr) return;
    Hosts().erase(std::remove(Hosts().begin(), Hosts().end(), entry), Hosts().end());
    for (int kind = 0; kind < 2; ++kind) {
        delete entry->managers[kind];
        if (entry->segments[kind] != nullptr) entry->segments[kind]->LcdDestroy();
    }
    delete entry;
}

// ---- Natives.

namespace zvmglue {

void LocalConnection_connect(ZvmCore* core, ScriptObject* self, String* connectionName) {
    LocalConnectionObject* object = AsConnection(self);
    CheckName(core, connectionName, "connectionName");
    CheckNetworking(core);
    LocalConnectionManager* manager = RequireManager(core, object);
    const int32_t error = AddListenerFor(PlayerCoreOf(core), object, manager, connectionName);
    if (error != 0) TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, error);
}

void LocalConnection_send(ZvmCore* core, ScriptObject* self, String* connectionName, String* methodName,
                          uint32_t restCount, const ThunkAtom* rest) {
    LocalConnectionObject* object = AsConnection(self);
    LocalConnectionManager* manager = RequireManager(core, object);
    object->MarkUsed();
    CheckNetworking(core);
    CheckName(core, connectionName, "connectionName");
    CheckName(core, methodName, "methodName");
    if (IsReserved(methodName)) TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadArgumentError);
    const int32_t version = ListenerVersionFor(object, manager, connectionName);
    const auto* argv = reinterpret_cast<const Atom*>(rest);
    ByteArrayObject* amf3 = nullptr;
    if (version >= kFirstAmf3ListenerVersion) {
        amf3 = NewByteArray(TopOf(core));
        AmfWriter writer(&amf3->data(), TopOf(core));
        for (uint32_t i = 0; i < restCount; ++i) writer.writeAtom(argv[i]);
    }
    const int32_t error =
        QueueMessage(PlayerCoreOf(core), object, manager, connectionName, methodName, version, amf3, restCount, argv);
    if (error != 0) TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, error);
}

void LocalConnection_close(ZvmCore* core, ScriptObject* self) {
    LocalConnectionObject* object = AsConnection(self);
    LocalConnectionManager* manager = RequireManager(core, object);
    object->MarkUsed();
    if (!manager->RemoveListener(object))
        TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotConnectedError);
}

String* LocalConnection_domain(ZvmCore* core, ScriptObject* self) {
    char text[1024] = {};
    {
        const std::string domain = LcDomainString(AsConnection(self)->Owner()->url, true);
        std::snprintf(text, sizeof text, "%s", domain.c_str());
    }
    return core->newStringUTF8(text);
}

ThunkAtom LocalConnection_getClient(ZvmCore*, ScriptObject* self) {
    return static_cast<ThunkAtom>(AsConnection(self)->client()->toAtom());
}

void LocalConnection_setClient(ZvmCore* core, ScriptObject* self, ThunkAtom value) {
    const Atom atom = static_cast<Atom>(value);
    if (atomKind(atom) != kObjectType || atomIsNull(atom))
        TopOf(core)->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kBadArgumentError);
    AsConnection(self)->SetClient(static_cast<ZvmObject*>(atomPtr(atom)));
}

bool LocalConnection_getIsPerUser(ZvmCore*, ScriptObject* self) { return AsConnection(self)->isPerUser(); }

void LocalConnection_setIsPerUser(ZvmCore* core, ScriptObject* self, bool value) {
    LocalConnectionObject* object = AsConnection(self);
    if (object->isPerUser() == value) return;
    if (object->used()) TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kPerUserAfterUseError);
    object->SetPerUser(value);
}

namespace {

void Grant(ZvmCore* core, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest, bool insecureOk) {
    const auto* domains = reinterpret_cast<const Atom*>(rest);
    // Every argument is checked before any grant is added.
    for (uint32_t i = 0; i < restCount; ++i)
        if (atomKind(domains[i]) != kStringType || atomIsNull(domains[i]))
            TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kNotAStringError);
    AddGrants(AsConnection(self), restCount, domains, insecureOk);
}

}  // namespace

void LocalConnection_allowDomain(ZvmCore* core, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {
    Grant(core, self, restCount, rest, false);
}

void LocalConnection_allowInsecureDomain(ZvmCore* core, ScriptObject* self, uint32_t restCount, const ThunkAtom* rest) {
    Grant(core, self, restCount, rest, true);
}

}  // namespace zvmglue
