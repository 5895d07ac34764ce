// Remote shared objects of scripts: the link between a script SharedObject and the core's
// RemoteSharedObject, the server links, and SharedObject.getRemote.
#include "zvmglue/medianet/RemoteSharedObjectGlue.h"

#include <strings.h>

#include <algorithm>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/sharedobject/SharedObjectNames.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "core/sharedobject/SoMessage.h"
#include "vm/core/Exception.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/memory/GC.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/NetConnectionGlue.h"
#include "zvmglue/medianet/ScriptAmf0.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglue/medianet/SharedObjectGlue.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNetworkingNone = 2;
constexpr int32_t kNullArgumentError = 2007;
constexpr int32_t kBadPersistenceError = 2005;
constexpr int32_t kNetworkingRefusedError = 2146;
constexpr int32_t kCreationRefusedError = 2134;
constexpr int32_t kCallbackFailedError = 2095;
constexpr double kDefaultFrameInterval = 1000.0 / 12;

// A script NetConnection on a server as its objects use it: its messages are AMF3 ones when the
// connection and its server agreed on object encoding 3.
class ScriptConnectionLink final : public SharedObjectServerLink {
public:
    explicit ScriptConnectionLink(ScriptConnection* connection) : m_connection(connection) {}
    ScriptConnection* connection() const { return m_connection; }
    std::string Url() override { return m_connection->uri(); }
    uint32_t ObjectEncoding() override {
        TeleSocket* socket = m_connection->socket();
        return socket != nullptr ? socket->AgreedObjectEncoding() : 0;
    }
    double Now() override {
        TeleSocket* socket = m_connection->socket();
        return socket != nullptr ? static_cast<double>(socket->StreamClock()) : 0;
    }
    void SendSharedObjectMessage(const std::vector<uint8_t>& body, uint8_t messageType) override {
        if (TeleSocket* socket = m_connection->socket()) socket->SendSharedObjectMessage(body, messageType);
    }

private:
    ScriptConnection* m_connection;
};

struct HostRemotes {
    PlayerZvmCore* host = nullptr;
    SharedObjectServerLinkProvider provider;
    std::vector<RemoteSharedObjectLink*> links;
    std::vector<std::unique_ptr<ScriptConnectionLink>> connections;
};
// Per host, on the script thread only.
std::vector<HostRemotes*>& Hosts() {
    static std::vector<HostRemotes*> value;
    return value;
}

HostRemotes* RemotesOf(PlayerZvmCore* host, bool create) {
    for (HostRemotes* entry : Hosts())
        if (entry->host == host) return entry;
    if (!create) return nullptr;
    auto* entry = new HostRemotes();
    entry->host = host;
    Hosts().push_back(entry);
    return entry;
}

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

std::string PathOf(const std::string& url) {
    ParsedURL parsed;
    return parsed.Parse(url.c_str()) ? parsed.path : std::string();
}

bool IsCallable(Atom value) {
    if (atomKind(value) != kObjectType || atomIsNull(value)) return false;
    auto* object = static_cast<ZvmObject*>(atomPtr(value));
    return isFunctionObject(object) || object->asMethodClosure() != nullptr;
}

void SetMember(ZvmCore* core, ZvmObject* object, const char* name, Atom value) {
    object->setAtomProperty(core->internConstantString(name)->toAtom(), value);
}

double FrameInterval(PlayerZvmCore* host) {
    CorePlayer* player = host->player();
    const double interval = player != nullptr ? player->RootFrameInterval() : 0;
    return interval > 0 ? interval : kDefaultFrameInterval;
}

}  // namespace

// ---- RemoteSharedObjectLink.

RemoteSharedObjectLink::RemoteSharedObjectLink(PlayerZvmCore* host, SharedObjectObject* object, std::string name,
                                               std::string uri, bool persistent, bool secure, double frameInterval)
    : m_host(host), m_object(object), m_name(std::move(name)), m_uri(std::move(uri)), m_persistent(persistent),
      m_secure(secure), m_remote(m_name, this, frameInterval) {
    m_remote.flags = (persistent ? 2u : 0u) | (secure ? 8u : 0u);
}

