// SharedObject's class object, its binding to the player's shared-object store and its natives.
#include "zvmglue/medianet/SharedObjectGlue.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/ProductDownloader.h"
#include "core/Security/SecurityContext.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsPanels.h"
#include "core/privacyui/SettingsStore.h"
#include "core/sharedobject/SharedObjectStore.h"
#include "core/sharedobject/SolFile.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/OSXFileSystem.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/Amf3.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/host/ScriptHostHooks.h"
#include "zvmglue/medianet/CameraGlue.h"
#include "zvmglue/medianet/NetConnectionGlue.h"
#include "zvmglue/medianet/RemoteSharedObjectGlue.h"
#include "zvmglue/medianet/ScriptAmf0.h"
#include "zvmglue/system/ProductLauncherPeer.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNetworkingNone = 2;
constexpr int32_t kNullArgumentError = 2007;
constexpr int32_t kNetworkingRefusedError = 2146;
constexpr int32_t kCreationRefusedError = 2134;
constexpr int32_t kNotAvailableError = 2014;
constexpr int32_t kEncodingRangeError = 2008;
constexpr int32_t kNotAnObjectError = 2004;
constexpr int32_t kReadOnlyError = 1074;
// Data nested deeper than a stored file may hold.
constexpr int32_t kNestedTooDeepError = 2130;

// The store's operations that invoke calls.
enum Operation : uint32_t { kConnect = 0, kSend, kFlush, kClose, kGetSize, kSetFps, kClear };

struct HostEntry {
    PlayerZvmCore* host;
    SharedObjectHostConfig config;
    SharedObjectBinding* binding;
};
// Per host, on the script thread only.
std::vector<HostEntry>& Hosts() {
    static std::vector<HostEntry> value;
    return value;
}

HostEntry* EntryOf(PlayerZvmCore* host) {
    for (HostEntry& entry : Hosts())
        if (entry.host == host) return &entry;
    return nullptr;
}

SharedObjectObject* AsObject(ScriptObject* self) { return reinterpret_cast<SharedObjectObject*>(self); }

