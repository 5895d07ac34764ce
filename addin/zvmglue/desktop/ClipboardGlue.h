#pragma once
// Clipboard's native side. The class object owns the one general clipboard and reaches the
// engine's registry of values put by reference; an instance owns its native clipboard on the X11
// CLIPBOARD selection of the display the program hands over (none: the clipboard has no
// pasteboard, reads give nothing).
// Reads are allowed only within the read window a "paste" opens; writes always are.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vm/core/ClassClosure.h"
#include "vm/memory/GCRoot.h"
#include "zvmglue/events/EventDispatcherGlue.h"
#include "zvmglue/host/ScriptHostPackage.h"

// Xlib's display record; its header stays out of the glue's includers.
struct _XDisplay;
namespace clipboard {
class X11Clipboard;
}
class ClipboardClass;
class PlayerZvmCore;
class SecurityContext;

// Values held from outside the heap: rooted against the sweep and, objects and strings, counted
// against the zero-count reap, which frees what only a root holds.
class ClipboardHeldValues {
public:
    explicit ClipboardHeldValues(zvm::GC* gc) : m_root(gc, nullptr, 0) {}
    ~ClipboardHeldValues();
    ClipboardHeldValues(const ClipboardHeldValues&) = delete;
    ClipboardHeldValues& operator=(const ClipboardHeldValues&) = delete;
    // Holds exactly `values` from now on.
    void Hold(std::vector<Atom> values);

private:
    std::vector<Atom> m_values;
    zvm::GCRoot m_root;
};

// The values put by reference, per pasteboard kind: the value's atom to the context of the code
// that put it. The values are held too, so a reference read later never names a collected object.
class ClipboardReferenceRegistry : public HostPackageState {
public:
    explicit ClipboardReferenceRegistry(zvm::GC* gc);
    void Put(uint8_t kind, Atom value, SecurityContext* context);
    // The context a key was put with, or null when the table of the kind does not hold it.
    SecurityContext* Find(uint8_t kind, uint64_t key, Atom* value) const;
    void Reset(uint8_t kind);

private:
    struct Entry {
        Atom value;
        SecurityContext* context;
    };
    void Rescan();
    std::unordered_map<uint64_t, Entry> m_tables[2];
    ClipboardHeldValues m_held;
};

class ClipboardObject final : public ZvmObject {
public:
    static constexpr uint8_t kGeneralKind = 0;
    static constexpr uint8_t kPrivateKind = 1;

    ClipboardObject(VTable* vtable, ZvmObject* delegate);
    ~ClipboardObject() override;

    // Replaces the native clipboard with one of `kind`: kind 0 is the display's CLIPBOARD
    // selection (none without a display), kind 1 a private pasteboard of this process.
    void MakeNative(uint8_t kind);
    // Promises a format: the handler runs once, when a reader asks for it (or at the end).
    void SetHandler(const std::string& target, ZvmObject* handler);
    // Runs the remaining promises with the native clipboard busy (the player resets).
    void ProvideAllPendingData();
    void SetHandlerStoringData(bool storing) { m_handlerStoringData = storing; }
    clipboard::X11Clipboard* native() const { return m_native.get(); }
    uint8_t kind() const { return m_kind; }
    SecurityContext* creatorContext() const { return m_creatorContext; }
    // The class object that made this one; it outlives its instances.
    ClipboardClass* owner() const { return m_owner; }
    void SetOwner(ClipboardClass* owner) { m_owner = owner; }

private:
    void DropNative();
    void RunHandler(const std::string& target);
    void HoldHandlers();

    std::unique_ptr<clipboard::X11Clipboard> m_native;
    SecurityContext* m_creatorContext = nullptr;
    ClipboardClass* m_owner = nullptr;
    PlayerZvmCore* m_host = nullptr;
    uint8_t m_kind = kPrivateKind;
    bool m_handlerStoringData = false;
    // The promised targets' handlers, in promise order.
    std::vector<std::pair<std::string, ZvmObject*>> m_handlers;
    ClipboardHeldValues m_heldHandlers;
};

class ClipboardClass final : public ClassClosure {
public:
    static constexpr int32_t kScriptConstructionError = 2178;
    static constexpr int32_t kWorkerError = 3731;

    explicit ClipboardClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);

    // Null in a worker's player.
    ClipboardObject* GeneralClipboard();
    // The engine's clipboard store; null while the engine goes.
    ClipboardReferenceRegistry* references();

private:
    bool m_creatingGeneral = false;
#define CLIPBOARD_CLASS_FIELDS(F) F(zvm::RCMember<ClipboardObject>, m_general)
    ZVM_GC_FIELDS(ClassClosure, CLIPBOARD_CLASS_FIELDS)
};

namespace zvmglue {
// The display whose CLIPBOARD selection general clipboards made from now on use (null: none).
void SetClipboardDisplay(_XDisplay* display);
// Answers the selection requests waiting for the live clipboards (the program's event loop and
// tests call it on the player's thread).
void ServeClipboardEvents();
// Opens the read window of a host's clipboards: reads are allowed for the next 15 seconds.
void OpenClipboardReadWindow(PlayerZvmCore* host);
// The host's content goes: the clipboards that own a pasteboard (general first, then private)
// run their remaining promises, busy meanwhile.
void ProvideClipboardDataBeforeReset(PlayerZvmCore* host);
// The host goes: its read window and owner records with it.
void ForgetClipboardHost(PlayerZvmCore* host);
}  // namespace zvmglue
