// MouseEvent, MouseCursorData, custom cursors, the cursor manager and Mouse's statics.
#include "zvmglue/events/MouseGlue.h"

#include <cmath>
#include <cstdint>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/sobject/SObject.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kBadArgumentError = 2004;
constexpr int32_t kBadNameError = 2008;
constexpr double kTwipsPerPixel = 20;

// clang-format off
const char* const kKindNames[MouseCursorManager::kLastKind + 1] = {
    "auto", "arrow", "button", "hand", "ibeam", "automatic", "cross", "wait", "sizeAll", "sizeHorizontal",
    "sizeVertical", "sizeTRBL", "sizeTLBR", nullptr, nullptr, "WBArrow", "WBCross", "WBEllipse", "WBHighlighter",
    "WBLine", "WBPen", "WBRectangle", "WBText",
};
// clang-format on

MouseEventObject* AsMouse(ScriptObject* self) { return reinterpret_cast<MouseEventObject*>(self); }
MouseCursorDataObject* AsCursorData(ScriptObject* self) { return reinterpret_cast<MouseCursorDataObject*>(self); }
MouseCursorManager* ManagerOf(ScriptObject* self) { return reinterpret_cast<MouseClass*>(self)->manager(); }
Toplevel* TopOf(ScriptObject* self) { return reinterpret_cast<ZvmObject*>(self)->toplevel(); }

[[noreturn]] void ThrowArgument(ZvmCore* core, ScriptObject* self, int32_t id, const char* argument) {
    TopOf(self)->throwErrorOfClass(Toplevel::kArgumentErrorClassIndex, id, core->newStringLatin1(argument));
}

void CheckNull(ScriptObject* self, const void* value, const char* name) {
    if (value == nullptr) PlayerToplevelOf(TopOf(self))->CheckNullArgument(kNullAtom, name);
}

// A script name as UTF-8; made only once every check that can throw is behind.
std::string Utf8Of(String* name) {
    std::string out;
    for (int32_t k = 0; k < name->length(); ++k) {
        uint32_t c = name->charAt(k);
        if (c >= 0xD800 && c < 0xDC00 && k + 1 < name->length()) {
            const uint32_t low = name->charAt(k + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++k;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

BitmapDataObject* BitmapAt(VectorBaseObject* vector, uint32_t index, BitmapDataStore** pixels = nullptr) {
    BitmapDataStore* unused = nullptr;
    BitmapDataStore** out = pixels != nullptr ? pixels : &unused;
    *out = nullptr;
    const Atom element = vector->getUintProperty(index);
    if (atomKind(element) != kObjectType || atomIsNull(element) || MouseClass::s_hooks.bitmapData == nullptr)
        return nullptr;
    return MouseClass::s_hooks.bitmapData(reinterpret_cast<ZvmObject*>(atomPtr(element)), out);
}

bool OutsideHotSpot(double v) { return !(v >= 0 && v <= MouseCursorManager::kMaxHotSpot); }

}  // namespace

// ---- The classes.

MouseEventClass::MouseEventClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* MouseEventClass::create(VTable* cvtable) { return createNative<MouseEventClass>(cvtable); }
ZvmObject* MouseEventClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<MouseEventObject>(cls); }

MouseCursorDataClass::MouseCursorDataClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}
ClassClosure* MouseCursorDataClass::create(VTable* cvtable) { return createNative<MouseCursorDataClass>(cvtable); }
ZvmObject* MouseCursorDataClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<MouseCursorDataObject>(cls);
}

ClassClosure* MouseClass::create(VTable* cvtable) { return createNative<MouseClass>(cvtable); }

void MouseClass::SetCursorManager(PlayerZvmCore* core, MouseCursorManager* manager) {
    static_cast<MouseClass*>(core->GetPlayerClass(zvmglue::kMouseClassId))->m_manager = manager;
}

void TickMouseCursor(PlayerZvmCore* core) {
    auto* cls = static_cast<MouseClass*>(core->GetPlayerClass(zvmglue::kMouseClassId));
    if (cls != nullptr && cls->manager() != nullptr) cls->manager()->Tick();
}

// ---- Custom cursors.

