#include "core/sdoactions/NativeSharedObject.h"

#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ActionPlayer.h"
#include "core/sdoactions/LegacyValueConversion.h"
#include "core/sdoactions/NativeRemoteSharedObject.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "core/sharedobject/SolFile.h"
#include "platform/osx/OSXFileSystem.h"

namespace {

constexpr int64_t kFlush = 2;
constexpr int64_t kClose = 3;
constexpr int64_t kGetSize = 4;
constexpr int64_t kClear = 6;
constexpr int64_t kLookupLocal = 202;
constexpr int64_t kCreateLocal = 204;
constexpr int64_t kDeleteAll = 206;
constexpr int64_t kGetDiskUsage = 207;

// The native record of a kind-19 script object: the stored object it shows. The store owns
// the stored object for the player's life.
class SharedObjectData final : public ScriptNativeData {
public:
    explicit SharedObjectData(LocalSharedObject* stored) : stored(stored) {}
    LocalSharedObject* stored;
};

LocalSharedObject* StoredOf(ScriptAtom self) {
    if (!self.IsObject() || self.GetObject() == nullptr) return nullptr;
    ScriptObject* object = self.GetObject();
    if (object->m_type != kObjectSharedObject) return nullptr;
    auto* data = dynamic_cast<SharedObjectData*>(object->NativeData());
    return data != nullptr ? data->stored : nullptr;
}

ScriptAtom Argument(NativeCallInfo* call, int32_t index) {
    return index < call->argc ? call->args[index] : ScriptAtom::Undefined();
}

}  // namespace

// The settings domain name of content: "local" for local files, else its URL's host.
PrivacyRequester LegacyPrivacyRequester(const std::string& url) {
    PrivacyRequester requester;
    requester.domain = "local";
    requester.https = strncasecmp(url.c_str(), "https:", 6) == 0;
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || strncasecmp(url.c_str(), "file:", 5) == 0) return requester;
    size_t end = url.find_first_of(":/?#", scheme + 3);
    if (end == std::string::npos) end = url.size();
    requester.host = url.substr(scheme + 3, end - scheme - 3);
    for (char& c : requester.host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!requester.host.empty()) requester.domain = requester.host;
    return requester;
}

PrivacyRequester LegacyRootRequester(ActionPlayer* player) {
    const SecurityContext* root = player->GetRootSecurityContext();
    PrivacyRequester requester = LegacyPrivacyRequester(root != nullptr ? root->url : std::string());
    requester.isSystem = root != nullptr && root->IsSystemDomain();
    return requester;
}

bool LegacyMediaMuted(ActionPlayer* player, bool screen) {
    LegacySharedObjectHost* shared = player->SharedObjects().get();
    if (shared == nullptr) return false;
    const PrivacyRequester requester = LegacyRootRequester(player);
    return shared->privacy()->PeekMediaAccess(&requester, screen);
}

SharedObjectSource LegacySharedObjectSource(const SecurityContext* context) {
    SharedObjectSource source;
    if (context == nullptr) return source;
    source.movieUrl = context->url;
    source.basisUrl = context->url;
    source.sandboxType = context->GetSandboxType();
    source.systemDomain = context->IsSystemDomain();
    source.contentVersion = context->movieVersion;
    return source;
}

// A creation that failed tells System.onStatus (the global object when System is no object).
void ReportSharedObjectCreateFailure(ActionInterpreter* in) {
    ScriptAtom system = in->GetMember(ScriptAtom::FromObjectPtr(in->Global()), "System");
    if (!system.IsObject()) system = ScriptAtom::FromObjectPtr(in->Global());
    ScriptObject* info = NewScriptOnlyObject(in);
    const ScriptAtom infoAtom = ScriptAtom::FromObjectPtr(info);
    in->SetMember(infoAtom, "code", in->NewString("SharedObject.Failed"));
    in->SetMember(infoAtom, "level", in->NewString("error"));
    in->SetMember(infoAtom, "description", in->NewString("Could not create shared object."));
    ScriptAtom arg = infoAtom;
    ScriptAtom result;
    in->Call(in->GetMember(system, "onStatus"), system, &arg, 1, &result);
}

