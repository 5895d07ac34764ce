// Clipboard over the X11 CLIPBOARD selection: the access checks in front of every native read and
// write, text and bytes under their targets, and values put by reference.
#include "zvmglue/desktop/ClipboardGlue.h"
#include "zvmglue/desktop/DesktopPackage.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/PlayerEntryGuard.h"
#include "core/Security/SecurityContext.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformEncoding.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/clipboard/ClipboardFormats.h"
#include "platform/osx/clipboard/X11Clipboard.h"
#include "vm/core/Exception.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ArrayObject.h"
#include "vm/core/builtins/ByteArrayObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kReadWindowMs = 15000;
constexpr int32_t kReadRefusedError = 2179;
constexpr int32_t kNoRunningCodeError = 2000;
constexpr int32_t kNullArgumentError = 2007;

Display* g_display = nullptr;
// The native clipboards alive now, on the player's thread.
std::vector<clipboard::X11Clipboard*>& Live() {
    static std::vector<clipboard::X11Clipboard*> value;
    return value;
}
// Each host's read deadline in GetTickMillis ticks; 0 until the first paste.
std::unordered_map<const PlayerZvmCore*, int32_t>& ReadDeadlines() {
    static std::unordered_map<const PlayerZvmCore*, int32_t> value;
    return value;
}
// Per host, the clipboard of each kind that last took its pasteboard over.
struct PasteboardOwners {
    ClipboardObject* kinds[2] = {nullptr, nullptr};
};
std::unordered_map<const PlayerZvmCore*, PasteboardOwners>& Owners() {
    static std::unordered_map<const PlayerZvmCore*, PasteboardOwners> value;
    return value;
}

zvm::RCObject* CountedOf(Atom value) {
    if (atomIsNull(value)) return nullptr;
    if (atomKind(value) == kObjectType) return static_cast<ZvmObject*>(atomPtr(value));
    if (atomKind(value) == kStringType) return static_cast<String*>(atomPtr(value));
    return nullptr;
}

// A refused clear or take-over of a busy clipboard.
void ReportBusyClipboard() { ReportAssertFailure("Clipboard", 34); }

ClipboardObject* ObjectOf(ScriptObject* self) {
    return static_cast<ClipboardObject*>(reinterpret_cast<ZvmObject*>(self));
}

Toplevel* TopOf(ZvmCore* core) { return PlayerCoreOf(core)->toplevel(); }

ClipboardClass* ClassOf(ClipboardObject* object) { return object->owner(); }

void CheckNull(ZvmCore* core, const void* value, const char* name) {
    if (value == nullptr)
        TopOf(core)->throwErrorOfClass(Toplevel::kTypeErrorClassIndex, kNullArgumentError, core->newStringUTF8(name));
}

void CheckRead(ZvmCore* core) {
    auto found = ReadDeadlines().find(PlayerCoreOf(core));
    const int32_t deadline = found != ReadDeadlines().end() ? found->second : 0;
    if (!(GetTickMillis() < deadline))
        TopOf(core)->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kReadRefusedError);
}

std::string Utf8(String* s) {
    StringUtf8Buffer utf8(s);
    return std::string(utf8.c_str(), static_cast<size_t>(utf8.length()));
}

// The calling code's context; reading or putting a reference needs one.
SecurityContext* CallerContext(ZvmCore* core) {
    SecurityContext* context = PlayerCoreOf(core)->contentSecurityContext();
    if (context == nullptr) TopOf(core)->throwErrorOfClass(Toplevel::kSecurityErrorClassIndex, kNoRunningCodeError);
    return context;
}

std::optional<clipboard::X11Clipboard::Bytes> Read(ScriptObject* self, const std::string& format) {
    clipboard::X11Clipboard* native = ObjectOf(self)->native();
    if (native == nullptr) return std::nullopt;
    return native->GetData(clipboard::TargetOfFormat(format));
}

// A clipboard writing while another application owns the pasteboard may take it over first.
void Write(ScriptObject* self, const std::string& format, clipboard::X11Clipboard::Bytes bytes) {
    if (clipboard::X11Clipboard* native = ObjectOf(self)->native())
        native->PutData(clipboard::TargetOfFormat(format), std::move(bytes));
}