PlayerToplevel* TopOf(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

// The settings domain name of content: "local" for local files, else its URL's host.
std::string SettingsDomainOf(const std::string& url, std::string* host) {
    host->clear();
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return "local";
    if (strncasecmp(url.c_str(), "file:", 5) == 0) return "local";
    const size_t start = scheme + 3;
    size_t end = url.find_first_of(":/?#", start);
    if (end == std::string::npos) end = url.size();
    *host = url.substr(start, end - start);
    for (char& c : *host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return host->empty() ? "local" : *host;
}

PrivacyRequester RequesterOf(const std::string& contextUrl, bool system) {
    PrivacyRequester requester;
    requester.isSystem = system;
    requester.domain = SettingsDomainOf(contextUrl, &requester.host);
    requester.https = strncasecmp(contextUrl.c_str(), "https:", 6) == 0;
    return requester;
}

}  // namespace

PrivacyRequester PrivacyRequesterOf(const SecurityContext* context) {
    if (context == nullptr) return RequesterOf({}, true);
    return RequesterOf(context->url, context->IsSystemDomain());
}

SharedObjectSource SharedObjectSourceOf(const SecurityContext* context) {
    SharedObjectSource source;
    if (context == nullptr) return source;
    source.movieUrl = context->url;
    source.basisUrl = context->url;
    source.sandboxType = context->GetSandboxType();
    source.systemDomain = context->IsSystemDomain();
    source.contentVersion = context->movieVersion;
    return source;
}

namespace {

ByteArrayObject* NewByteArray(Toplevel* toplevel) {
    ClassClosure* cls = toplevel->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    Atom argv[1] = {cls->toAtom()};
    return static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
}

ZvmObject* NewPlainObject(Toplevel* toplevel) { return toplevel->objectClass()->constructNoArgs(); }

std::string Utf8Text(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer buffer(text);
    return std::string(buffer.c_str(), static_cast<size_t>(buffer.length()));
}

bool IsFunctionValue(Atom value) {
    return atomKind(value) == kObjectType && !atomIsNull(value) &&
           isFunctionObject(static_cast<ZvmObject*>(atomPtr(value)));
}

// A player without a panel layer: no question can be shown, so each is declined; the online
// settings page opens through the player.
class NoPanelHost final : public PrivacyPanelHost {
public:
    explicit NoPanelHost(CorePlayer* player) : m_player(player) {}
    PanelStage Stage() override { return {}; }
    void ShowPanel(const PanelInput&) override {}
    void RemovePanel() override {}
    void ShowOverlay(int32_t) override {}
    void RemoveOverlay() override {}
    void OpenPage(const std::string& url) override {
        if (m_player != nullptr) m_player->OpenSettingsManagerPage(url, kNewBrowserWindow);
    }
    int64_t DiskUsage(const std::string&) override { return 0; }

private:
    static constexpr const char* kNewBrowserWindow = "_blank";
    CorePlayer* m_player;
};

}  // namespace

// ---- SharedObjectBinding.

SharedObjectBinding::SharedObjectBinding(PlayerZvmCore* host, const SharedObjectHostConfig& config)
    : m_host(host), m_fileSystem(config.fileSystem) {
    SharedObjectRoots roots = config.roots;
    if (m_fileSystem == nullptr) {
        m_ownFileSystem = std::make_unique<OSXFileSystem>();
        m_fileSystem = m_ownFileSystem.get();
    }
    if (roots.settingsRoot.empty() || roots.sharedObjectRoot.empty()) ComputeSharedObjectRoots(m_fileSystem, &roots);
    SharedObjectStore::Host storeHost;
    storeHost.storageLimit = [this](const std::string& contextUrl) -> int64_t {
        if (contextUrl == SettingsStore::SettingsMovieUrl()) return SharedObjectStore::kNoStorageLimit;
        return m_privacy->StorageLimit(RequesterOf(contextUrl, false));
    };
    storeHost.requestStorage = [this](const std::string& contextUrl, int64_t bytes, int32_t index) {
        m_privacy->RequestStorage(RequesterOf(contextUrl, false), bytes, index);
    };
    storeHost.status = [this](LocalSharedObject& stored, const char* code, const char* level) {
        SharedObjectObject* object = Find(&stored);
        if (object == nullptr) return;
        PlayerZvmCore::Guarded(
            m_host, [&] { object->DispatchNetStatus(code, level); },
            [&](Exception* exception) { m_host->ReportUncaughtError(exception, m_host->toplevel()); });
    };
    m_store = std::make_unique<SharedObjectStore>(roots, m_fileSystem, storeHost);
    m_settings = std::make_unique<SettingsStore>(m_store.get());
    PrivacyAdminSettings admin = config.admin != nullptr ? *config.admin : PrivacyAdminSettings{};
    std::string rootHost;
    const SecurityContext* context = host->contentSecurityContext();
    const std::string rootDomain = SettingsDomainOf(context != nullptr ? context->url : std::string(), &rootHost);
    m_privacy = std::make_unique<PrivacyManager>(m_settings.get(), admin, rootDomain);
    m_privacy->onStorageAnswer = [this](int32_t index, int64_t bytes) { m_store->OnStorageAnswer(index, bytes); };
    m_noPanels = std::make_unique<NoPanelHost>(host->player());
    SetPanelHost(m_noPanels.get());
    if (CorePlayer* player = host->player()) {
        SettingsStore* settings = m_settings.get();
        player->privacySafeFullScreen = [settings] {
            const std::shared_ptr<SolValue> value = settings->GetSetting({}, "safefullscreen");
            return value != nullptr && value->marker == SolValue::kBoolean && value->boolean;
        };
    }
}

SharedObjectBinding::~SharedObjectBinding() {
    if (m_host != nullptr && m_host->player() != nullptr) m_host->player()->privacySafeFullScreen = nullptr;
    for (const Open& open : m_open) open.object->Detach();
}

void SharedObjectBinding::Configure(PlayerZvmCore* host, const SharedObjectHostConfig& config) {
    HostEntry* entry = EntryOf(host);
    if (entry == nullptr) {
        Hosts().push_back({host, config, nullptr});
        return;
    }
    entry->config = config;
}

SharedObjectBinding* SharedObjectBinding::Existing(PlayerZvmCore* host) {
    HostEntry* entry = EntryOf(host);
    return entry != nullptr ? entry->binding : nullptr;
}

SharedObjectBinding* SharedObjectBinding::ExistingForPlayer(const CorePlayer* player) {
    for (HostEntry& entry : Hosts()) {
        if (entry.binding != nullptr && entry.host->player() == player) return entry.binding;
    }
    return nullptr;
}

SharedObjectBinding* SharedObjectBinding::For(PlayerZvmCore* host) {
    HostEntry* entry = EntryOf(host);
    if (entry == nullptr) {
        Hosts().push_back({host, {}, nullptr});
        entry = &Hosts().back();
    }
    if (entry->binding == nullptr) entry->binding = new SharedObjectBinding(host, entry->config);
    return entry->binding;
}

void SharedObjectBinding::Teardown(PlayerZvmCore* host) {
    if (SharedObjectBinding* binding = Existing(host)) FlushRemoteCopies(host, binding->store());
    TeardownRemoteSharedObjects(host);
    HostEntry* entry = EntryOf(host);
    if (entry == nullptr) return;
    SharedObjectBinding* binding = entry->binding;
    if (binding != nullptr) {
        // What script changed since the last flush is written now, without asking the user.
        std::vector<Open> open = binding->m_open;
        for (const Open& item : open) {
            PlayerZvmCore::Guarded(
                host, [&] { item.object->EncodeData(); }, [&](Exception*) {});
        }
        binding->m_store->DoIdle(true, false);
    }
    entry = EntryOf(host);
    Hosts().erase(Hosts().begin() + (entry - Hosts().data()));
    if (binding != nullptr && host->player() != nullptr) host->player()->ReleaseInput(binding->m_panels.get());
    delete binding;
}

void SharedObjectBinding::Register(LocalSharedObject* stored, SharedObjectObject* object) {
    object->SetBinding(this);
    m_open.push_back({stored, object});
}

void SharedObjectBinding::Unregister(SharedObjectObject* object) {
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if (it->object != object) continue;
        LocalSharedObject* stored = it->stored;
        m_open.erase(it);
        m_store->Close(stored);
        return;
    }
}

