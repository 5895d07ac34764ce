#pragma once
// ProductManager: privileged content's questions about the maker's installable products and the
// runtime's own update. Every operation is a numbered call into the object's peer, the legacy
// "Product" object of the system package, which the program's peer factory makes
// (ProductLauncherPeer); without one every operation answers false. This player runs no content in
// the system domain: the class answers isAllowed false; the descriptor of a runtime update would
// need an update server, and none is configured here.

#include <cstdint>

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class String;

// The legacy object behind a product manager (none exists on this platform; tests give one).
class ProductPeer {
public:
    virtual ~ProductPeer() = default;
    // The peer's numbered operation; undefined for one it does not know.
    virtual Atom Call(int32_t operation, int32_t argc, const Atom* argv) = 0;
};

class ProductManagerObject final : public EventDispatcherObject {
public:
    // Peer operations (the shared set in brackets where it differs).
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kInstalled = 1;         // 5
    static constexpr int32_t kLaunch = 2;            // 6
    static constexpr int32_t kDownload = 3;          // 3
    static constexpr int32_t kInstalledVersion = 4;  // 7
    static constexpr int32_t kSharedInstalled = 5;
    static constexpr int32_t kSharedLaunch = 6;
    static constexpr int32_t kSharedInstalledVersion = 7;
    static constexpr int32_t kUpgradeErrorId = 2203;

    ProductManagerObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {}
    ~ProductManagerObject() override;

    void Construct(String* name, bool shared);
    // The peer's answer, or undefined without a peer.
    Atom CallPeer(int32_t operation, int32_t argc, const Atom* argv);
    int32_t Operation(int32_t plain, int32_t shared) const { return m_shared ? shared : plain; }
    String* name() const { return m_name; }
    const char* installerName() const { return m_installerName; }
    void SetInstallerName(const char* name);
    bool upgradePending() const { return m_pendingUpgrade != nullptr; }

    // The end of an update-descriptor load (the movie loader's receiver calls it once): the body
    // and its length when ok; the buffer is the caller's systemAlloc block and is freed here.
    void OnUpgradeDescriptor(bool ok, uint8_t* data, int32_t length);
    // The inline installer's download through the peer.
    void RequestInlineUpgrade();

    // The peer every later product manager makes (tests stand in for the legacy object with it).
    static void SetPeerFactory(ProductPeer* (*factory)(ProductManagerObject* owner));

private:
    void DispatchUpgradeError();
    ProductPeer* m_peer = nullptr;
#define PRODUCT_MANAGER_OBJECT_FIELDS(F)                                                                               \
    F(zvm::RCMember<String>, m_name)                                                                                   \
    F(bool, m_shared)                                                                                                  \
    F(zvm::RCMember<ZvmObject>, m_pendingUpgrade)
    ZVM_GC_FIELDS(EventDispatcherObject, PRODUCT_MANAGER_OBJECT_FIELDS)
    char m_installerName[32] = {};
};

class ProductManagerClass final : public ClassClosure {
public:
    explicit ProductManagerClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The running runtime's version, which a descriptor must pass to announce an update.
constexpr int32_t kRunningRuntimeVersion[4] = {2020, 10, 3, 64};

// The operating-system test of the update: the major number from the characters at 7 and 8 of
// the os text, the minor from the one at 10 ("Mac OS 10.6.8": 10 and 6); passes from 10.4 on.
bool SelectUpgradeInstaller(const char* os);
// The four comma-separated numbers of a descriptor's version (missing ones 0).
void ReadDescriptorVersion(const char* text, int32_t fields[4]);
// True when the version is above the running one, compared field by field in order.
bool IsNewerRuntime(const int32_t fields[4]);