String* TextOf(ZvmCore* core, const std::optional<clipboard::X11Clipboard::Bytes>& bytes) {
    if (!bytes) return nullptr;
    return core->newStringUTF8(reinterpret_cast<const char*>(bytes->data()), static_cast<int32_t>(bytes->size()));
}

clipboard::X11Clipboard::Bytes BytesOfText(String* text) {
    const std::string utf8 = Utf8(text);
    return clipboard::X11Clipboard::Bytes(utf8.begin(), utf8.end());
}

// The whole content of a ByteArray, whatever its position.
clipboard::X11Clipboard::Bytes ContentOf(ScriptObject* bytes) {
    ByteArrayData& data = reinterpret_cast<ByteArrayObject*>(bytes)->data();
    return clipboard::X11Clipboard::Bytes(data.bytes(), data.bytes() + data.length());
}

ScriptObject* NewByteArray(ZvmCore* core, const clipboard::X11Clipboard::Bytes& bytes) {
    ClassClosure* cls = TopOf(core)->getBuiltinClass(Toplevel::kByteArrayClassIndex);
    Atom argv[1] = {cls->toAtom()};
    auto* array = static_cast<ByteArrayObject*>(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
    if (!bytes.empty()) array->data().write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    array->data().setPosition(0);
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(array));
}

}  // namespace

// ---- ClipboardHeldValues.

ClipboardHeldValues::~ClipboardHeldValues() { Hold({}); }

void ClipboardHeldValues::Hold(std::vector<Atom> values) {
    for (Atom value : values)
        if (zvm::RCObject* counted = CountedOf(value)) counted->incrementRef();
    m_root.set(nullptr, 0);
    m_values.swap(values);
    m_root.set(m_values.data(), m_values.size() * sizeof(Atom));
    for (Atom value : values)
        if (zvm::RCObject* counted = CountedOf(value)) counted->decrementRef();
}

// ---- ClipboardReferenceRegistry.

ClipboardReferenceRegistry::ClipboardReferenceRegistry(zvm::GC* gc) : m_held(gc) {
    for (auto& table : m_tables) table.reserve(2);
}

void ClipboardReferenceRegistry::Put(uint8_t kind, Atom value, SecurityContext* context) {
    m_tables[kind & 1][static_cast<uint64_t>(value)] = Entry{value, context};
    Rescan();
}

SecurityContext* ClipboardReferenceRegistry::Find(uint8_t kind, uint64_t key, Atom* value) const {
    const auto& table = m_tables[kind & 1];
    auto found = table.find(key);
    if (found == table.end()) return nullptr;
    *value = found->second.value;
    return found->second.context;
}

void ClipboardReferenceRegistry::Reset(uint8_t kind) {
    m_tables[kind & 1].clear();
    m_tables[kind & 1].reserve(2);
    Rescan();
}

void ClipboardReferenceRegistry::Rescan() {
    // The held list is a copy of every value: the hash tables' nodes move as they grow.
    std::vector<Atom> values;
    for (const auto& table : m_tables)
        for (const auto& [key, entry] : table) values.push_back(entry.value);
    m_held.Hold(std::move(values));
}

// ---- ClipboardObject.

ClipboardObject::ClipboardObject(VTable* vtable, ZvmObject* delegate)
    : ZvmObject(vtable, delegate), m_creatorContext(PlayerCoreOf(core())->contentSecurityContext()),
      m_host(PlayerCoreOf(core())), m_heldHandlers(PlayerCoreOf(core())->gc()) {
    MakeNative(kPrivateKind);
}

// The collector finalizes the object inside its sweep, where no script may run: promises still
// pending go unanswered. The player's reset has run them already.
ClipboardObject::~ClipboardObject() { DropNative(); }

void ClipboardObject::DropNative() {
    if (m_native == nullptr) return;
    Live().erase(std::remove(Live().begin(), Live().end(), m_native.get()), Live().end());
    auto owners = Owners().find(m_host);
    if (owners != Owners().end() && owners->second.kinds[m_kind & 1] == this)
        owners->second.kinds[m_kind & 1] = nullptr;
    m_native.reset();
}