// A new plain object stored as the script object's "data".
void ResetSharedObjectData(ActionInterpreter* in, ScriptObject* object) {
    ScriptObject* data = in->NewObject();
    data->m_type = kObjectSharedObjectData;
    // Reached through its shared object only: a data object that clear replaced goes.
    in->Heap().MakeScriptOnly(data);
    const ScriptString* name = in->Intern("data");
    if (ScriptVariable* variable = object->FindOwn(name, true)) {
        variable->SetValue(ScriptAtom::FromObjectPtr(data));
        return;
    }
    object->Add(name, ScriptAtom::FromObjectPtr(data), kVarDontDelete | kVarReadOnly);
}

ScriptObject* SharedObjectDataOf(ActionInterpreter* in, ScriptObject* object) {
    ScriptVariable* variable = object->FindOwn(in->Intern("data"), true);
    if (variable == nullptr || !variable->Value().IsObject()) return nullptr;
    return variable->Value().GetObject();
}

void LegacySharedObjectHost::Configure(ActionPlayer* player, const SharedObjectRoots& roots,
                                       CoreFileSystem* fileSystem) {
    player->SharedObjects() = std::make_shared<LegacySharedObjectHost>(player, roots, fileSystem);
}

LegacySharedObjectHost* LegacySharedObjectHost::For(ActionPlayer* player) {
    if (player->SharedObjects() == nullptr)
        player->SharedObjects() = std::make_shared<LegacySharedObjectHost>(player, SharedObjectRoots{}, nullptr);
    return player->SharedObjects().get();
}

LegacySharedObjectHost::LegacySharedObjectHost(ActionPlayer* player, SharedObjectRoots roots,
                                               CoreFileSystem* fileSystem)
    : m_player(player) {
    if (fileSystem == nullptr) {
        m_ownFileSystem = std::make_unique<OSXFileSystem>();
        fileSystem = m_ownFileSystem.get();
    }
    if (roots.settingsRoot.empty() || roots.sharedObjectRoot.empty()) ComputeSharedObjectRoots(fileSystem, &roots);
    SharedObjectStore::Host host;
    host.storageLimit = [this](const std::string& contextUrl) -> int64_t {
        if (contextUrl == SettingsStore::SettingsMovieUrl()) return SharedObjectStore::kNoStorageLimit;
        return m_privacy->StorageLimit(LegacyPrivacyRequester(contextUrl));
    };
    host.requestStorage = [this](const std::string& contextUrl, int64_t bytes, int32_t index) {
        m_privacy->RequestStorage(LegacyPrivacyRequester(contextUrl), bytes, index);
    };
    host.status = [this](LocalSharedObject& stored, const char* code, const char* level) {
        if (ScriptObject* object = Find(&stored)) SendStatus(object, code, level);
    };
    m_store = std::make_unique<SharedObjectStore>(roots, fileSystem, host);
    m_settings = std::make_unique<SettingsStore>(m_store.get());
    const SecurityContext* root = player->GetCurrentContext();
    m_privacy =
        std::make_unique<PrivacyManager>(m_settings.get(), PrivacyAdminSettings{},
                                         LegacyPrivacyRequester(root != nullptr ? root->url : std::string()).domain);
    m_privacy->onStorageAnswer = [this](int32_t index, int64_t bytes) { m_store->OnStorageAnswer(index, bytes); };
    player->AddIdleClient(this);
}

LegacySharedObjectHost::~LegacySharedObjectHost() {
    m_player->RemoveIdleClient(this);
    // The script objects still live (the player's interpreter goes after this).
    WriteUnflushed();
}

void LegacySharedObjectHost::WriteUnflushed() {
    for (const auto& open : m_open) EncodeData(open->object.get(), open->stored);
    if (m_remotes) m_remotes->WriteCopies();
    m_store->DoIdle(true, false);
}

ScriptObject* LegacySharedObjectHost::Find(const LocalSharedObject* stored) const {
    for (const auto& open : m_open)
        if (open->stored == stored) return open->object.get();
    return nullptr;
}