SharedObjectObject* SharedObjectBinding::Find(LocalSharedObject* stored) const {
    for (const Open& open : m_open)
        if (open.stored == stored) return open.object;
    return nullptr;
}

void SharedObjectBinding::SetPanelHost(PrivacyPanelHost* host) {
    SettingsPanels::Owners owners;
    owners.storage = [this](int32_t index, int64_t bytes) { m_store->OnStorageAnswer(index, bytes); };
    owners.deleteStorage = [this](const std::string& domain) {
        SharedObjectSource none;
        none.hasContext = false;
        m_store->DeleteAll(none, "http://" + domain + "/");
    };
    // The panel's devices were confirmed: cameras that follow the default go to the one chosen.
    owners.applyDevices = [host = m_host] { RebindDefaultCameras(host); };
    // The peer-assist answer goes to the connections of the content's host.
    owners.peer = [host = m_host](bool allowed) {
        if (CorePlayer* player = host->player())
            player->ApplyPeerAssistDecision(host->contentSecurityContext(), allowed);
    };
    m_privacy->reportPeerDecision = owners.peer;
    owners.productFill = [this](ProductDialogObject* object) {
        if (m_productDownloader != nullptr)
            m_productDownloader->HandleDialogEvent(ProductDownloader::kDialogOpened, nullptr, object);
    };
    owners.productAnswer = [this](const PanelAnswer* answer) { return AnswerProductDialog(answer); };
    std::string rootHost;
    const SecurityContext* context = m_host->contentSecurityContext();
    m_panels = std::make_unique<SettingsPanels>(m_privacy.get(), m_settings.get(), host, owners,
                                                SettingsDomainOf(context != nullptr ? context->url : "", &rootHost));
}

bool SharedObjectBinding::StartProductDownload(std::unique_ptr<ProductDownloader> downloader,
                                               const std::string& contextUrl) {
    if (m_productDownloader != nullptr || downloader == nullptr) return false;
    SettingsPanels::Request request;
    request.kind = SettingsPanels::kDownload;
    std::string host;
    request.domain = SettingsDomainOf(contextUrl, &host);
    request.secure = contextUrl.rfind("https:", 0) == 0;
    m_productDownloader = std::move(downloader);
    if (m_panels->Enqueue(std::move(request))) return true;
    m_productDownloader.reset();
    return false;
}

