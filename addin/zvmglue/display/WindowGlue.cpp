// Window's natives: each forwards to the bound platform window, or answers null, false or 0
// without one; the edge letters of startResize; the move-listener report and the palette events.
#include "zvmglue/display/WindowGlue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/View.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/system/MainMovieAccess.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kInvalidParameterError = 2004;
// The sides of the frame script reads one at a time.
constexpr int32_t kSideLeft = 0;
constexpr int32_t kSideTop = 1;
constexpr int32_t kSideWidth = 2;
constexpr int32_t kSideHeight = 3;
// The display state of an object without a window.
constexpr int32_t kNoDisplayState = -1;

// A script coordinate as a whole pixel, truncated and kept inside 32 bits (NaN gives 0).
int32_t PixelOf(double value) {
    if (std::isnan(value)) return 0;
    return int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

// Content of this compatibility version or older names resize edges in any case and any number.
constexpr int32_t kLegacyEdgeVersion = 7;

WindowObject* AsWindow(ScriptObject* self) { return reinterpret_cast<WindowObject*>(self); }
PlatformWindow* PlatformOf(ScriptObject* self) { return AsWindow(self)->shownWindow(); }

[[noreturn]] void ThrowInvalid(ZvmCore* core) {
    PlayerCoreOf(core)->toplevel()->throwArgumentErrorId(kInvalidParameterError);
}

uint32_t EdgeBit(char16_t c) {
    switch (c) {
    case u'L': return PlatformWindow::kEdgeLeft;
    case u'R': return PlatformWindow::kEdgeRight;
    case u'T': return PlatformWindow::kEdgeTop;
    case u'B': return PlatformWindow::kEdgeBottom;
    default: return 0;
    }
}

// Legacy content: any letters, upper-cased; the others are ignored.
uint32_t LegacyEdges(const String* text) {
    uint32_t edges = 0;
    for (int32_t i = 0; i < text->length(); ++i) {
        char16_t c = text->charAt(i);
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        edges |= EdgeBit(c);
    }
    return edges;
}

// At most two of B, L, R, T (case-sensitive), never both of one axis; kInvalid otherwise.
constexpr uint32_t kInvalidEdges = UINT32_MAX;
uint32_t StrictEdges(const String* text) {
    if (text->length() > 2) return kInvalidEdges;
    uint32_t edges = 0;
    for (int32_t i = 0; i < text->length(); ++i) {
        const uint32_t bit = EdgeBit(text->charAt(i));
        if (bit == 0) return kInvalidEdges;
        edges |= bit;
    }
    const uint32_t horizontal = PlatformWindow::kEdgeLeft | PlatformWindow::kEdgeRight;
    const uint32_t vertical = PlatformWindow::kEdgeTop | PlatformWindow::kEdgeBottom;
    if ((edges & horizontal) == horizontal || (edges & vertical) == vertical) return kInvalidEdges;
    return edges;
}

void PaletteModeChanged(void* scriptWindow, bool paletted) {
    auto* window = static_cast<WindowObject*>(scriptWindow);
    String* type = window->core()->internConstantString(paletted ? "windowPaletted" : "windowUnPaletted");
    window->DispatchSimpleEvent(type, false, false);
}

}  // namespace

PlatformWindow* WindowObject::shownWindow() {
    if (m_platformWindow != nullptr) return m_platformWindow;
    CorePlayer* player = PlayerCoreOf(core())->player();
    View* view = player != nullptr ? player->GetView() : nullptr;
    if (PlatformWindow* window = view != nullptr ? view->GetPlatformWindow() : nullptr) BindScriptWindow(this, window);
    return m_platformWindow;
}

void WindowObject::MoveListenersChanged(String* type) {
    ZvmCore* vm = core();
    String* move = vm->internConstantString("move");
    String* moving = vm->internConstantString("moving");
    if (type != move && type != moving) return;
    if (PlatformWindow* window = shownWindow())
        window->SetWantsMoveEvents(HasListeners(move, false) || HasListeners(moving, false));
}

WindowClass::WindowClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }

ClassClosure* WindowClass::create(VTable* cvtable) { return createNative<WindowClass>(cvtable); }

ZvmObject* WindowClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<WindowObject>(cls); }

void BindScriptWindow(WindowObject* script, PlatformWindow* window) {
    if (script->platformWindow() != nullptr) PlayerTrace("Assert failed: zvmglue/WindowGlue.cpp(%d)\n", __LINE__);
    script->SetPlatformWindow(window);
    if (window != nullptr) window->SetScriptWindow(script);
}

void InstallWindowHooks() { PlatformWindow::s_hooks.paletteModeChanged = &PaletteModeChanged; }