void LegacySharedObjectHost::Register(LocalSharedObject* stored, ScriptObject* object) {
    auto open = std::make_unique<Registered>();
    open->stored = stored;
    open->object.Reset(object, m_player->Interpreter().NativeHolds());
    m_open.push_back(std::move(open));
}

void LegacySharedObjectHost::EncodeData(ScriptObject* object, LocalSharedObject* stored) {
    ActionInterpreter* in = &m_player->Interpreter();
    std::vector<SolProperty> data;
    if (ScriptObject* dataObject = SharedObjectDataOf(in, object)) {
        LegacyValueEncoder encoder(in);
        SolValue top;
        encoder.Members(dataObject, &top, SolValue::kMaxNesting);
        for (auto& [name, value] : top.members) data.push_back({name, std::move(value)});
    }
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    bool empty = false;
    m_store->Serialize(*stored, &before, &empty);
    std::swap(stored->data, data);
    m_store->Serialize(*stored, &after, &empty);
    if (before != after) stored->dirty = true;
}

void LegacySharedObjectHost::DecodeData(ScriptObject* object, const LocalSharedObject* stored) {
    ActionInterpreter* in = &m_player->Interpreter();
    ResetSharedObjectData(in, object);
    ScriptObject* data = SharedObjectDataOf(in, object);
    LegacyValueDecoder decoder(in);
    for (const SolProperty& property : stored->data)
        in->SetMember(ScriptAtom::FromObjectPtr(data), in->Intern(property.name), decoder.Value(property.value));
}

void LegacySharedObjectHost::SendStatus(ScriptObject* object, const char* code, const char* level) {
    ActionInterpreter* in = &m_player->Interpreter();
    const ScriptAtom self = ScriptAtom::FromObjectPtr(object);
    ScriptObject* info = NewScriptOnlyObject(in);
    in->SetMember(ScriptAtom::FromObjectPtr(info), "code", in->NewString(code));
    in->SetMember(ScriptAtom::FromObjectPtr(info), "level", in->NewString(level));
    // An answer to the storage question comes outside any run of script.
    ScriptAtom arg = ScriptAtom::FromObjectPtr(info);
    const LocalSharedObject* outer = m_inStatusOf;
    for (const auto& open : m_open)
        if (open->object.get() == object) m_inStatusOf = open->stored;
    in->RunCallback(in->GetMember(self, "onStatus"), self, &arg, 1);
    m_inStatusOf = outer;
}

void LegacySharedObjectHost::Close(ScriptObject* object, LocalSharedObject* stored) {
    if (stored == m_inStatusOf) {
        m_pendingCloses.push_back({stored, object});
        return;
    }
    EncodeData(object, stored);
    m_store->Flush(*stored, true, false, 0);
}

LegacyRemoteSharedObjects* LegacySharedObjectHost::remotes() {
    if (!m_remotes) m_remotes = std::make_unique<LegacyRemoteSharedObjects>(m_player);
    return m_remotes.get();
}

bool LegacySharedObjectHost::Service() {
    std::vector<Open> closes;
    closes.swap(m_pendingCloses);
    for (const Open& close : closes) Close(close.object, close.stored);
    const bool remotesBound = m_remotes && m_remotes->Service();
    return !m_pendingCloses.empty() || remotesBound;
}

