// ProductManager's class object, its peer calls, the update request's checks and the evaluation
// of an update descriptor.
#include "zvmglue/system/ProductManagerGlue.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cstdio>
#include <cstring>

#include "core/StringRoutines.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/xml/XMLTokenizer.h"
#include "vm/memory/GC.h"
#include "vm/memory/SystemAlloc.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNoRunningCode = 2000;
constexpr int32_t kUnsupportedSystem = 2201;
constexpr const char* kDefaultProduct = "zvupdatepl";
constexpr const char* kInstallerName = "install_all_mac_pl_sgn";
constexpr const char* kInstallerPath = "zorvelplayer/update/current/install/inline/";
constexpr const char* kUpdateNode = "update";

ProductPeer* (*g_peerFactory)(ProductManagerObject*) = nullptr;

ProductManagerObject* Manager(ScriptObject* self) { return reinterpret_cast<ProductManagerObject*>(self); }

// The decimal value of text[from, from + count), the characters past the end missing.
int32_t NumberAt(const char* text, size_t length, size_t from, size_t count) {
    char digits[4] = {};
    for (size_t i = 0; i < count && from + i < length; ++i) digits[i] = text[from + i];
    return StrToInt(digits);
}

// The UTF-8 form of a string in a plain buffer; the copy ends before anything can throw.
void Utf8Into(String* s, char* out, size_t capacity) {
    StringUtf8Buffer utf8(s);
    std::snprintf(out, capacity, "%s", utf8.c_str());
}

}  // namespace

bool SelectUpgradeInstaller(const char* os) {
    size_t length = std::strlen(os);
    int32_t major = NumberAt(os, length, 7, 2);
    int32_t minor = NumberAt(os, length, 10, 1);
    return major > 10 || (major == 10 && minor > 3);
}

void ReadDescriptorVersion(const char* text, int32_t fields[4]) {
    for (int32_t i = 0; i < 4; ++i) fields[i] = 0;
    const char* field = text;
    for (int32_t i = 0; i < 4 && field != nullptr; ++i) {
        const char* comma = std::strchr(field, ',');
        size_t count = comma != nullptr ? static_cast<size_t>(comma - field) : std::strlen(field);
        char number[32] = {};
        std::memcpy(number, field, count < sizeof number - 1 ? count : sizeof number - 1);
        fields[i] = StrToInt(number);
        field = comma != nullptr ? comma + 1 : nullptr;
    }
}

bool IsNewerRuntime(const int32_t fields[4]) {
    for (int32_t i = 0; i < 4; ++i) {
        if (fields[i] != kRunningRuntimeVersion[i]) return fields[i] > kRunningRuntimeVersion[i];
    }
    return false;
}

ProductManagerObject::~ProductManagerObject() {
    delete m_peer;
    m_peer = nullptr;
    m_pendingUpgrade = nullptr;
}

void ProductManagerObject::SetPeerFactory(ProductPeer* (*factory)(ProductManagerObject*)) { g_peerFactory = factory; }

void ProductManagerObject::Construct(String* name, bool shared) {
    m_shared = shared;
    m_name = name != nullptr ? name : core()->newStringUTF8(kDefaultProduct);
    delete m_peer;
    m_peer = g_peerFactory != nullptr ? g_peerFactory(this) : nullptr;
}

Atom ProductManagerObject::CallPeer(int32_t operation, int32_t argc, const Atom* argv) {
    return m_peer != nullptr ? m_peer->Call(operation, argc, argv) : kUndefinedAtom;
}

void ProductManagerObject::SetInstallerName(const char* name) {
    std::snprintf(m_installerName, sizeof m_installerName, "%s", name);
}

void ProductManagerObject::DispatchUpgradeError() {
    DispatchErrorEvent(PlayerCoreOf(core()), this, zvmglue::kErrorEventClassId, "error", "", kUpgradeErrorId);
}

void ProductManagerObject::RequestInlineUpgrade() {
    char path[128];
    // The base player has no installer platform folder.
    std::snprintf(path, sizeof path, "%s%s", kInstallerPath, m_installerName);
    Atom args[4] = {toAtom(), m_name != nullptr ? m_name->toAtom() : kNullAtom, kNullAtom,
                    core()->newStringUTF8(path)->toAtom()};
    CallPeer(kDownload, 4, args);
}