void InstallProductDownloadDialogs() {
    ProductLauncherPeer::s_hooks.current = [](PlayerZvmCore* host) -> ProductDownloader* {
        SharedObjectBinding* binding = SharedObjectBinding::Existing(host);
        return binding != nullptr ? binding->productDownloader() : nullptr;
    };
    ProductLauncherPeer::s_hooks.start = [](PlayerZvmCore* host, std::unique_ptr<ProductDownloader> downloader,
                                            const std::string& contextUrl) {
        SharedObjectBinding* binding = SharedObjectBinding::For(host);
        return binding != nullptr && binding->StartProductDownload(std::move(downloader), contextUrl);
    };
}

bool SharedObjectBinding::AnswerProductDialog(const PanelAnswer* answer) {
    ProductDownloader* downloader = m_productDownloader.get();
    if (downloader == nullptr) return true;
    if (answer != nullptr && answer->product != nullptr) {
        downloader->HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, answer->product);
        return false;
    }
    // A number ends the download; no answer (the dialog declined) fails it.
    const int32_t* number = answer != nullptr && answer->isNumber ? &answer->number : nullptr;
    downloader->HandleDialogEvent(ProductDownloader::kDialogEvent, number, nullptr);
    if (m_productDownloader.get() == downloader) m_productDownloader.reset();
    return true;
}

void SharedObjectBinding::Idle(PlayerZvmCore* host) {
    SendRemoteSharedObjectChanges(host);
    SharedObjectBinding* binding = Existing(host);
    if (binding == nullptr) return;
    binding->m_panels->Pump();
    // A modal panel holds the player's input while it is up.
    if (CorePlayer* player = host->player()) {
        if (binding->m_panels->IsModal()) {
            player->ReserveInput(binding->m_panels.get());
        } else {
            player->ReleaseInput(binding->m_panels.get());
        }
    }
}

// ---- SharedObjectObject.

SharedObjectObject::~SharedObjectObject() {
    if (m_remote != nullptr) m_remote->ObjectGone();
    m_remote = nullptr;
    // Finalized in a sweep, maybe after its host: only the binding, which detaches its objects
    // before it goes, is asked.
    if (m_binding != nullptr && m_peer != nullptr) m_binding->Unregister(this);
    m_peer = nullptr;
    m_binding = nullptr;
}

namespace {

// The AMF0 entries of an object of encoding 0, in a frame of their own (they own memory) that
// calls no script.
bool EncodeAmf0(Toplevel* top, ZvmObject* data, SharedObjectStore* store, LocalSharedObject* stored) {
    std::vector<SolProperty> properties;
    ScriptAmf0Encoder encoder(top);
    for (int32_t index = data->nextNameIndex(0); index > 0; index = data->nextNameIndex(index)) {
        const Atom value = data->nextValue(index);
        if (IsFunctionValue(value)) continue;
        SolProperty property;
        StringUtf8Buffer name(top->core()->string(data->nextName(index)));
        property.name.assign(name.c_str(), static_cast<size_t>(name.length()));
        if (!encoder.Encode(value, &property.value)) return false;
        properties.push_back(std::move(property));
    }
    std::vector<uint8_t> before;
    std::vector<uint8_t> after;
    bool empty = true;
    store->Serialize(*stored, &before, &empty);
    stored->objectEncoding = SharedObjectClass::kAmf0;
    stored->encodedSection.clear();
    stored->data = std::move(properties);
    store->Serialize(*stored, &after, &empty);
    if (before != after) stored->dirty = true;
    return true;
}

void DecodeAmf0(Toplevel* top, ZvmObject* data, const LocalSharedObject* stored) {
    ScriptAmf0Decoder decoder(top);
    for (const SolProperty& property : stored->data) {
        String* name = top->core()->internStringUTF8(property.name.c_str(), static_cast<int32_t>(property.name.size()));
        data->setAtomProperty(name->toAtom(), decoder.Decode(property.value));
    }
}

}  // namespace