int32_t CustomCursor::FramePeriodOf(double frameRate) {
    if (frameRate == 0) return 1000;
    double period = 1000 / frameRate;
    // NaN and negative rates take the shortest period.
    if (!(period >= kMinFramePeriod)) period = kMinFramePeriod;
    return static_cast<int32_t>(std::lround(std::fmin(period, 2147483647.0)));
}

CustomCursor::CustomCursor(CursorInterface* cursors, const std::string& name, int32_t hotSpotX, int32_t hotSpotY,
                           double frameRate, const std::vector<BitmapDataObject*>& bitmaps, Clock clock)
    : m_hotSpotX(hotSpotX), m_hotSpotY(hotSpotY), m_name(name), m_startTime(clock()),
      m_framePeriod(FramePeriodOf(frameRate)), m_cursors(cursors), m_clock(clock) {
    m_images.reserve(bitmaps.size());
    for (BitmapDataObject* bitmap : bitmaps) m_images.push_back(m_cursors->MakeImage(bitmap, hotSpotX, hotSpotY));
}

CustomCursor::~CustomCursor() {
    for (void* image : m_images) m_cursors->FreeImage(image);
    m_images.clear();
}

void* CustomCursor::GetFrame(bool restart, bool apply) {
    if (m_images.empty()) return nullptr;
    const int32_t now = m_clock();
    if (restart) m_startTime = now;
    // Unsigned, so that a clock that wrapped since the start still gives an index in range.
    const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(m_startTime);
    const uint32_t index = (elapsed / (static_cast<uint32_t>(m_framePeriod) + 1)) % m_images.size();
    if (apply) m_cursors->ShowImage(m_images[index], static_cast<int32_t>(index));
    return m_images[index];
}

void CustomCursor::Tick() {
    void* shown = m_cursors->ShownImage();
    for (void* image : m_images) {
        if (image == shown) {
            m_cursors->RefreshCursor();
            return;
        }
    }
}

// ---- The cursor manager.

MouseCursorManager::MouseCursorManager(CursorInterface* cursors, bool supportsCursor, CustomCursor::Clock clock)
    : m_cursors(cursors), m_supportsCursor(supportsCursor), m_clock(clock != nullptr ? clock : &GetTickMillis) {}

CustomCursor* MouseCursorManager::Find(const std::string& name) const {
    auto it = m_registered.find(name);
    return it != m_registered.end() ? it->second.get() : nullptr;
}

const char* MouseCursorManager::KindName(int32_t kind) {
    return kind >= 0 && kind <= kLastKind ? kKindNames[kind] : nullptr;
}

int32_t MouseCursorManager::KindOfName(const std::string& name) {
    for (int32_t kind = 0; kind <= kLastKind; ++kind) {
        if (kKindNames[kind] != nullptr && name == kKindNames[kind]) return kind;
    }
    return -1;
}

void MouseCursorManager::AttachPlayer(CorePlayer* player) {
    m_player = player;
    if (player != nullptr) player->scriptCursorKind = m_kind;
}

int32_t MouseCursorManager::kind() const { return m_player != nullptr ? m_player->scriptCursorKind : m_kind; }

void MouseCursorManager::SetKind(int32_t kind) {
    m_kind = kind;
    if (m_player != nullptr) m_player->scriptCursorKind = kind;
}

bool MouseCursorManager::hidden() const { return m_player != nullptr ? m_player->mouseHidden : m_hidden; }

bool MouseCursorManager::hidePending() const {
    return m_player != nullptr ? m_player->mouseHidePending : m_hidePending;
}

void MouseCursorManager::Select(int32_t kind, CustomCursor* cursor) {
    SetKind(kind);
    m_current = kind == kCustom ? cursor : nullptr;
    if (m_current != nullptr) m_current->GetFrame(true, true);
}

void MouseCursorManager::RegisterCursor(std::unique_ptr<CustomCursor> cursor) {
    const std::string name = cursor->name();
    auto it = m_registered.find(name);
    if (it != m_registered.end() && it->second.get() == m_current) {
        m_current = cursor.get();
        m_current->GetFrame(true, true);
    }
    m_registered[name] = std::move(cursor);
}

void MouseCursorManager::UnregisterCursor(const std::string& name) {
    auto it = m_registered.find(name);
    if (it == m_registered.end()) return;
    if (it->second.get() == m_current) Select(kAuto, nullptr);
    m_registered.erase(it);
}