void NativeSharedObject::DispatchProc(ActionInterpreter* in, NativeCallInfo* call) {
    auto* player = dynamic_cast<ActionPlayer*>(in->Player());
    if (player == nullptr || call->construct) return;
    switch (call->methodId) {
    case kDeleteAll:
    case kGetDiskUsage: {
        const SecurityContext* current = player->GetCurrentContext();
        const ScriptAtom urlAtom = Argument(call, 0);
        if (current == nullptr || !current->IsSystemDomain() || !urlAtom.IsString()) return;
        std::string url = in->ToString(urlAtom);
        if (url.compare(0, 9, "http://a.") == 0) url = "http://" + url.substr(9);
        SharedObjectStore* store = LegacySharedObjectHost::For(player)->store();
        if (call->methodId == kDeleteAll) store->DeleteAll(SharedObjectSource{false, {}, {}, 0, false, 0}, url);
        call->result = in->NewNumber(store->GetDiskUsage(SharedObjectSource{false, {}, {}, 0, false, 0}, url));
        return;
    }
    case kLookupLocal:
    case kCreateLocal: {
        const bool create = call->methodId == kCreateLocal;
        const int32_t first = create ? 1 : 0;
        // A player kept off the network stores nothing for content either; the system's own may.
        SecurityContext* current = player->GetCurrentContext();
        if (player->GetAllowNetworking() == CorePlayer::kNetworkingNone &&
            (current == nullptr || !current->IsSystemDomain())) {
            if (create) ReportSharedObjectCreateFailure(in);
            call->result = create ? ScriptAtom::FromBoolean(false) : ScriptAtom::Null();
            return;
        }
        ScriptObject* object = nullptr;
        if (create) {
            const ScriptAtom target = Argument(call, 0);
            object = target.IsObject() ? target.GetObject() : nullptr;
            if (object == nullptr || object->m_type != kObjectPlain || object->NativeData() != nullptr ||
                object->m_isFunction || object->m_clip != nullptr) {
                ReportSharedObjectCreateFailure(in);
                call->result = ScriptAtom::FromBoolean(false);
                return;
            }
        }
        const std::string name = in->ToString(Argument(call, first));
        const ScriptAtom pathAtom = Argument(call, first + 1);
        const std::string localPath = pathAtom.IsString() ? in->ToString(pathAtom) : std::string();
        const ScriptAtom secureAtom = Argument(call, first + 2);
        const bool secure = secureAtom.IsBoolean() && secureAtom.GetBoolean();
        LegacySharedObjectHost* host = LegacySharedObjectHost::For(player);
        const SharedObjectSource source = LegacySharedObjectSource(player->GetCurrentContext());
        const char* path = pathAtom.IsString() ? localPath.c_str() : nullptr;
        if (!create) {
            LocalSharedObject* stored = host->store()->GetLocal(source, name, path, secure);
            ScriptObject* found = stored != nullptr ? host->Find(stored) : nullptr;
            call->result = found != nullptr ? ScriptAtom::FromObjectPtr(found) : ScriptAtom::Null();
            return;
        }
        LocalSharedObject* stored = host->store()->AttachLocal(source, name, path, secure);
        if (stored == nullptr) {
            ReportSharedObjectCreateFailure(in);
            call->result = ScriptAtom::FromBoolean(false);
            return;
        }
        object->m_type = kObjectSharedObject;
        object->SetNativeData(new SharedObjectData(stored));
        host->Register(stored, object);
        const bool dirty = stored->dirty;
        host->DecodeData(object, stored);
        // What was read is what the object holds: only later changes make it dirty.
        host->EncodeData(object, stored);
        stored->dirty = dirty;
        call->result = ScriptAtom::FromBoolean(true);
        return;
    }
    default:
        if (LegacySharedObjectHost::For(player)->remotes()->DispatchStatic(in, call)) return;
        break;
    }
    if (LegacySharedObjectHost::For(player)->remotes()->DispatchInstance(in, call)) return;

    LocalSharedObject* stored = StoredOf(call->thisAtom);
    if (stored == nullptr) return;
    LegacySharedObjectHost* host = LegacySharedObjectHost::For(player);
    ScriptObject* self = call->thisAtom.GetObject();
    switch (call->methodId) {
    case kFlush: {
        const double minimum = call->argc > 0 ? in->ToNumber(call->args[0]) : 0;
        host->EncodeData(self, stored);
        const int32_t written = host->store()->Flush(*stored, true, false, minimum > 0 ? minimum : 0);
        if (written == SharedObjectStore::kFlushPending)
            call->result = in->NewString("pending");
        else
            call->result = ScriptAtom::FromBoolean(written == SharedObjectStore::kFlushWritten);
        break;
    }
    case kGetSize:
        host->EncodeData(self, stored);
        call->result = in->NewNumber(host->store()->GetSize(*stored));
        break;
    case kClose: host->Close(self, stored); break;
    case kClear:
        host->store()->Clear(*stored);
        ResetSharedObjectData(in, self);
        break;
    default:
        // connect, send and setFps belong to objects on a server.
        break;
    }
}