void ProductManagerObject::OnUpgradeDescriptor(bool ok, uint8_t* data, int32_t length) {
    m_pendingUpgrade = nullptr;
    String* body = nullptr;
    if (ok && data != nullptr && length > 0) body = core()->newStringUTF8(reinterpret_cast<const char*>(data), length);
    if (data != nullptr) zvm::systemFree(data);
    PlayerZvmCore* host = PlayerCoreOf(core());
    PlayerZvmCore::Guarded(
        host,
        [&] {
            if (body == nullptr) {
                DispatchUpgradeError();
                return;
            }
            XMLTokenizer tokenizer(core(), body);
            tokenizer.setIgnoreWhitespace(true);
            XMLTag tag(core());
            // A malformed document stops the scan where the tokenizer stopped: no update node.
            bool found = false;
            while (tokenizer.getNext(tag) == XMLTokenizer::kToken) {
                if (tag.text != nullptr && tag.text->equalsLatin1(kUpdateNode)) {
                    found = true;
                    break;
                }
            }
            uint32_t index = 0;
            String* attribute = nullptr;
            String* value = nullptr;
            if (!found || !tag.nextAttribute(index, attribute, value) || value == nullptr) {
                DispatchUpgradeError();
                return;
            }
            char text[256];
            Utf8Into(value, text, sizeof text);
            int32_t fields[4];
            ReadDescriptorVersion(text, fields);
            if (IsNewerRuntime(fields)) {
                RequestInlineUpgrade();
            } else {
                DispatchUpgradeError();
            }
        },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

ProductManagerClass::ProductManagerClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* ProductManagerClass::create(VTable* cvtable) { return createNative<ProductManagerClass>(cvtable); }

ZvmObject* ProductManagerClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<ProductManagerObject>(cls);
}

namespace zvmglue {

// Inside an operating-system sandbox a named semaphore cannot be opened: the probe's answer.
bool ProductManager_isAllowed(ZvmCore*, ScriptObject*) {
    sem_t* probe = sem_open("/SandboxingDetectionTest", O_CREAT, 0666, 1);
    if (probe == SEM_FAILED) return false;
    sem_close(probe);
    return true;
}

void ProductManager_ctor(ZvmCore*, ScriptObject* self, String* name, bool shared) {
    Manager(self)->Construct(name, shared);
}

bool ProductManager_running(ZvmCore*, ScriptObject* self) {
    Atom args[1] = {Manager(self)->name()->toAtom()};
    return Manager(self)->CallPeer(ProductManagerObject::kRunning, 1, args) == kTrueAtom;
}

bool ProductManager_installed(ZvmCore*, ScriptObject* self) {
    ProductManagerObject* manager = Manager(self);
    Atom args[1] = {manager->name()->toAtom()};
    int32_t operation = manager->Operation(ProductManagerObject::kInstalled, ProductManagerObject::kSharedInstalled);
    return manager->CallPeer(operation, 1, args) == kTrueAtom;
}

bool ProductManager_launch(ZvmCore*, ScriptObject* self, String* arguments) {
    ProductManagerObject* manager = Manager(self);
    Atom args[2] = {manager->name()->toAtom(), arguments != nullptr ? arguments->toAtom() : kNullAtom};
    int32_t operation = manager->Operation(ProductManagerObject::kLaunch, ProductManagerObject::kSharedLaunch);
    return manager->CallPeer(operation, 2, args) == kTrueAtom;
}

String* ProductManager_installedVersion(ZvmCore* core, ScriptObject* self) {
    ProductManagerObject* manager = Manager(self);
    Atom args[1] = {manager->name()->toAtom()};
    int32_t operation =
        manager->Operation(ProductManagerObject::kInstalledVersion, ProductManagerObject::kSharedInstalledVersion);
    return core->string(manager->CallPeer(operation, 1, args));
}

bool ProductManager_doDownload(ZvmCore*, ScriptObject* self, String* url, String* path) {
    ProductManagerObject* manager = Manager(self);
    Atom args[4] = {manager->toAtom(), manager->name()->toAtom(), url != nullptr ? url->toAtom() : kNullAtom,
                    path != nullptr ? path->toAtom() : kNullAtom};
    return manager->CallPeer(ProductManagerObject::kDownload, path != nullptr ? 4 : 3, args) == kTrueAtom;
}

bool ProductManager_doSelfUpgrade(ZvmCore* core, ScriptObject* self, String* os) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (host->contentSecurityContext() == nullptr) {
        host->toplevel()->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCode);
    }
    char text[256] = {};
    if (os != nullptr) Utf8Into(os, text, sizeof text);
    ProductManagerObject* manager = Manager(self);
    if (!SelectUpgradeInstaller(text)) {
        manager->SetInstallerName("");
        host->toplevel()->throwErrorOfClass(Toplevel::kErrorClassIndex, kUnsupportedSystem);
    }
    manager->SetInstallerName(kInstallerName);
    // No update server is configured for this player: there is no descriptor to load.
    return false;
}

}  // namespace zvmglue