void ClipboardObject::MakeNative(uint8_t kind) {
    DropNative();
    // Promises belong to the pasteboard they were made on.
    m_handlers.clear();
    HoldHandlers();
    m_kind = kind;
    if (kind == kGeneralKind && g_display == nullptr) return;
    m_native = std::make_unique<clipboard::X11Clipboard>(kind == kGeneralKind ? g_display : nullptr);
    if (kind == kGeneralKind) Live().push_back(m_native.get());
    m_native->SetOwnershipHooks(
        [this] {
            Owners()[m_host].kinds[m_kind & 1] = this;
            if (ClipboardReferenceRegistry* store = m_owner != nullptr ? m_owner->references() : nullptr)
                store->Reset(m_kind);
        },
        ReportBusyClipboard);
}

void ClipboardObject::HoldHandlers() {
    std::vector<Atom> atoms;
    for (const auto& [target, handler] : m_handlers) atoms.push_back(handler->toAtom());
    m_heldHandlers.Hold(std::move(atoms));
}

void ClipboardObject::SetHandler(const std::string& target, ZvmObject* handler) {
    if (m_native == nullptr) return;
    const std::string name = clipboard::TargetOfFormat(target);
    auto found = std::find_if(m_handlers.begin(), m_handlers.end(), [&](const auto& p) { return p.first == name; });
    if (found == m_handlers.end()) {
        m_handlers.emplace_back(name, handler);
    } else {
        found->second = handler;
    }
    HoldHandlers();
    m_native->SetHandler(name, [this, name] { RunHandler(name); });
}

// Entered like any platform callback: a player that must abort is shut down instead, and the
// handler runs inside the heap, the collector and a catch point, whether or not script is
// running already.
void ClipboardObject::RunHandler(const std::string& target) {
    auto found = std::find_if(m_handlers.begin(), m_handlers.end(), [&](const auto& p) { return p.first == target; });
    if (found == m_handlers.end()) return;
    ZvmObject* handler = found->second;
    // Held on the stack while it runs; the promise is kept until then.
    CorePlayer* player = m_host->player();
    if (player != nullptr && (player->shutDown() || player->tornDown)) return;
    bool threw = false;
    const bool entered = PlayerEntryGuard::Run(player, [&] {
        if (player != nullptr) ++player->scriptCallNesting;
        threw = !PlayerZvmCore::Guarded(
            m_host,
            [&] {
                Atom argv[1] = {kNullAtom};
                handler->call(0, argv);
            },
            [](Exception*) {});
        if (player != nullptr && --player->scriptCallNesting < 0) {
            ReportAssertFailure("splayer", 5519);
            player->scriptCallNesting = 0;
        }
    });
    // A handler that failed leaves the empty string as the requested data.
    if (entered && threw && m_native != nullptr) m_native->PutData(target, {});
    found = std::find_if(m_handlers.begin(), m_handlers.end(), [&](const auto& p) { return p.first == target; });
    if (found != m_handlers.end() && found->second == handler) {
        m_handlers.erase(found);
        HoldHandlers();
    }
}

void ClipboardObject::ProvideAllPendingData() {
    if (m_native == nullptr) return;
    m_native->SetBusy(true);
    m_native->ProvideAllPendingData();
    if (m_native != nullptr) m_native->SetBusy(false);
}

// ---- ClipboardClass.

ClipboardClass::ClipboardClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClipboardReferenceRegistry* ClipboardClass::references() {
    return static_cast<ClipboardReferenceRegistry*>(PlayerCoreOf(core())->packageState(kDesktopPackage));
}

ClassClosure* ClipboardClass::create(VTable* cvtable) { return createNative<ClipboardClass>(cvtable); }

ZvmObject* ClipboardClass::createInstanceProc(ClassClosure* cls) {
    auto* self = static_cast<ClipboardClass*>(cls);
    if (!PlayerCoreOf(cls->core())->settings().mainPlayer) cls->toplevel()->throwIllegalOperationError(kWorkerError);
    if (!self->m_creatingGeneral) cls->toplevel()->throwIllegalOperationError(kScriptConstructionError);
    ClipboardObject* object = newNativeInstance<ClipboardObject>(cls);
    object->SetOwner(self);
    return object;
}