void SharedObjectObject::EncodeData() {
    if (m_peer == nullptr || m_data == nullptr) return;
    Toplevel* top = toplevel();
    if (m_objectEncoding == SharedObjectClass::kAmf0) {
        SharedObjectBinding* binding = SharedObjectBinding::Existing(PlayerCoreOf(core()));
        if (binding == nullptr) return;
        if (!EncodeAmf0(top, m_data, binding->store(), m_peer))
            top->throwErrorOfClass(Toplevel::kErrorClassIndex, kNestedTooDeepError);
        return;
    }
    ByteArrayObject* out = NewByteArray(top);
    ByteArrayData& bytes = out->data();
    AmfWriter writer(&bytes, top);
    ZvmObject* data = m_data;
    for (int32_t index = data->nextNameIndex(0); index > 0; index = data->nextNameIndex(index)) {
        const Atom value = data->nextValue(index);
        if (IsFunctionValue(value)) continue;
        writer.writeString(core()->string(data->nextName(index)));
        writer.writeAtom(value);
        bytes.writeU8(0);
    }
    const uint8_t* begin = bytes.bytes();
    const uint32_t length = bytes.length();
    if (m_peer->objectEncoding == SharedObjectClass::kAmf3 && length == m_peer->encodedSection.size() &&
        (length == 0 || std::memcmp(begin, m_peer->encodedSection.data(), length) == 0))
        return;
    m_peer->objectEncoding = SharedObjectClass::kAmf3;
    m_peer->data.clear();
    m_peer->encodedSection.assign(begin, begin + length);
    m_peer->dirty = true;
}

void SharedObjectObject::DecodeData() {
    Toplevel* top = toplevel();
    m_data = NewPlainObject(top);
    if (m_peer == nullptr) return;
    if (m_peer->objectEncoding != SharedObjectClass::kAmf3) {
        DecodeAmf0(top, m_data, m_peer);
        return;
    }
    if (m_peer->encodedSection.empty()) return;
    ByteArrayObject* in = NewByteArray(top);
    ByteArrayData& bytes = in->data();
    bytes.write(m_peer->encodedSection.data(), static_cast<uint32_t>(m_peer->encodedSection.size()));
    bytes.setPosition(0);
    ZvmObject* data = m_data;
    PlayerZvmCore* host = PlayerCoreOf(core());
    // A section that does not decode keeps what came before the bad entry.
    PlayerZvmCore::Guarded(
        host,
        [&] {
            AmfReader reader(&bytes, top);
            while (bytes.bytesAvailable() > 0) {
                String* name = core()->internString(reader.readString());
                const Atom value = reader.readAtom();
                bytes.readU8();
                data->setAtomProperty(name->toAtom(), value);
            }
        },
        [&](Exception*) { PlayerTrace("SharedObject: the section of %s ends early\n", m_peer->name.c_str()); });
}

void SharedObjectObject::DispatchNetStatus(const char* code, const char* level) {
    Toplevel* top = toplevel();
    ZvmObject* info = NewPlainObject(top);
    info->setAtomProperty(core()->internConstantString("code")->toAtom(), core()->newStringUTF8(code)->toAtom());
    info->setAtomProperty(core()->internConstantString("level")->toAtom(), core()->newStringUTF8(level)->toAtom());
    Atom args[4] = {core()->internConstantString("netStatus")->toAtom(), kFalseAtom, kFalseAtom, info->toAtom()};
    DispatchScriptEvent(PlayerCoreOf(core()), this, zvmglue::kNetStatusEventClassId, 4, args);
}

// ---- SharedObjectClass.

SharedObjectClass::SharedObjectClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    m_defaultObjectEncoding = kAmf3;
    createPrototypeObject();
}

SharedObjectClass::~SharedObjectClass() { m_defaultObjectEncoding = kAmf0; }

ClassClosure* SharedObjectClass::create(VTable* cvtable) { return createNative<SharedObjectClass>(cvtable); }

ZvmObject* SharedObjectClass::createInstanceProc(ClassClosure* cls) {
    auto* object = newNativeInstance<SharedObjectObject>(cls);
    auto* own = dynamic_cast<SharedObjectClass*>(cls);
    object->SetObjectEncoding(own != nullptr ? own->defaultObjectEncoding() : kAmf3);
    object->SetData(NewPlainObject(cls->toplevel()));
    return object;
}

void SharedObjectClass::Keep(SharedObjectObject* object) {
    if (m_open == nullptr) m_open = ArrayClass::newArray(toplevel()->getBuiltinClass(Toplevel::kArrayClassIndex), 4);
    static_cast<ArrayObject*>(m_open.get())->push(object->toAtom());
}