void MouseCursorManager::Tick() {
    if (m_current == nullptr || m_current->frameCount() < 2) return;
    if (kind() != kCustom) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_current->Tick();
}

void MouseCursorManager::ShowMouse(bool show) {
    if (m_player != nullptr) {
        m_player->ShowMouse(show);
        return;
    }
    if (show) {
        m_hidden = false;
        m_hidePending = false;
    } else if (m_canHide) {
        m_hidden = true;
        m_hidePending = false;
    } else {
        m_hidePending = true;
    }
}

void MouseCursorManager::SetCanHide(bool canHide) {
    m_canHide = canHide;
    if (canHide && m_hidePending) ShowMouse(false);
}

// ---- The natives.

namespace zvmglue {

// The view shows what the listener changed as soon as the event is handled, not at the next frame.
void MouseEvent_updateAfterEvent(ZvmCore* core, ScriptObject*) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    if (player != nullptr) player->updateAfterEventRequested = true;
}

double MouseEvent_getLocalX(ZvmCore*, ScriptObject* self) { return AsMouse(self)->localX; }
void MouseEvent_setLocalX(ZvmCore*, ScriptObject* self, double value) { AsMouse(self)->localX = value; }
double MouseEvent_getLocalY(ZvmCore*, ScriptObject* self) { return AsMouse(self)->localY; }
void MouseEvent_setLocalY(ZvmCore*, ScriptObject* self, double value) { AsMouse(self)->localY = value; }
double MouseEvent_getMovementX(ZvmCore*, ScriptObject* self) { return AsMouse(self)->movementX; }
void MouseEvent_setMovementX(ZvmCore*, ScriptObject* self, double value) { AsMouse(self)->movementX = value; }
double MouseEvent_getMovementY(ZvmCore*, ScriptObject* self) { return AsMouse(self)->movementY; }
void MouseEvent_setMovementY(ZvmCore*, ScriptObject* self, double value) { AsMouse(self)->movementY = value; }

double MouseEvent_stageCoordinate(ZvmCore*, ScriptObject* self, bool x) {
    MouseEventObject* event = AsMouse(self);
    EventDispatcherObject* target = EventDispatcherObject::DisplayObjectOf(event->target());
    SObject* node = target != nullptr ? target->DisplayNode() : nullptr;
    CorePlayer* player = node != nullptr ? node->GetCorePlayer() : nullptr;
    if (player == nullptr) return 0;
    // Toward zero into twips; NaN and values beyond the int range as 0.
    auto twips = [](double pixels) {
        const double t = std::trunc(pixels * kTwipsPerPixel);
        return std::isfinite(t) && std::fabs(t) < 2147483647.0 ? static_cast<int32_t>(t) : 0;
    };
    int32_t px = twips(event->localX), py = twips(event->localY);
    player->LocalToGlobal(node, &px, &py, false);
    return (x ? px : py) / kTwipsPerPixel;
}

double MouseCursorData_hotSpot(ZvmCore*, ScriptObject* self, bool x) {
    return x ? AsCursorData(self)->hotSpotX : AsCursorData(self)->hotSpotY;
}
void MouseCursorData_setHotSpot(ZvmCore*, ScriptObject* self, double x, double y) {
    AsCursorData(self)->hotSpotX = x;
    AsCursorData(self)->hotSpotY = y;
}
ScriptObject* MouseCursorData_getData(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(AsCursorData(self)->data.get());
}
void MouseCursorData_setData(ZvmCore*, ScriptObject* self, ScriptObject* value) {
    AsCursorData(self)->data = reinterpret_cast<ZvmObject*>(value);
}
double MouseCursorData_getFrameRate(ZvmCore*, ScriptObject* self) { return AsCursorData(self)->frameRate; }
void MouseCursorData_setFrameRate(ZvmCore*, ScriptObject* self, double value) { AsCursorData(self)->frameRate = value; }

void Mouse_show(ZvmCore*, ScriptObject* self) {
    if (MouseCursorManager* manager = ManagerOf(self)) manager->ShowMouse(true);
}

void Mouse_hide(ZvmCore*, ScriptObject* self) {
    if (MouseCursorManager* manager = ManagerOf(self)) manager->ShowMouse(false);
}