ClipboardObject* ClipboardClass::GeneralClipboard() {
    if (!PlayerCoreOf(core())->settings().mainPlayer) return nullptr;
    if (m_general != nullptr) return m_general;
    m_creatingGeneral = true;
    Atom argv[1] = {toAtom()};
    auto* object = reinterpret_cast<ClipboardObject*>(atomPtr(construct(0, argv)));
    m_general = object;
    object->MakeNative(ClipboardObject::kGeneralKind);
    m_creatingGeneral = false;
    return object;
}

namespace zvmglue {

void SetClipboardDisplay(_XDisplay* display) { g_display = display; }

void ServeClipboardEvents() {
    // A promise answered here may make or drop clipboards: serve a copy of the list.
    const std::vector<clipboard::X11Clipboard*> live = Live();
    for (clipboard::X11Clipboard* native : live)
        if (std::find(Live().begin(), Live().end(), native) != Live().end()) native->ProcessEvents();
}

void OpenClipboardReadWindow(PlayerZvmCore* host) { ReadDeadlines()[host] = GetTickMillis() + kReadWindowMs; }

void ForgetClipboardHost(PlayerZvmCore* host) {
    ReadDeadlines().erase(host);
    Owners().erase(host);
}

void ProvideClipboardDataBeforeReset(PlayerZvmCore* host) {
    auto found = Owners().find(host);
    if (found == Owners().end()) return;
    for (uint8_t kind : {ClipboardObject::kGeneralKind, ClipboardObject::kPrivateKind}) {
        // A handler may drop or replace owners: look the entry up again each time.
        if (ClipboardObject* owner = Owners()[host].kinds[kind]) owner->ProvideAllPendingData();
    }
}

ScriptObject* Clipboard_getGeneralClipboard(ZvmCore*, ScriptObject* self) {
    auto* cls = static_cast<ClipboardClass*>(reinterpret_cast<ClassClosure*>(self));
    ClipboardObject* general = cls->GeneralClipboard();
    return general != nullptr ? reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(general)) : nullptr;
}

ScriptObject* Clipboard_getFormats(ZvmCore* core, ScriptObject* self) {
    clipboard::X11Clipboard* native = ObjectOf(self)->native();
    if (native == nullptr) return nullptr;
    ArrayObject* array = ArrayClass::newArray(TopOf(core)->getBuiltinClass(Toplevel::kArrayClassIndex), 0);
    for (const std::string& name : native->GetFormats()) array->push(core->newStringUTF8(name.c_str())->toAtom());
    return reinterpret_cast<ScriptObject*>(static_cast<ZvmObject*>(array));
}

// The registry's table of the kind empties with the pasteboard (the ownership hook).
void Clipboard_clear(ZvmCore*, ScriptObject* self) {
    if (clipboard::X11Clipboard* native = ObjectOf(self)->native()) native->Clear();
}

void Clipboard_clearData(ZvmCore* core, ScriptObject* self, String* format) {
    CheckNull(core, format, "format");
    if (clipboard::X11Clipboard* native = ObjectOf(self)->native()) native->ClearData(Utf8(format));
}

void Clipboard_nativeSetHandler(ZvmCore* core, ScriptObject* self, String* format, ScriptObject* handler) {
    CheckNull(core, format, "format");
    CheckNull(core, handler, "handler");
    ObjectOf(self)->SetHandler(Utf8(format), reinterpret_cast<ZvmObject*>(handler));
}

void Clipboard_setHandlerStoringData(ZvmCore*, ScriptObject* self, bool flag) {
    ObjectOf(self)->SetHandlerStoringData(flag);
}

bool Clipboard_getAlive(ZvmCore*, ScriptObject*) { return true; }
bool Clipboard_getCanReadContents(ZvmCore*, ScriptObject*) { return true; }
bool Clipboard_getCanWriteContents(ZvmCore*, ScriptObject*) { return true; }