// ---- Natives.

namespace zvmglue {

namespace {

// The stored object of that name for the running content (opened and loaded when it is not open
// yet), or null when its paths cannot be had. Everything with a destructor lives in this frame,
// which returns before the caller can raise a script error.
LocalSharedObject* OpenStored(SharedObjectBinding* binding, const SecurityContext* context, String* name,
                              String* localPath, bool secure, bool* wasOpen) {
    const SharedObjectSource source = SharedObjectSourceOf(context);
    const std::string nameText = Utf8Text(name);
    const std::string pathText = Utf8Text(localPath);
    const char* path = localPath != nullptr ? pathText.c_str() : nullptr;
    LocalSharedObject* stored = binding->store()->GetLocal(source, nameText, path, secure);
    *wasOpen = stored != nullptr && binding->Find(stored) != nullptr;
    if (*wasOpen) return stored;
    return binding->store()->AttachLocal(source, nameText, path, secure, true);
}

}  // namespace

ScriptObject* SharedObject_getLocal(ZvmCore* core, ScriptObject* self, String* name, String* localPath, bool secure) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = TopOf(core);
    if (name == nullptr) top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNullArgumentError);
    CorePlayer* player = host->player();
    // The system's own content keeps its shared objects even when the player is off the network.
    SecurityContext* content = host->contentSecurityContext();
    if (player != nullptr && player->GetAllowNetworking() == kNetworkingNone &&
        (content == nullptr || !content->IsSystemDomain()))
        top->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNetworkingRefusedError);
    SharedObjectBinding* binding = SharedObjectBinding::For(host);
    bool wasOpen = false;
    LocalSharedObject* stored = OpenStored(binding, host->contentSecurityContext(), name, localPath, secure, &wasOpen);
    if (stored == nullptr) top->throwErrorOfClass(Toplevel::kErrorClassIndex, kCreationRefusedError);
    if (wasOpen) return reinterpret_cast<ScriptObject*>(binding->Find(stored));
    auto* cls = reinterpret_cast<SharedObjectClass*>(self);
    auto* object = static_cast<SharedObjectObject*>(SharedObjectClass::createInstanceProc(cls));
    object->SetPeer(stored);
    binding->Register(stored, object);
    cls->Keep(object);
    const bool dirty = stored->dirty;
    object->DecodeData();
    // What was read is what the object holds: only later changes make it dirty.
    object->EncodeData();
    stored->dirty = dirty;
    return reinterpret_cast<ScriptObject*>(object);
}

namespace {

// deleteAll and getDiskUsage answer only to the system's own content.
uint32_t DomainOperation(ZvmCore* core, String* url, bool remove) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    PlayerToplevel* top = TopOf(core);
    if (url == nullptr) top->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNullArgumentError);
    const SecurityContext* context = host->contentSecurityContext();
    if (context == nullptr || !context->IsSystemDomain())
        top->throwErrorOfClass(Toplevel::kIllegalOperationErrorClassIndex, kNotAvailableError);
    char text[2048] = {};
    {
        StringUtf8Buffer buffer(url);
        std::snprintf(text, sizeof text, "%s", buffer.c_str());
    }
    SharedObjectBinding* binding = SharedObjectBinding::For(host);
    SharedObjectSource none;
    none.hasContext = false;
    if (remove) binding->store()->DeleteAll(none, text);
    return binding->store()->GetDiskUsage(none, text);
}

}  // namespace

int32_t SharedObject_deleteAll(ZvmCore* core, ScriptObject*, String* url) {
    return static_cast<int32_t>(DomainOperation(core, url, true));
}

int32_t SharedObject_getDiskUsage(ZvmCore* core, ScriptObject*, String* url) {
    return static_cast<int32_t>(DomainOperation(core, url, false));
}

uint32_t SharedObject_getDefaultObjectEncoding(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<SharedObjectClass*>(self)->defaultObjectEncoding();
}

void SharedObject_setDefaultObjectEncoding(ZvmCore*, ScriptObject* self, uint32_t value) {
    reinterpret_cast<SharedObjectClass*>(self)->setDefaultObjectEncoding(value);
}

ThunkAtom SharedObject_data(ZvmCore*, ScriptObject* self) {
    ZvmObject* data = AsObject(self)->data();
    return data != nullptr ? data->toAtom() : kNullAtom;
}

