// WebBrowserImageProvider's natives over the process's browser providers.
#include "zvmglue/quenthaddin/WebBrowserImageProviderGlue.h"

#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "core/bmpfilters/BitmapDataStore.h"
#include "core/bmpfilters/PixelCanvas.h"
#include "platformplayer/browser/BrowserShellDownload.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/Toplevel.h"
#include "zvmglue/display/ImageGlue.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

WebBrowserImageProviderObject* ProviderObject(ScriptObject* self) {
    return reinterpret_cast<WebBrowserImageProviderObject*>(self);
}

std::string Utf8(String* text) {
    if (text == nullptr) return {};
    StringUtf8Buffer utf8(text);
    return std::string(utf8.c_str(), size_t(utf8.length()));
}

String* NewString(ZvmCore* core, const std::string& text) {
    return core->newStringUTF8(text.data(), int32_t(text.size()));
}

// The call on the provider under the object's lock; `otherwise` without a provider.
template <typename Result, typename Call>
Result Forward(ScriptObject* self, Result otherwise, Call call) {
    WebBrowserImageProviderObject* object = ProviderObject(self);
    TMutexLocker locked(&object->lock());
    CBrowserProvider* provider = object->provider();
    if (provider == nullptr) return otherwise;
    return call(provider);
}

template <typename Call>
void ForwardVoid(ScriptObject* self, Call call) {
    (void)Forward(self, 0, [&](CBrowserProvider* provider) {
        call(provider);
        return 0;
    });
}

}  // namespace

WebBrowserImageProviderObject::WebBrowserImageProviderObject(VTable* vtable, ZvmObject* delegate)
    : EventDispatcherObject(vtable, delegate) {}

WebBrowserImageProviderObject::~WebBrowserImageProviderObject() { Dispose(); }

void WebBrowserImageProviderObject::Create() {
    TMutexLocker locked(&m_lock);
    BrowserProviderRegistry* registry = GetBrowserProviderRegistry();
    if (m_provider == nullptr && registry != nullptr)
        m_provider = registry->AddBrowserProvider(PlayerCoreOf(core())->player(), this);
}

void WebBrowserImageProviderObject::Dispose() {
    TMutexLocker locked(&m_lock);
    if (m_provider == nullptr) return;
    CBrowserProvider* provider = m_provider;
    m_provider = nullptr;
    if (BrowserProviderRegistry* registry = GetBrowserProviderRegistry()) registry->RemoveBrowserProvider(provider);
}

void WebBrowserImageProviderObject::OnBrowserFrame() {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[3] = {host->internConstantString("browserFrame")->toAtom(), kFalseAtom, kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kEventClassId, 3, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void WebBrowserImageProviderObject::OnBrowserEvent(const std::string& text) {
    PlayerZvmCore* host = PlayerCoreOf(core());
    Atom args[4] = {host->internConstantString("browserEvent")->toAtom(), NewString(host, text)->toAtom(), kFalseAtom,
                    kFalseAtom};
    PlayerZvmCore::Guarded(
        host, [&] { DispatchScriptEvent(host, this, zvmglue::kWebBrowserBrowserEventClassId, 4, args); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

WebBrowserImageProviderClass::WebBrowserImageProviderClass(VTable* cvtable)
    : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* WebBrowserImageProviderClass::create(VTable* cvtable) {
    return createNative<WebBrowserImageProviderClass>(cvtable);
}

ZvmObject* WebBrowserImageProviderClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<WebBrowserImageProviderObject>(cls);
}

namespace zvmglue {

void WebBrowserImageProvider_ctor(ZvmCore*, ScriptObject* self) { ProviderObject(self)->Create(); }

void WebBrowserImageProvider_dispose(ZvmCore*, ScriptObject* self) { ProviderObject(self)->Dispose(); }

String* WebBrowserImageProvider_getAddress(ZvmCore* core, ScriptObject* self) {
    std::string address;
    const bool known = Forward(self, false, [&](CBrowserProvider* p) { return p->GetAddress(&address); });
    return NewString(core, known ? address : std::string());
}

void WebBrowserImageProvider_setAddress(ZvmCore*, ScriptObject* self, String* value) {
    const std::string address = Utf8(value);
    ForwardVoid(self, [&](CBrowserProvider* p) { p->NavigateTo(address); });
}

bool WebBrowserImageProvider_canGoBack(ZvmCore*, ScriptObject* self) {
    return Forward(self, false, [](CBrowserProvider* p) { return p->CanGoBack(); });
}

bool WebBrowserImageProvider_goBack(ZvmCore*, ScriptObject* self) {
    return Forward(self, false, [](CBrowserProvider* p) { return p->GoBack(); });
}

bool WebBrowserImageProvider_canGoForward(ZvmCore*, ScriptObject* self) {
    return Forward(self, false, [](CBrowserProvider* p) { return p->CanGoForward(); });
}

bool WebBrowserImageProvider_goForward(ZvmCore*, ScriptObject* self) {
    return Forward(self, false, [](CBrowserProvider* p) { return p->GoForward(); });
}

bool WebBrowserImageProvider_getInteractive(ZvmCore*, ScriptObject* self) {
    return Forward(self, false, [](CBrowserProvider* p) { return p->IsInteractive(); });
}

void WebBrowserImageProvider_setInteractive(ZvmCore*, ScriptObject* self, bool value) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->SetInteractive(value); });
}

void WebBrowserImageProvider_setPageSize(ZvmCore* core, ScriptObject* self, uint32_t width, uint32_t height) {
    // 1..1920 x 1..1080, checked before the lock is taken (the error leaves the call).
    if (width - 1 > 1919 || height - 1 > 1079) PlayerCoreOf(core)->toplevel()->throwArgumentErrorId(2006);
    ForwardVoid(self, [&](CBrowserProvider* p) { p->SetPageSize(width, height); });
}

void WebBrowserImageProvider_onMouseMove(ZvmCore*, ScriptObject* self, int32_t x, int32_t y) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->OnMouseMove(x, y); });
}