bool Mouse_getSupportsCursor(ZvmCore*, ScriptObject* self) {
    MouseCursorManager* manager = ManagerOf(self);
    return manager != nullptr && manager->SupportsCursor();
}

String* Mouse_getCursor(ZvmCore* core, ScriptObject* self) {
    MouseCursorManager* manager = ManagerOf(self);
    if (manager == nullptr || !manager->SupportsCursor()) return nullptr;
    const int32_t kind = manager->kind();
    if (kind == MouseCursorManager::kCustom && manager->current() != nullptr) {
        const std::string& name = manager->current()->name();
        return core->internStringUTF8(name.data(), static_cast<int32_t>(name.size()));
    }
    const char* name = MouseCursorManager::KindName(kind);
    if (name == nullptr) {
        manager->SetKind(MouseCursorManager::kAuto);
        name = MouseCursorManager::KindName(MouseCursorManager::kAuto);
    }
    return core->internConstantString(name);
}

void Mouse_setCursor(ZvmCore* core, ScriptObject* self, String* name) {
    MouseCursorManager* manager = ManagerOf(self);
    // Without the cursor permission the request changes nothing.
    if (manager != nullptr && !manager->SupportsCursor()) return;
    CheckNull(self, name, "cursor");
    if (manager == nullptr) return;
    // Registered names come first: content may register a cursor under a built-in name. Looked
    // up before anything with a destructor is made, so that the error leaves nothing behind.
    CustomCursor* custom = manager->Find(Utf8Of(name));
    int32_t kind = MouseCursorManager::kCustom;
    if (custom == nullptr) {
        char buffer[32] = {};
        const bool fits = name->length() < static_cast<int32_t>(sizeof buffer);
        for (int32_t k = 0; fits && k < name->length(); ++k) {
            buffer[k] = name->charAt(k) < 0x80 ? static_cast<char>(name->charAt(k)) : '\x7F';
        }
        kind = fits ? MouseCursorManager::KindOfName(buffer) : -1;
        if (kind < 0) ThrowArgument(core, self, kBadNameError, "cursor");
    }
    manager->Select(kind, custom);
}

void Mouse_registerCursor(ZvmCore* core, ScriptObject* self, String* name, ScriptObject* cursorData) {
    CheckNull(self, cursorData, "cursorData");
    CheckNull(self, name, "name");
    MouseCursorManager* manager = ManagerOf(self);
    MouseCursorDataObject* data = AsCursorData(cursorData);
    auto* vector = reinterpret_cast<VectorBaseObject*>(data->data.get());
    // Cursor data without frames registers nothing.
    if (vector == nullptr) return;
    const uint32_t count = vector != nullptr ? vector->getLengthProperty() : 0;
    if (count == 0 || OutsideHotSpot(data->hotSpotX) || OutsideHotSpot(data->hotSpotY)) {
        ThrowArgument(core, self, kBadNameError, "cursorData");
    }
    for (uint32_t k = 0; k < count; ++k) {
        BitmapDataStore* store = nullptr;
        BitmapAt(vector, k, &store);
        const int32_t w = store != nullptr ? store->GetWidth() : 0, h = store != nullptr ? store->GetHeight() : 0;
        if (w < 1 || w > MouseCursorManager::kMaxCursorSide || h < 1 || h > MouseCursorManager::kMaxCursorSide) {
            ThrowArgument(core, self, kBadArgumentError, "cursorData");
        }
    }
    if (manager == nullptr) return;
    // Every check is behind: from here on nothing throws.
    std::vector<BitmapDataObject*> bitmaps;
    bitmaps.reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
        bitmaps.push_back(BitmapAt(vector, k));
    }
    manager->RegisterCursor(std::make_unique<CustomCursor>(
        manager->cursors(), Utf8Of(name), static_cast<int32_t>(std::lround(data->hotSpotX)),
        static_cast<int32_t>(std::lround(data->hotSpotY)), data->frameRate, bitmaps, manager->clock()));
}

void Mouse_unregisterCursor(ZvmCore*, ScriptObject* self, String* name) {
    CheckNull(self, name, "name");
    MouseCursorManager* manager = ManagerOf(self);
    if (manager != nullptr) manager->UnregisterCursor(Utf8Of(name));
}

}  // namespace zvmglue