uint32_t SharedObject_getObjectEncoding(ZvmCore* core, ScriptObject* self) {
    SharedObjectObject* object = AsObject(self);
    if (RemoteSharedObjectLink* remote = object->remote()) {
        // A remote object speaks its connection's encoding.
        if (remote->server() != nullptr) return remote->server()->ObjectEncoding();
        auto* connections =
            dynamic_cast<NetConnectionClass*>(PlayerCoreOf(core)->GetPlayerClass(kNetConnectionClassId));
        return connections != nullptr ? connections->defaultObjectEncoding() : SharedObjectClass::kAmf3;
    }
    if (object->peer() == nullptr)
        TopOf(core)->throwErrorOfClass(Toplevel::kErrorClassIndex, SharedObjectObject::kNoPeerError);
    return object->objectEncoding();
}

void SharedObject_setObjectEncoding(ZvmCore* core, ScriptObject* self, uint32_t value) {
    SharedObjectObject* object = AsObject(self);
    if (value != SharedObjectClass::kAmf0 && value != SharedObjectClass::kAmf3)
        TopOf(core)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, kEncodingRangeError,
                                       core->internConstantString("objectEncoding"));
    if (object->remote() != nullptr)
        TopOf(core)->throwErrorOfClass(Toplevel::kReferenceErrorClassIndex, kReadOnlyError,
                                       core->internConstantString("objectEncoding"));
    if (object->peer() == nullptr)
        TopOf(core)->throwErrorOfClass(Toplevel::kErrorClassIndex, SharedObjectObject::kNoPeerError);
    object->SetObjectEncoding(value);
}

ThunkAtom SharedObject_getClient(ZvmCore*, ScriptObject* self) {
    SharedObjectObject* object = AsObject(self);
    return object->client() != nullptr ? object->client()->toAtom() : object->toAtom();
}

void SharedObject_setClient(ZvmCore* core, ScriptObject* self, ThunkAtom value) {
    const Atom atom = static_cast<Atom>(value);
    if (atomKind(atom) != kObjectType || atomIsNull(atom))
        TopOf(core)->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNotAnObjectError);
    SharedObjectObject* object = AsObject(self);
    auto* client = static_cast<ZvmObject*>(atomPtr(atom));
    object->SetClient(client == object ? nullptr : client);
}

void SharedObject_setDirty(ZvmCore* core, ScriptObject* self, String* propertyName) {
    if (propertyName == nullptr) TopOf(core)->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNullArgumentError);
    SharedObjectObject* object = AsObject(self);
    if (object->remote() != nullptr) {
        object->remote()->MarkDirty(Utf8Text(propertyName));
        return;
    }
    if (object->peer() == nullptr)
        TopOf(core)->throwErrorOfClass(Toplevel::kErrorClassIndex, SharedObjectObject::kNoPeerError);
    object->peer()->dirty = true;
}