void WebBrowserImageProvider_onMouseDown(ZvmCore*, ScriptObject* self, int32_t x, int32_t y, bool a, bool b, bool c,
                                         bool d) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->OnMouseDown(x, y, a, b, c, d); });
}

void WebBrowserImageProvider_onMouseUp(ZvmCore*, ScriptObject* self, int32_t x, int32_t y, bool a, bool b, bool c,
                                       bool d) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->OnMouseUp(x, y, a, b, c, d); });
}

void WebBrowserImageProvider_onMouseWheel(ZvmCore*, ScriptObject* self, int32_t a, int32_t b, int32_t c, int32_t d) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->OnMouseWheel(a, b, c, d); });
}

void WebBrowserImageProvider_onKeyDown(ZvmCore*, ScriptObject* self, uint32_t first, uint32_t second, bool a, bool b,
                                       bool c) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->OnKeyDown(first, second, a, b, c); });
}

void WebBrowserImageProvider_onKeyUp(ZvmCore*, ScriptObject* self, uint32_t first, uint32_t second, bool a, bool b,
                                     bool c) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->OnKeyUp(first, second, a, b, c); });
}

void WebBrowserImageProvider_onFocus(ZvmCore*, ScriptObject* self, bool focus) {
    ForwardVoid(self, [&](CBrowserProvider* p) { p->OnFocus(focus); });
}

void WebBrowserImageProvider_executeJavascript(ZvmCore*, ScriptObject* self, String* script) {
    const std::string text = Utf8(script);
    ForwardVoid(self, [&](CBrowserProvider* p) { p->ExecuteJavascript(text); });
}

void WebBrowserImageProvider_sendDialogCallback(ZvmCore*, ScriptObject* self, bool success, String* text) {
    const std::string value = Utf8(text);
    ForwardVoid(self, [&](CBrowserProvider* p) { p->SendDialogCallback(success, value); });
}

void WebBrowserImageProvider_getCurrentFrame(ZvmCore* core, ScriptObject* self, ScriptObject* destination) {
    // The argument's errors come before the lock: a null bitmap, then one without pixels (2015).
    if (destination == nullptr) PlayerCoreOf(core)->toplevel()->CheckNullArgument(kNullAtom, "destination");
    BitmapDataObject* bitmap = BitmapDataObject::FromObject(reinterpret_cast<ZvmObject*>(destination));
    PixelCanvas* canvas = bitmap->CheckValid();
    if (!canvas->LockBits()) return;
    BrowserFrameDestination into{canvas->GetBits(), canvas->CanvasWidth(), canvas->CanvasHeight(),
                                 canvas->GetRowBytes()};
    const bool copied = Forward(self, false, [&](CBrowserProvider* p) { return p->GetCurrentFrame(into); });
    canvas->UnlockBits();
    if (copied) bitmap->bitmap()->InvalidateRect(SRECT{0, into.width, 0, into.height});
}

namespace {

BrowserProviderRegistry* Registry() { return GetBrowserProviderRegistry(); }

}  // namespace

bool WebBrowserImageProvider_getHaveAllComponents(ZvmCore*, ScriptObject*) {
    BrowserProviderRegistry* registry = Registry();
    return registry != nullptr && PrepareBrowserShellApp(registry->addinFolder(), registry->certificatePath);
}

String* WebBrowserImageProvider_getVersion(ZvmCore* core, ScriptObject*) {
    BrowserProviderRegistry* registry = Registry();
    std::string version;
    if (registry == nullptr || !GetBrowserShellAppVersion(registry->addinFolder(), registry->certificatePath, &version))
        version.clear();
    return NewString(core, version);
}

bool WebBrowserImageProvider_downloadComponent(ZvmCore*, ScriptObject*, String* url) {
    BrowserProviderRegistry* registry = Registry();
    const std::string address = Utf8(url);
    const bool started = registry != nullptr ? DownloadBrowserShellApp(registry->loop(), registry->addinFolder(),
                                                                       address, registry->certificatePath)
                                             : DownloadBrowserShellApp(nullptr, std::string(), address, std::string());
    if (started) {
        BrowserShellDownload().complete = false;
        BrowserShellDownload().progressChanged = false;
        BrowserShellDownload().progress = 0;
    }
    return started;
}

bool WebBrowserImageProvider_isDownloadComplete(ZvmCore*, ScriptObject*) { return BrowserShellDownload().complete; }

String* WebBrowserImageProvider_getError(ZvmCore* core, ScriptObject*) {
    return core->internConstantString(BrowserShellStatusName(BrowserShellDownload().status));
}

uint32_t WebBrowserImageProvider_getProgress(ZvmCore*, ScriptObject*) {
    return uint32_t(BrowserShellDownload().progress);
}

}  // namespace zvmglue