int32_t Clipboard_getDwzVersion(ZvmCore* core, ScriptObject* self) {
    if (SecurityContext* context = ObjectOf(self)->creatorContext()) return context->movieVersion;
    CorePlayer* player = PlayerCoreOf(core)->player();
    return player != nullptr ? player->GetCurrentDwzVersion() : 0;
}

Atom Clipboard_getObjectReference(ZvmCore* core, ScriptObject* self, String* format) {
    CheckRead(core);
    CheckNull(core, format, "format");
    SecurityContext* caller = CallerContext(core);
    const auto bytes = Read(self, Utf8(format));
    if (!bytes) return kUndefinedAtom;
    const auto key = clipboard::ReadReferenceRecord(bytes->data(), bytes->size(), static_cast<uint32_t>(getpid()));
    ClipboardClass* cls = ClassOf(ObjectOf(self));
    ClipboardReferenceRegistry* store = cls != nullptr ? cls->references() : nullptr;
    if (!key || store == nullptr) return kUndefinedAtom;
    Atom value = kUndefinedAtom;
    SecurityContext* stored = store->Find(ObjectOf(self)->kind(), *key, &value);
    if (stored == nullptr || !SecurityContext::CanAccess(caller, stored)) return kUndefinedAtom;
    return value;
}

void Clipboard_putObjectReference(ZvmCore* core, ScriptObject* self, String* format, Atom value) {
    CheckNull(core, format, "format");
    SecurityContext* caller = CallerContext(core);
    ClipboardObject* object = ObjectOf(self);
    Write(self, Utf8(format),
          clipboard::MakeReferenceRecord(static_cast<uint32_t>(getpid()), static_cast<uint64_t>(value)));
    ClipboardClass* cls = ClassOf(object);
    if (ClipboardReferenceRegistry* store = cls != nullptr ? cls->references() : nullptr)
        store->Put(object->kind(), value, caller);
}

// In composed form (NFC): other applications may hand decomposed text over. Text holding a NUL
// is taken as it is rather than cut there.
String* Clipboard_getString(ZvmCore* core, ScriptObject* self) {
    CheckRead(core);
    auto bytes = Read(self, "vex:text");
    if (bytes && std::find(bytes->begin(), bytes->end(), 0) == bytes->end()) {
        bytes->push_back(0);
        char* normal = NormalizeToNFC(reinterpret_cast<const char*>(bytes->data()));
        bytes->assign(normal, normal + std::strlen(normal));
        std::free(normal);
    }
    return TextOf(core, bytes);
}

void Clipboard_putString(ZvmCore* core, ScriptObject* self, String* text) {
    CheckNull(core, text, "string");
    Write(self, "vex:text", BytesOfText(text));
}

String* Clipboard_getHTML(ZvmCore* core, ScriptObject* self) {
    CheckRead(core);
    return TextOf(core, Read(self, "vex:html"));
}

void Clipboard_putHTML(ZvmCore* core, ScriptObject* self, String* text) {
    CheckNull(core, text, "html");
    Write(self, "vex:html", BytesOfText(text));
}

ScriptObject* Clipboard_getRTF(ZvmCore* core, ScriptObject* self) {
    CheckRead(core);
    const auto bytes = Read(self, "vex:rtf");
    return bytes ? NewByteArray(core, *bytes) : nullptr;
}

void Clipboard_putRTF(ZvmCore* core, ScriptObject* self, ScriptObject* bytes) {
    CheckNull(core, bytes, "rtf");
    Write(self, "vex:rtf", ContentOf(bytes));
}

ScriptObject* Clipboard_getByteArray(ZvmCore* core, ScriptObject* self, String* format) {
    CheckRead(core);
    CheckNull(core, format, "format");
    const auto bytes = Read(self, Utf8(format));
    return bytes && !bytes->empty() ? NewByteArray(core, *bytes) : nullptr;
}

void Clipboard_putByteArray(ZvmCore* core, ScriptObject* self, String* format, ScriptObject* bytes) {
    CheckNull(core, format, "format");
    CheckNull(core, bytes, "bytes");
    Write(self, Utf8(format), ContentOf(bytes));
}

}  // namespace zvmglue