namespace {

// A remote object's operations; the owning values live in this frame, which raises nothing.
Atom InvokeRemote(ZvmCore* core, SharedObjectObject* object, uint32_t index, uint32_t argc, const Atom* argv) {
    RemoteSharedObjectLink* remote = object->remote();
    switch (index) {
    case kConnect: {
        const Atom connection = argc > 0 ? argv[0] : kNullAtom;
        if (atomKind(connection) != kObjectType || atomIsNull(connection)) return kFalseAtom;
        SharedObjectServerLink* server =
            FindServerLink(PlayerCoreOf(core), static_cast<ZvmObject*>(atomPtr(connection)));
        if (server == nullptr) return kFalseAtom;
        const bool hasParameter = argc > 1 && !atomIsNull(argv[1]) && argv[1] != kUndefinedAtom;
        const std::string parameter = hasParameter ? Utf8Text(core->string(argv[1])) : std::string();
        return remote->Connect(server, hasParameter ? &parameter : nullptr) ? kTrueAtom : kFalseAtom;
    }
    case kSend: {
        std::vector<std::shared_ptr<SolValue>> values;
        ScriptAmf0Encoder encoder(object->toplevel(), remote->remote().useAmf3);
        for (uint32_t i = 0; i < argc; ++i) {
            std::shared_ptr<SolValue> value;
            if (!encoder.Encode(argv[i], &value)) value = SolValue::Of(SolValue::kUnsupported);
            values.push_back(std::move(value));
        }
        remote->remote().Send(values);
        return kUndefinedAtom;
    }
    case kFlush: {
        // Only a copy on disk can be written.
        if (remote->copy() == nullptr) return kFalseAtom;
        const double minDiskSpace = argc > 0 ? core->number(argv[0]) : 0;
        SharedObjectStore* store = SharedObjectBinding::For(PlayerCoreOf(core))->store();
        const int32_t result = remote->FlushCopy(store, true, minDiskSpace > 0 ? minDiskSpace : 0);
        if (result == SharedObjectStore::kFlushPending) return core->internConstantString("pending")->toAtom();
        return result == SharedObjectStore::kFlushWritten ? kTrueAtom : kFalseAtom;
    }
    case kClose:
        // A copy on disk is written before the object lets go of its server.
        if (remote->copy() != nullptr)
            remote->FlushCopy(SharedObjectBinding::For(PlayerCoreOf(core))->store(), true, 0);
        remote->Close();
        return kUndefinedAtom;
    case kGetSize: return core->doubleToAtom(static_cast<double>(remote->remote().StoredSize()));
    case kSetFps: {
        const double fps = argc > 0 ? core->number(argv[0]) : -1;
        remote->remote().SetFps(fps, remote->server() != nullptr ? remote->server()->Now() : 0);
        return kUndefinedAtom;
    }
    case kClear:
        remote->Close();
        object->SetData(NewPlainObject(object->toplevel()));
        return kUndefinedAtom;
    default: return kUndefinedAtom;
    }
}

Atom Invoke(ZvmCore* core, SharedObjectObject* object, uint32_t index, uint32_t argc, const Atom* argv) {
    if (object->remote() != nullptr) return InvokeRemote(core, object, index, argc, argv);
    LocalSharedObject* stored = object->peer();
    if (stored == nullptr) return kUndefinedAtom;
    SharedObjectStore* store = SharedObjectBinding::For(PlayerCoreOf(core))->store();
    switch (index) {
    case kConnect: return kFalseAtom;  // a local object has no server
    case kSend:
    case kSetFps: return kUndefinedAtom;
    case kFlush: {
        const double minDiskSpace = argc > 0 ? core->number(argv[0]) : 0;
        object->EncodeData();
        const int32_t result = store->Flush(*stored, true, false, minDiskSpace > 0 ? minDiskSpace : 0);
        if (result == SharedObjectStore::kFlushPending) return core->internConstantString("pending")->toAtom();
        return result == SharedObjectStore::kFlushWritten ? kTrueAtom : kFalseAtom;
    }
    case kClose:
        object->EncodeData();
        store->Flush(*stored, true, false, 0);
        return kUndefinedAtom;
    case kGetSize: object->EncodeData(); return core->doubleToAtom(store->GetSize(*stored));
    case kClear:
        // The file goes with the data: a new empty data object.
        store->Clear(*stored);
        object->DecodeData();
        return kUndefinedAtom;
    default: PlayerTrace("SharedObject: no operation %u\n", index); return kUndefinedAtom;
    }
}

}  // namespace

ThunkAtom SharedObject_invoke(ZvmCore* core, ScriptObject* self, uint32_t index, uint32_t restCount,
                              const ThunkAtom* rest) {
    return static_cast<ThunkAtom>(Invoke(core, AsObject(self), index, restCount, reinterpret_cast<const Atom*>(rest)));
}

ThunkAtom SharedObject_invokeWithArgsArray(ZvmCore* core, ScriptObject* self, uint32_t index, ScriptObject* args) {
    Atom values[8] = {kUndefinedAtom, kUndefinedAtom, kUndefinedAtom, kUndefinedAtom,
                      kUndefinedAtom, kUndefinedAtom, kUndefinedAtom, kUndefinedAtom};
    uint32_t count = 0;
    if (args != nullptr) {
        auto* array = reinterpret_cast<ArrayObject*>(args);
        count = std::min<uint32_t>(array->getLengthProperty(), 8);
        for (uint32_t i = 0; i < count; ++i) values[i] = array->get(i);
    }
    return static_cast<ThunkAtom>(Invoke(core, AsObject(self), index, count, values));
}

}  // namespace zvmglue