namespace zvmglue {

// The window the main player's view shows in when there is one already.
void Window_bind(ZvmCore*, ScriptObject* self) { static_cast<void>(AsWindow(self)->shownWindow()); }

bool Window_hasWindow(ZvmCore*, ScriptObject* self) { return PlatformOf(self) != nullptr; }

String* Window_getTitle(ZvmCore* core, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    if (window == nullptr) return nullptr;
    const std::u16string title = window->GetTitle();
    return core->newStringUTF16(title.data(), static_cast<int32_t>(title.size()));
}

void Window_setTitle(ZvmCore*, ScriptObject* self, String* title) {
    PlatformWindow* window = PlatformOf(self);
    if (window == nullptr) return;
    std::u16string units;
    if (title != nullptr)
        for (int32_t i = 0; i < title->length(); ++i) units.push_back(title->charAt(i));
    window->SetTitle(units);
}

void Window_close(ZvmCore*, ScriptObject* self) {
    if (PlatformWindow* window = PlatformOf(self)) window->Close();
}

double Window_screenX(ZvmCore*, ScriptObject* self, double x, double y) {
    if (PlatformWindow* window = PlatformOf(self)) window->GlobalToScreen(&x, &y);
    return x;
}

double Window_screenY(ZvmCore*, ScriptObject* self, double x, double y) {
    if (PlatformWindow* window = PlatformOf(self)) window->GlobalToScreen(&x, &y);
    return y;
}

double Window_minWidth(ZvmCore*, ScriptObject* self) {
    double width = 0, height = 0;
    if (PlatformWindow* window = PlatformOf(self)) window->GetMinSize(&width, &height);
    return width;
}

double Window_minHeight(ZvmCore*, ScriptObject* self) {
    double width = 0, height = 0;
    if (PlatformWindow* window = PlatformOf(self)) window->GetMinSize(&width, &height);
    return height;
}

void Window_setMinSize(ZvmCore*, ScriptObject* self, double width, double height) {
    if (PlatformWindow* window = PlatformOf(self)) window->SetMinSize(width, height);
}

bool Window_getAlwaysInFront(ZvmCore*, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    return window != nullptr && window->GetAlwaysInFront();
}

void Window_setAlwaysInFront(ZvmCore* core, ScriptObject* self, bool on) {
    PlatformWindow* window = PlatformOf(self);
    if (window == nullptr) return;
    if (!window->ValidateAlwaysInFront(on)) ThrowInvalid(core);
    window->SetAlwaysInFront(on);
}

bool Window_canStartPalette(ZvmCore*, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    return window != nullptr && window->CanStartPalette();
}

void Window_setPaletteMode(ZvmCore*, ScriptObject* self, bool on, uint32_t width, uint32_t height) {
    if (PlatformWindow* window = PlatformOf(self)) window->SetPaletteMode(on, width, height);
}

bool Window_getPaletteMode(ZvmCore*, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    return window != nullptr && window->GetPaletteMode();
}

void Window_setPaletteDimension(ZvmCore*, ScriptObject* self, uint32_t width, uint32_t height) {
    if (PlatformWindow* window = PlatformOf(self)) window->SetPaletteDimension(width, height);
}

void Window_startResize(ZvmCore* core, ScriptObject* self, String* edges) {
    PlayerZvmCore* host = PlayerCoreOf(core);
    if (edges == nullptr) host->toplevel()->CheckNullArgument(kNullAtom, "value");
    PlatformWindow* window = PlatformOf(self);
    if (window == nullptr) return;
    CorePlayer* player = host->player();
    const bool legacy = player != nullptr && player->compatibilityNumber <= kLegacyEdgeVersion;
    const uint32_t bits = legacy ? LegacyEdges(edges) : StrictEdges(edges);
    if (bits == kInvalidEdges) ThrowInvalid(core);
    window->StartResize(bits);
}

double Window_bound(ZvmCore*, ScriptObject* self, int32_t side) {
    SRECT frame{};
    PlatformWindow* window = PlatformOf(self);
    if (window == nullptr || !window->GetBounds(&frame)) return 0;
    switch (side) {
    case kSideLeft: return frame.xmin;
    case kSideTop: return frame.ymin;
    case kSideWidth: return double(frame.xmax) - frame.xmin;
    case kSideHeight: return double(frame.ymax) - frame.ymin;
    default: return 0;
    }
}

void Window_setBounds(ZvmCore*, ScriptObject* self, double x, double y, double width, double height) {
    PlatformWindow* window = PlatformOf(self);
    if (window == nullptr) return;
    const int32_t left = PixelOf(x);
    const int32_t top = PixelOf(y);
    window->SetBounds(SRECT{left, PixelOf(double(left) + width), top, PixelOf(double(top) + height)});
}

int32_t Window_displayState(ZvmCore*, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    return window != nullptr ? window->GetDisplayState() : kNoDisplayState;
}

void Window_checkAccess(ZvmCore* core, ScriptObject*) { CheckMainMovieAccess(PlayerCoreOf(core), true); }

void Window_minimize(ZvmCore*, ScriptObject* self) {
    if (PlatformWindow* window = PlatformOf(self)) window->Minimize();
}

void Window_maximize(ZvmCore*, ScriptObject* self) {
    if (PlatformWindow* window = PlatformOf(self)) window->Maximize();
}

void Window_restore(ZvmCore*, ScriptObject* self) {
    if (PlatformWindow* window = PlatformOf(self)) window->Restore();
}

bool Window_getVisible(ZvmCore*, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    return window != nullptr && window->IsVisible();
}

void Window_setVisible(ZvmCore*, ScriptObject* self, bool show) {
    if (PlatformWindow* window = PlatformOf(self)) window->SetVisible(show);
}

bool Window_startMove(ZvmCore*, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    return window != nullptr && window->StartMove();
}

void Window_activate(ZvmCore*, ScriptObject* self) {
    if (PlatformWindow* window = PlatformOf(self)) window->Activate();
}

bool Window_isTransparent(ZvmCore*, ScriptObject* self) {
    PlatformWindow* window = PlatformOf(self);
    return window != nullptr && window->IsTransparent();
}

void Window_setTransparent(ZvmCore*, ScriptObject* self, bool on) {
    if (PlatformWindow* window = PlatformOf(self)) window->SetTransparent(on);
}

}  // namespace zvmglue
