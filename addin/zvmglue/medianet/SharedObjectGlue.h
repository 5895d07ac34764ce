#pragma once
// SharedObject: a script's local shared objects over the player's store of shared-object files
// (core/sharedobject), with the storage limits and questions of the privacy settings
// (core/privacyui). The script object's data lives in the VM; a flush or a size query encodes it
// into the stored object's section (AMF3, or AMF0 for objects of encoding 0), a load decodes the
// file's section (in the encoding its first word names) into a new data object. The class object
// keeps every open object alive until the host goes, so that one stored object has one script
// object and nothing unflushed is lost to a collection; the binding flushes them all when the host
// is torn down. Remote objects are RemoteSharedObjectGlue's.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/sharedobject/SharedObjectNames.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class CoreFileSystem;
class PlayerZvmCore;
class PrivacyManager;
class SecurityContext;
class PrivacyPanelHost;
class CorePlayer;
class ProductDownloader;
class SettingsPanels;
struct PanelAnswer;
class SharedObjectStore;
class SettingsStore;
struct LocalSharedObject;
struct PrivacyAdminSettings;
struct PrivacyRequest;

class RemoteSharedObjectLink;
class SharedObjectBinding;

class SharedObjectObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kNoPeerError = 2159;

    SharedObjectObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~SharedObjectObject() override;

    LocalSharedObject* peer() const { return m_peer; }
    void SetPeer(LocalSharedObject* peer) { m_peer = peer; }
    ZvmObject* data() const { return m_data; }
    void SetData(ZvmObject* data) { m_data = data; }
    ZvmObject* client() const { return m_client; }
    void SetClient(ZvmObject* client) { m_client = client; }
    uint32_t objectEncoding() const { return m_objectEncoding; }
    void SetObjectEncoding(uint32_t encoding) { m_objectEncoding = encoding; }
    // A remote object's link to the core object and its server; null for local objects.
    RemoteSharedObjectLink* remote() const { return m_remote; }
    void SetRemote(RemoteSharedObjectLink* link) { m_remote = link; }
    void DetachRemote() { m_remote = nullptr; }
    // The binding that keeps the stored object, which it tells when this object goes.
    void SetBinding(SharedObjectBinding* binding) { m_binding = binding; }
    // The stored object went with its store: the script object has no peer any more.
    void Detach() {
        m_peer = nullptr;
        m_binding = nullptr;
    }

    // Encodes data into the stored object's section; the object becomes dirty when the bytes
    // differ from those it holds (what the last load or encode left).
    void EncodeData();
    // Decodes the stored object's section into a new data object.
    void DecodeData();
    // A "netStatus" event whose info holds code and level.
    void DispatchNetStatus(const char* code, const char* level);

private:
    LocalSharedObject* m_peer = nullptr;
    SharedObjectBinding* m_binding = nullptr;
    RemoteSharedObjectLink* m_remote = nullptr;
#define SHARED_OBJECT_OBJECT_FIELDS(F)                                                                                 \
    F(zvm::RCMember<ZvmObject>, m_data)                                                                                \
    F(zvm::RCMember<ZvmObject>, m_client)                                                                              \
    F(uint32_t, m_objectEncoding)
    ZVM_GC_FIELDS(EventDispatcherObject, SHARED_OBJECT_OBJECT_FIELDS)
};

class SharedObjectClass final : public ClassClosure {
public:
    static constexpr uint32_t kAmf0 = 0;
    static constexpr uint32_t kAmf3 = 3;

    explicit SharedObjectClass(VTable* cvtable);
    ~SharedObjectClass() override;
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    uint32_t defaultObjectEncoding() const { return m_defaultObjectEncoding; }
    void setDefaultObjectEncoding(uint32_t value) { m_defaultObjectEncoding = value; }
    // Keeps an open object for the class's life.
    void Keep(SharedObjectObject* object);

private:
#define SHARED_OBJECT_CLASS_FIELDS(F)                                                                                  \
    F(uint32_t, m_defaultObjectEncoding)                                                                               \
    F(zvm::RCMember<ZvmObject>, m_open)
    ZVM_GC_FIELDS(ClassClosure, SHARED_OBJECT_CLASS_FIELDS)
};

// What a host's shared objects stand on: the two root folders, the file system, and the privacy
// settings' administrator keys. Without a configuration the host uses the user's own roots.
struct SharedObjectHostConfig {
    SharedObjectRoots roots;
    CoreFileSystem* fileSystem = nullptr;
    std::shared_ptr<PrivacyAdminSettings> admin;
};

// The paths' source of the running content.
SharedObjectSource SharedObjectSourceOf(const SecurityContext* context);
// Who asks the privacy settings, for content of that context (none: the player's own).
struct PrivacyRequester;
PrivacyRequester PrivacyRequesterOf(const SecurityContext* context);

// The shared objects of one script host: the store with its privacy settings and the open script
// objects. Plain memory, kept per host; used on the script thread only.
class SharedObjectBinding {
public:
    // Gives the host its configuration (before its first getLocal).
    static void Configure(PlayerZvmCore* host, const SharedObjectHostConfig& config);
    // The host's binding, made on first use; null when its roots cannot be had.
    static SharedObjectBinding* For(PlayerZvmCore* host);
    // The host's binding, or null (never made here).
    static SharedObjectBinding* Existing(PlayerZvmCore* host);
    // The binding of a host of the player, or null (never made here).
    static SharedObjectBinding* ExistingForPlayer(const CorePlayer* player);
    // Flushes every open object (without asking) and forgets the host's binding.
    static void Teardown(PlayerZvmCore* host);

    SharedObjectStore* store() const { return m_store.get(); }
    PrivacyManager* privacy() const { return m_privacy.get(); }
    SettingsStore* settings() const { return m_settings.get(); }
    PlayerZvmCore* host() const { return m_host; }

    SettingsPanels* panels() const { return m_panels.get(); }
    // What shows the storage questions. Without one no panel can be shown, and a flush that
    // needs more room than the domain has is refused when its question is declined.
    void SetPanelHost(PrivacyPanelHost* host);
    // The idle step's work: the panels' queue.
    static void Idle(PlayerZvmCore* host);

    // The player's product download (one at a time): kept from its request, which asks for the
    // download's dialog, until the dialog ends it. False (the downloader gone again) when the
    // dialog cannot be queued.
    bool StartProductDownload(std::unique_ptr<ProductDownloader> downloader, const std::string& contextUrl);
    ProductDownloader* productDownloader() const { return m_productDownloader.get(); }

    SharedObjectBinding(PlayerZvmCore* host, const SharedObjectHostConfig& config);
    ~SharedObjectBinding();

    void Register(LocalSharedObject* stored, SharedObjectObject* object);
    void Unregister(SharedObjectObject* object);
    SharedObjectObject* Find(LocalSharedObject* stored) const;

private:
    // The download dialog's answer; true when it ended the download.
    bool AnswerProductDialog(const PanelAnswer* answer);
    struct Open {
        LocalSharedObject* stored;
        SharedObjectObject* object;
    };
    PlayerZvmCore* m_host;
    CoreFileSystem* m_fileSystem;
    std::unique_ptr<CoreFileSystem> m_ownFileSystem;
    std::unique_ptr<SharedObjectStore> m_store;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<PrivacyManager> m_privacy;
    std::unique_ptr<PrivacyPanelHost> m_noPanels;
    std::unique_ptr<SettingsPanels> m_panels;
    std::unique_ptr<ProductDownloader> m_productDownloader;
    std::vector<Open> m_open;
};