RemoteSharedObjectLink::~RemoteSharedObjectLink() {
    if (m_object != nullptr) m_object->DetachRemote();
}

bool RemoteSharedObjectLink::Connect(SharedObjectServerLink* server, const std::string* parameter) {
    Close();
    const std::string serverPath = PathOf(server->Url());
    const std::string objectPath = PathOf(m_uri);
    if (!m_uri.empty() && strcasecmp(serverPath.c_str(), objectPath.c_str()) != 0) {
        OnStatus("SharedObject.UriMismatch", "error");
        return false;
    }
    m_server = server;
    m_remote.useAmf3 = server->ObjectEncoding() >= 3;
    m_remote.Bind(parameter, server->Now());
    return true;
}

void RemoteSharedObjectLink::Close() {
    if (m_server == nullptr) return;
    m_remote.Close(m_server->Now());
    m_server = nullptr;
}

void RemoteSharedObjectLink::MarkDirty(const std::string& name) {
    if (m_object == nullptr || m_object->data() == nullptr) return;
    ZvmCore* core = m_object->core();
    String* key = core->internStringUTF8(name.c_str(), static_cast<int32_t>(name.size()));
    const Atom value = m_object->data()->getAtomProperty(key->toAtom());
    std::shared_ptr<SolValue> converted;
    ScriptAmf0Encoder encoder(m_object->toplevel(), m_remote.useAmf3);
    if (!encoder.Encode(value, &converted)) converted = SolValue::Of(SolValue::kUnsupported);
    m_remote.Set(name, std::move(converted));
}

int32_t RemoteSharedObjectLink::FlushCopy(SharedObjectStore* store, bool mayAsk, double minDiskSpace) {
    if (m_copy == nullptr) return SharedObjectStore::kFlushFailed;
    return store->FlushRemoteCopy(*m_copy, m_remote.Snapshot(), mayAsk, minDiskSpace);
}

void RemoteSharedObjectLink::SendMessage(const std::vector<uint8_t>& body, uint8_t messageType) {
    if (m_server != nullptr) m_server->SendSharedObjectMessage(body, messageType);
}

void RemoteSharedObjectLink::OnSync(const std::vector<RemoteSharedObject::SyncInfo>& changes) {
    SharedObjectObject* object = m_object;
    if (object == nullptr) return;
    PlayerZvmCore* host = m_host;
    Toplevel* top = host->toplevel();
    ScriptAmf0Decoder decoder(top);
    // The server's values as they are now, by name, taken before script runs.
    std::vector<std::shared_ptr<SolValue>> current;
    for (const auto& info : changes) {
        const RemoteSharedObject::Property* property = m_remote.Find(info.name);
        current.push_back(property != nullptr ? property->value : nullptr);
    }
    PlayerZvmCore::Guarded(
        host,
        [&] {
            ArrayObject* list = ArrayClass::newArray(top->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
            for (size_t i = 0; i < changes.size(); ++i) {
                const RemoteSharedObject::SyncInfo& info = changes[i];
                ZvmObject* item = top->objectClass()->constructNoArgs();
                SetMember(host, item, "code", host->newStringUTF8(info.code.c_str())->toAtom());
                if (info.code == "clear") {
                    object->SetData(top->objectClass()->constructNoArgs());
                    list->push(item->toAtom());
                    continue;
                }
                String* name = host->internStringUTF8(info.name.c_str(), static_cast<int32_t>(info.name.size()));
                SetMember(host, item, "name", name->toAtom());
                ZvmObject* data = object->data();
                if (info.code == "change" || info.code == "reject") {
                    if (info.oldValue != nullptr) SetMember(host, item, "oldValue", decoder.Decode(info.oldValue));
                    if (current[i] != nullptr) data->setAtomProperty(name->toAtom(), decoder.Decode(current[i]));
                } else if (info.code == "delete" || (info.code == "success" && current[i] == nullptr)) {
                    data->deleteAtomProperty(name->toAtom());
                }
                list->push(item->toAtom());
            }
            Atom args[4] = {host->internConstantString("sync")->toAtom(), kFalseAtom, kFalseAtom, list->toAtom()};
            DispatchScriptEvent(host, object, zvmglue::kSyncEventClassId, 4, args);
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void RemoteSharedObjectLink::OnStatus(const std::string& code, const std::string& level) {
    SharedObjectObject* object = m_object;
    if (object == nullptr) return;
    PlayerZvmCore* host = m_host;
    PlayerZvmCore::Guarded(
        host, [&] { object->DispatchNetStatus(code.c_str(), level.c_str()); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void RemoteSharedObjectLink::OnHandler(const std::string& handler,
                                       const std::vector<std::shared_ptr<SolValue>>& arguments) {
    SharedObjectObject* object = m_object;
    if (object == nullptr) return;
    PlayerZvmCore* host = m_host;
    Toplevel* top = host->toplevel();
    ScriptAmf0Decoder decoder(top);
    String* method = host->newStringUTF8(handler.c_str(), static_cast<int32_t>(handler.size()));
    Atom caught = kUndefinedAtom;
    const bool ran = PlayerZvmCore::Guarded(
        host,
        [&] {
            ZvmObject* client = object->client() != nullptr ? object->client() : object;
            const Atom function = top->getPublicProperty(client->toAtom(), method);
            if (!IsCallable(function)) return;
            const auto count = static_cast<uint32_t>(arguments.size());
            zvm::GC* gc = host->gc();
            auto* argv =
                static_cast<Atom*>(gc->alloc(sizeof(Atom) * (count + 1), zvm::kGCZero | zvm::kGCContainsPointers));
            argv[0] = client->toAtom();
            for (uint32_t i = 0; i < count; ++i) argv[i + 1] = decoder.Decode(arguments[i]);
            invokeCall(static_cast<ZvmObject*>(atomPtr(function)), static_cast<int32_t>(count), argv);
            gc->free(argv);
        },
        [&](Exception* exception) { caught = exception != nullptr ? exception->value() : kNullAtom; });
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

// ---- The host's remote objects and server links.

void SetServerLinkProvider(PlayerZvmCore* host, SharedObjectServerLinkProvider provider) {
    RemotesOf(host, true)->provider = std::move(provider);
}

namespace {

ScriptConnectionLink* LinkOf(HostRemotes* entry, ScriptConnection* connection) {
    for (const auto& link : entry->connections)
        if (link->connection() == connection) return link.get();
    return nullptr;
}

}  // namespace

SharedObjectServerLink* FindServerLink(PlayerZvmCore* host, ZvmObject* netConnection) {
    if (netConnection == nullptr) return nullptr;
    HostRemotes* entry = RemotesOf(host, false);
    if (entry != nullptr && entry->provider) return entry->provider(netConnection);
    auto* owner = dynamic_cast<NetConnectionObject*>(netConnection);
    ScriptConnection* connection = owner != nullptr ? owner->link() : nullptr;
    // Only a connection on a server carries objects: not one to null, nor one not (yet) connected.
    if (connection == nullptr || connection->socket() == nullptr || !connection->IsConnected()) return nullptr;
    entry = RemotesOf(host, true);
    if (ScriptConnectionLink* link = LinkOf(entry, connection)) return link;
    entry->connections.push_back(std::make_unique<ScriptConnectionLink>(connection));
    return entry->connections.back().get();
}

void ScriptConnectionSharedObjectMessage(ScriptConnection* connection, const std::vector<uint8_t>& body,
                                         uint8_t messageType) {
    HostRemotes* entry = RemotesOf(connection->host(), false);
    ScriptConnectionLink* link = entry != nullptr ? LinkOf(entry, connection) : nullptr;
    // No object ever connected through it: nothing is bound to hear the server.
    if (link == nullptr) return;
    DeliverSharedObjectMessage(connection->host(), link, body.data(), body.size(), messageType);
}

void ScriptConnectionGone(ScriptConnection* connection) {
    HostRemotes* entry = RemotesOf(connection->host(), false);
    ScriptConnectionLink* link = entry != nullptr ? LinkOf(entry, connection) : nullptr;
    if (link == nullptr) return;
    ServerLinkClosed(connection->host(), link);
    std::erase_if(entry->connections, [link](const auto& held) { return held.get() == link; });
}

void DeliverSharedObjectMessage(PlayerZvmCore* host, SharedObjectServerLink* server, const uint8_t* body, size_t length,
                                uint8_t messageType) {
    HostRemotes* entry = RemotesOf(host, false);
    if (entry == nullptr) return;
    const bool amf3 = messageType == SoMessage::kAmf3MessageType;
    // The AMF3 kinds carry a leading 0 and need a connection that speaks AMF3.
    if (amf3 && (length == 0 || body[0] != 0 || server->ObjectEncoding() < 3)) return;
    SoMessage message;
    if (!ReadSoMessage(body, length, amf3, &message)) return;
    const bool persistent = (message.flags & 2) != 0;
    const bool secure = (message.flags & 8) != 0;
    const std::vector<RemoteSharedObjectLink*> links = entry->links;
    for (RemoteSharedObjectLink* link : links) {
        if (link->server() != server || link->persistent() != persistent || link->secure() != secure) continue;
        if (strcasecmp(link->name().c_str(), message.name.c_str()) != 0) continue;
        link->remote().HandleMessage(message);
        return;
    }
}

void SendRemoteSharedObjectChanges(PlayerZvmCore* host) {
    HostRemotes* entry = RemotesOf(host, false);
    if (entry == nullptr) return;
    for (RemoteSharedObjectLink* link : entry->links)
        if (link->server() != nullptr) link->remote().SendChanges(false, link->server()->Now());
}

void ServerLinkClosed(PlayerZvmCore* host, SharedObjectServerLink* server) {
    HostRemotes* entry = RemotesOf(host, false);
    if (entry == nullptr) return;
    for (RemoteSharedObjectLink* link : entry->links) {
        if (link->server() != server) continue;
        link->Disconnected();
    }
}

RemoteSharedObjectLink* FindRemoteSharedObject(PlayerZvmCore* host, const std::string& name, const std::string& uri,
                                               bool persistent, bool secure) {
    HostRemotes* entry = RemotesOf(host, false);
    if (entry == nullptr) return nullptr;
    for (RemoteSharedObjectLink* link : entry->links)
        if (link->object() != nullptr && strcasecmp(link->name().c_str(), name.c_str()) == 0 &&
            strcasecmp(link->uri().c_str(), uri.c_str()) == 0 && link->persistent() == persistent &&
            link->secure() == secure)
            return link;
    return nullptr;
}

void AddRemoteSharedObject(PlayerZvmCore* host, RemoteSharedObjectLink* link) {
    RemotesOf(host, true)->links.push_back(link);
}

void FlushRemoteCopies(PlayerZvmCore* host, SharedObjectStore* store) {
    HostRemotes* entry = RemotesOf(host, false);
    if (entry == nullptr) return;
    for (RemoteSharedObjectLink* link : entry->links)
        if (link->copy() != nullptr) link->FlushCopy(store, false, 0);
}

void TeardownRemoteSharedObjects(PlayerZvmCore* host) {
    HostRemotes* entry = RemotesOf(host, false);
    if (entry == nullptr) return;
    Hosts().erase(std::remove(Hosts().begin(), Hosts().end(), entry), Hosts().end());
    for (RemoteSharedObjectLink* link : entry->links) delete link;
    delete entry;
}

// ---- getRemote.

namespace {

// The link of the object for the running content, made when none is open; null when the request
// cannot have one. Owning values live in this frame only.
RemoteSharedObjectLink* OpenRemote(PlayerZvmCore* host, SharedObjectClass* cls, String* name, String* remotePath,
                                   bool persistent, String* localPathText, bool secure, bool* made) {
    const bool localCopy = localPathText != nullptr;
    *made = false;
    const SecurityContext* context = host->contentSecurityContext();
    const std::string contextUrl = context != nullptr ? context->url : std::string();
    if (secure && strncasecmp(contextUrl.c_str(), "https:", 6) != 0) return nullptr;
    const std::string path = Utf8(remotePath);
    std::string uri;
    if (remotePath == nullptr || CleanRemoteUrl(path.c_str(), &uri) == nullptr) return nullptr;
    if (!IsValidRemoteUrl(uri.c_str(), contextUrl.c_str())) return nullptr;
    std::string objectName = Utf8(name);
    if (!objectName.empty() && objectName[0] == '/') objectName.erase(0, 1);
    if (!IsValidObjectName(objectName.c_str())) return nullptr;
    if (RemoteSharedObjectLink* open = FindRemoteSharedObject(host, objectName, uri, persistent, secure)) {
        // Asked for again with or without a local path, unlike the first time.
        if (open->localCopy() != localCopy) open->OnStatus("SharedObject.BadPersistence", "error");
        return open;
    }
    LocalSharedObject* copy = nullptr;
    if (localCopy) {
        const std::string copyPath = Utf8(localPathText);
        copy = SharedObjectBinding::For(host)->store()->AttachRemoteCopy(SharedObjectSourceOf(context), objectName,
                                                                         uri.c_str(), copyPath.c_str(), secure);
        if (copy == nullptr) return nullptr;
    }
    auto* object = static_cast<SharedObjectObject*>(SharedObjectClass::createInstanceProc(cls));
    auto* link = new RemoteSharedObjectLink(host, object, objectName, uri, persistent, secure, FrameInterval(host));
    link->SetLocalCopy(localCopy);
    if (copy != nullptr) {
        // What the copy kept is the object's data until the server says otherwise.
        link->SetCopy(copy);
        link->remote().Load(copy->data);
        ScriptAmf0Decoder decoder(host->toplevel());
        for (const RemoteSharedObject::Property& property : link->remote().properties()) {
            if (property.hidden) continue;
            String* key = host->internStringUTF8(property.name.c_str(), static_cast<int32_t>(property.name.size()));
            object->data()->setAtomProperty(key->toAtom(), decoder.Decode(property.value));
        }
    }
    object->SetRemote(link);
    AddRemoteSharedObject(host, link);
    *made = true;
    return link;
}

}  // namespace

namespace zvmglue {

ScriptObject* SharedObject_getRemote(ZvmCore* core, ScriptObject* self, String* name, String* remotePath,
                                     ThunkAtom persistence, bool secure) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = host->toplevel();
    if (name == nullptr) top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNullArgumentError);
    const Atom kept = static_cast<Atom>(persistence);
    const bool isString = atomKind(kept) == kStringType && !atomIsNull(kept);
    if (atomKind(kept) != kBooleanType && !isString)
        top->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kBadPersistenceError);
    CorePlayer* player = host->player();
    if (player != nullptr && player->GetAllowNetworking() == kNetworkingNone)
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNetworkingRefusedError);
    // A local path asks for a copy on disk as well.
    const bool persistent = isString || kept == kTrueAtom;
    auto* cls = reinterpret_cast<SharedObjectClass*>(self);
    bool made = false;
    RemoteSharedObjectLink* link = OpenRemote(host, cls, name, remotePath, persistent,
                                              isString ? static_cast<String*>(atomPtr(kept)) : nullptr, secure, &made);
    if (link == nullptr) top->throwErrorOfClass(Toplevel::kErrorClassIndex, kCreationRefusedError);
    if (made) cls->Keep(link->object());
    return reinterpret_cast<ScriptObject*>(link->object());
}

}  // namespace zvmglue
