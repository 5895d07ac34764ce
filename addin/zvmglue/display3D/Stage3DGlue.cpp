// The stage's Stage3D layers: context requests carried out at the idle step, the layer's place on
// the stage and its presents. Script errors leave by longjmp: every check runs before anything
// with a destructor is made.
#include "zvmglue/display3D/Stage3DGlue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Bitmap3D/Context3D.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/Canvas.h"
#include "core/PlayerHost/GPUCompositor.h"
#include "core/PlayerHost/View.h"
#include "core/Stage3DOverlay.h"
#include "core/sobject/DisplayList.h"
#include "platform/PlayerTrace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/VectorObject.h"
#include "zvmglue/display/StageGlue.h"
#include "zvmglue/display3D/Context3DSource.h"
#include "zvmglue/display3D/Stage3DTelemetry.h"
#include "zvmglue/events/ScriptEvents.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace {

constexpr int32_t kNoListener = 3688, kConflict = 3685, kBadPosition = 2006, kBadEnumeration = 2008, kNullList = 1508,
                  kOutsideClient = 3723, kNoContext = 3702;
constexpr double kMaxPosition = 8191, kMinPosition = -8192;

Stage3DContextFactory g_factory = nullptr;
Stage3DSoftwareFactory g_softwareFactory = nullptr;
constexpr int32_t kReasonExplicit = 1, kReasonUserDisabled = 2, kFailedHardware = 4;
// Content from this switch on gets a baselineConstrained layer clipped to the client area instead
// of the 3723 error for a layer that leaves it.
constexpr int32_t kClipConstrainedLayerSwitch = 42;

const EnumEntry kRenderModes[] = {{"auto", 0},      {"software", 1},  {"opengl", 2}, {"directx9", 3},
                                  {"directx10", 6}, {"opengles2", 4}, {"empty", 23}, {nullptr, 0}};
const EnumEntry kProfiles[] = {
    {"baselineConstrained", 0}, {"baseline", 1}, {"baselineExtended", 2}, {"standardConstrained", 3}, {"standard", 4},
    {"standardExtended", 5},    {nullptr, 0}};

PlayerToplevel* TopOf(ZvmObject* object) { return PlayerCoreOf(object->core())->toplevel(); }

// The compatibility word of the running content: every record of a player's engine is the player's
// own kind (PlayerZvmCore::newCompatFlags).
uint64_t CallerCompatWord(ZvmCore* core) {
    return static_cast<const PlayerCompatFlags&>(core->currentBugCompatibility()).playerWord;
}

// The profiles a context of profile index p also offers, as bits.
int32_t OfferedProfiles(int32_t p) { return p >= 0 && p <= 5 ? (2 << p) - 1 : 0; }

int32_t HighestProfile(int32_t mask) {
    for (int32_t p = 5; p > 0; --p)
        if (mask >= (1 << p)) return p;
    return 0;
}

}  // namespace

void SetStage3DContextFactory(Stage3DContextFactory factory) { g_factory = factory; }
void SetStage3DSoftwareFactory(Stage3DSoftwareFactory factory) { g_softwareFactory = factory; }

Stage3DObject::Stage3DObject(VTable* vtable, ZvmObject* delegate) : EventDispatcherObject(vtable, delegate) {
    m_index = 0;
    m_initialized = false;
    m_x = m_y = 0;
    m_visible = true;
    m_requestPending = false;
    m_renderMode = kModeAuto;
    m_profile = kProfileBaseline;
    m_profileMask = 0;
    m_compatWord = 0;
    m_hardwareShown = true;
    m_left = m_top = m_right = m_bottom = 0;
    m_fallback = nullptr;
}

Stage3DObject::~Stage3DObject() { DeleteFallback(); }

void Stage3DObject::DeleteFallback() {
    delete m_fallback;
    m_fallback = nullptr;
}

Canvas* Stage3DObject::EnsureFallbackCanvas(int32_t width, int32_t height) {
    if (m_fallback != nullptr && m_fallback->CanvasWidth() == width && m_fallback->CanvasHeight() == height)
        return m_fallback;
    DeleteFallback();
    View* view = PlayerView();
    if (view != nullptr) m_fallback = view->CreateCanvas(width, height, Canvas::kFormatOpaque, View::kCanvasFromClient);
    return m_fallback;
}

Stage3DObject* Stage3DObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kStage3DClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<Stage3DObject*>(object);
}

void Stage3DObject::Init(int32_t index) {
    if (m_initialized || index < 0 || index >= 256) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    m_initialized = true;
    m_index = index;
}

View* Stage3DObject::PlayerView() const {
    CorePlayer* player = PlayerCoreOf(core())->player();
    return player != nullptr ? player->GetView() : nullptr;
}

int32_t Stage3DObject::GetViewRenderMode() const {
    View* view = PlayerView();
    return view != nullptr ? view->GetRenderMode() : View::kRenderAuto;
}

Stage3DObject* Stage3DObject::Sibling(int32_t index) const {
    StageObject* stage = PlayerCoreOf(core())->GetStage();
    return stage != nullptr ? stage->ExistingStage3D(index) : nullptr;
}

bool Stage3DObject::OtherActive(bool constrained) const {
    for (int32_t i = 0; i < kLayers; ++i) {
        Stage3DObject* other = Sibling(i);
        if (other == nullptr || other == this) continue;
        if (constrained ? other->IsActiveConstrained() : other->IsActive()) return true;
    }
    return false;
}

bool Stage3DObject::HasCreateListener() { return HasListeners(core()->internConstantString("context3DCreate"), false); }

bool Stage3DObject::IsActive() const {
    Context3DObject* object = m_context;
    if (object == nullptr || object->disposed() || !object->backBufferConfigured) return false;
    Context3D* context = object->context();
    return context != nullptr && context->PreviousPresentCleared();
}

bool Stage3DObject::IsActiveConstrained() const {
    return IsActive() && m_context->context()->Profile() == kProfileBaselineConstrained;
}

void Stage3DObject::RequestContext3D(String* renderMode, String* profile) {
    PlayerToplevel* top = TopOf(this);
    if (!HasCreateListener()) top->throwArgumentErrorId(kNoListener);
    const int32_t mode = top->StringToEnum(kRenderModes, renderMode);
    const int32_t code = top->StringToEnum(kProfiles, profile);
    if (OtherActive(code != kProfileBaselineConstrained)) top->throwArgumentErrorId(kConflict);
    const uint64_t compat = CallerCompatWord(core());
    if (m_requestPending) {
        // The same request again, from content of the same behaviour, only waits for the same answer.
        if (mode != m_renderMode || code != m_profile || m_profileMask != 0 || compat != m_compatWord)
            top->throwArgumentErrorId(kConflict);
    } else {
        m_renderMode = mode;
        m_profile = code;
        m_compatWord = compat;
        m_requestPending = true;
        if (m_context != nullptr) DropContext(true);
    }
    m_profileMask = 0;
    display3d::SendRequestContext3D(core(), mode, code);
}

void Stage3DObject::RequestContext3DMatchingProfiles(ScriptObject* profiles) {
    PlayerToplevel* top = TopOf(this);
    m_renderMode = kModeAuto;
    m_profile = kNoProfile;
    if (m_requestPending) top->throwArgumentErrorId(kConflict);
    if (!HasCreateListener()) top->throwArgumentErrorId(kNoListener);
    if (profiles == nullptr) top->throwArgumentErrorId(kNullList);
    auto* list = reinterpret_cast<VectorBaseObject*>(profiles);
    int32_t mask = 0;
    for (uint32_t i = 0; i < list->getLength(); ++i) {
        const Atom element = list->getElement(i);
        String* text = atomKind(element) == kStringType ? reinterpret_cast<String*>(atomPtr(element)) : nullptr;
        mask |= 1 << top->StringToEnum(kProfiles, text);
    }
    if (mask == 0) top->throwArgumentErrorId(kBadEnumeration);
    if (OtherActive(true)) top->throwArgumentErrorId(kConflict);
    if (OtherActive(false)) mask &= ~(1 << kProfileBaselineConstrained);
    m_profileMask = mask;
    m_compatWord = CallerCompatWord(core());
    m_requestPending = true;
    if (m_context != nullptr) DropContext(true);
}

void Stage3DObject::DropContext(bool askForNewContext) {
    Context3DObject* object = m_context;
    object->Dispose();
    OnContextDisposed(askForNewContext);
}

void Stage3DObject::LoseDevice(bool askForNew) {
    if (m_context == nullptr) return;
    PlayerZvmCore* host = PlayerCoreOf(core());
    PlayerZvmCore::Guarded(
        host, [&] { DropContext(askForNew); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

void Stage3DObject::OnContextDisposed(bool askForNewContext) {
    UpdateLayerRect();
    if (Context3DObject* object = m_context) object->SetStage3D(nullptr);
    m_context = nullptr;
    if (askForNewContext && HasCreateListener()) m_requestPending = true;
}

void Stage3DObject::FailRequest() {
    m_requestPending = false;
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (!CanDispatchEvents(host)) return;
    PlayerZvmCore::Guarded(
        host, [&] { DispatchErrorEvent(host, this, zvmglue::kErrorEventClassId, "error", "", kNoContext); },
        [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
}

Context3D* Stage3DObject::MakeSoftwareContext(bool barred, int32_t reason) const {
    // The software back-end serves the baseline profiles only.
    const bool baselineInMask = (m_profileMask & 3) != 0;
    if (barred || g_softwareFactory == nullptr || (m_profileMask != 0 && !baselineInMask) ||
        (m_profileMask == 0 && m_profile > kProfileBaseline))
        return nullptr;
    Context3D* context = g_softwareFactory(reason, m_profile);
    if (context != nullptr && !context->Init()) {
        delete context;
        context = nullptr;
    }
    return context;
}

void Stage3DObject::ProcessRequest(View* view) {
    CarryOutRequest(view);
    if (Context3DObject* object = m_context) object->PollPendingUploads();
}

void Stage3DObject::CarryOutRequest(View* view) {
    if (!m_requestPending) return;
    if (m_context != nullptr) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    int32_t mode = m_renderMode;
    const int32_t viewMode = view != nullptr ? view->GetRenderMode() : View::kRenderAuto;
    bool softwareBarred = false;
    const bool hardwareAllowed = view == nullptr || view->HardwareFullScreenScaling();
    if (!hardwareAllowed) {
        mode = kModeSoftware;
        PlayerTrace("Warning, HW disabled in settings manager. Forcing SW.\n");
    }
    if (viewMode != View::kRenderGpu && viewMode != View::kRenderDirect) {
        mode = kModeSoftware;
        softwareBarred = true;
        PlayerTrace("Warning, not Direct or GPU wMode. Stage3D disallowed.\n");
    }
    Context3D* context = nullptr;
    bool tryLater = false;
    if (mode != kModeSoftware && g_factory != nullptr) context = g_factory(view, mode, m_profile, m_index, &tryLater);
    if (tryLater) {
        // The next idle step asks again.
        if (context != nullptr) {
            ZORVEL_ASSERT_FAILED();
            delete context;
        }
        return;
    }
    // Why the software back-end draws, when it does.
    CorePlayer* player = PlayerCoreOf(core())->player();
    int32_t reason = !hardwareAllowed        ? kReasonUserDisabled
                     : mode == kModeSoftware ? kReasonExplicit
                     : player != nullptr     ? player->Stage3DRefusalReason()
                                             : 0;
    if (context != nullptr && !context->Init()) {
        delete context;
        context = nullptr;
        reason = kFailedHardware;
    }
    if (context != nullptr && m_profileMask != 0) {
        const int32_t mask = m_profileMask & OfferedProfiles(context->Profile());
        if (mask == 0) {
            delete context;
            context = nullptr;
            reason = kFailedHardware;
        } else {
            context->SetProfile(HighestProfile(mask));
        }
    }
    if (context == nullptr) context = MakeSoftwareContext(softwareBarred, reason);
    if (context == nullptr) {
        FailRequest();
        return;
    }
    Context3DObject* object = NewStageContext3DObject(core());
    object->SetContext(context, &m_compatWord);
    object->SetStage3D(this);
    object->ReportDriverInfo();
    m_context = object;
    m_requestPending = false;
    PlayerZvmCore* host = PlayerCoreOf(core());
    if (CanDispatchEvents(host)) {
        Atom args[3] = {host->internConstantString("context3DCreate")->toAtom(), kFalseAtom, kFalseAtom};
        PlayerZvmCore::Guarded(
            host, [&] { DispatchScriptEvent(host, this, zvmglue::kEventClassId, 3, args); },
            [&](Exception* exception) { host->ReportUncaughtError(exception, host->toplevel()); });
    }
    UpdateLayerRect();
    InvalidateLayer();
    UpdateOverlay();
}

void Stage3DObject::SetPosition(bool vertical, double value) {
    if ((vertical ? m_y : m_x) == value) return;
    if (std::isnan(value) || value > kMaxPosition || value < kMinPosition)
        TopOf(this)->throwArgumentErrorId(kBadPosition);
    (vertical ? m_y : m_x) = value;
    UpdateLayerRect();
    CheckConstrainedBounds();
}

void Stage3DObject::SetVisible(bool visible) {
    if (m_visible == visible) return;
    m_visible = visible;
    UpdateLayerRect();
}

void Stage3DObject::UpdateLayerRect() {
    double left = m_x, top = m_y, right = m_x, bottom = m_y;
    Context3DObject* object = m_context;
    Context3D* context = object != nullptr && !object->disposed() ? object->context() : nullptr;
    if (m_visible && context != nullptr && object->backBufferConfigured) {
        // A back buffer configured without the display's factors is stretched by them.
        CorePlayer* player = PlayerCoreOf(core())->player();
        DisplayList* display = player != nullptr ? player->GetDisplayList() : nullptr;
        double s = 1;
        if (display != nullptr && display->m_scaleFactors.Differs(object->scaleFactors))
            s = double(display->m_scaleFactors.Get(ScaleFactorSet::kProduct)) /
                double(object->scaleFactors.Get(ScaleFactorSet::kProduct));
        right = left + context->GetBackBufferWidth() * s;
        bottom = top + context->GetBackBufferHeight() * s;
    }
    if (context != nullptr && context->Profile() == kProfileBaselineConstrained &&
        ((m_compatWord >> kClipConstrainedLayerSwitch) & 1) != 0)
        ClipToClient(left, top, right, bottom);
    if (left == m_left && top == m_top && right == m_right && bottom == m_bottom) {
        UpdateOverlay();
        return;
    }
    InvalidateLayer();
    m_left = left, m_top = top, m_right = right, m_bottom = bottom;
    InvalidateLayer();
    UpdateOverlay();
}

void Stage3DObject::ClipToClient(double& left, double& top, double& right, double& bottom) const {
    View* view = PlayerView();
    if (view == nullptr) return;
    SRECT client{};
    view->GetClientRect(&client);
    const double l = double(std::lround(left)), t = double(std::lround(top)), r = double(std::lround(right)),
                 b = double(std::lround(bottom));
    if (l >= client.xmin && r <= client.xmax && t >= client.ymin && b <= client.ymax) return;
    left = std::max(l, double(client.xmin));
    top = std::max(t, double(client.ymin));
    right = std::min(r, double(client.xmax));
    bottom = std::min(b, double(client.ymax));
    if (!(right > left) || !(bottom > top)) left = top = right = bottom = kEmptyEdge;
}

void Stage3DObject::CheckConstrainedBounds() {
    Context3DObject* object = m_context;
    Context3D* context = object != nullptr ? object->context() : nullptr;
    View* view = PlayerView();
    if (!m_visible || context == nullptr || view == nullptr || context->Profile() != kProfileBaselineConstrained ||
        !(m_right > m_left) || !(m_bottom > m_top))
        return;
    SRECT client{};
    view->GetClientRect(&client);
    if (std::lround(m_left) >= client.xmin && std::lround(m_right) <= client.xmax &&
        std::lround(m_top) >= client.ymin && std::lround(m_bottom) <= client.ymax)
        return;
    TopOf(this)->throwErrorOfClass(Toplevel::kErrorClassIndex, kOutsideClient);
}

void Stage3DObject::OnBackBufferChanged() {
    UpdateLayerRect();
    CheckConstrainedBounds();
    InvalidateLayer();
    UpdateOverlay();
}

SRECT Stage3DObject::GetDeviceRect(View* view) const {
    SRECT empty;
    if (view == nullptr || !(m_right > m_left) || !(m_bottom > m_top)) return empty;
    const double corner[4] = {m_left, m_top, m_left + 1, m_top + 1};
    const SRECT at = view->ViewportToPixels(corner, true);
    if (SRECT::IsEmpty(at)) return empty;
    // The stage matrix maps into the display list's supersampled units.
    DisplayList* display = view->GetDisplayList();
    const int32_t factor = display != nullptr && View::s_stage.antialiasFactor != nullptr
                               ? std::max(View::s_stage.antialiasFactor(display), 1)
                               : 1;
    const auto width = static_cast<int32_t>(std::lround(m_right - m_left));
    const auto height = static_cast<int32_t>(std::lround(m_bottom - m_top));
    const int32_t x = at.xmin / factor, y = at.ymin / factor;
    return SRECT{x, x + width, y, y + height};
}

void Stage3DObject::InvalidateLayer() {
    View* view = PlayerView();
    if (view == nullptr || view->GetDisplayList() == nullptr || View::s_stage.invalidateRect == nullptr) return;
    const SRECT device = GetDeviceRect(view);
    if (SRECT::IsEmpty(device)) return;
    const int32_t factor =
        View::s_stage.antialiasFactor != nullptr ? View::s_stage.antialiasFactor(view->GetDisplayList()) : 1;
    const SRECT scaled = View::ScaleToDevice(device, factor);
    if (SRECT::IsEmpty(scaled)) return;
    View::s_stage.invalidateRect(view->GetDisplayList(), scaled);
}

Stage3DOverlay* Stage3DObject::GetOverlay() const {
    View* view = PlayerView();
    GPUCompositor* screen = view != nullptr ? view->GetScreenSurface() : nullptr;
    return screen != nullptr && m_context != nullptr ? screen->GetStage3DOverlay(m_index) : nullptr;
}

void Stage3DObject::UpdateOverlay() {
    View* view = PlayerView();
    Context3DObject* object = m_context;
    Stage3DOverlay* overlay = GetOverlay();
    if (overlay == nullptr) return;
    Context3D* context = object->context();
    overlay->SetDestination(GetDeviceRect(view));
    overlay->SetSource(context != nullptr ? int32_t(context->GetBackBufferWidth()) : 0,
                       context != nullptr ? int32_t(context->GetBackBufferHeight()) : 0);
    overlay->SetVisible(m_visible);
}

void Stage3DObject::PresentToStage(Context3D* context, bool /*firstClearedPresent*/) {
    Context3DObject* object = m_context;
    if (context == nullptr || (object != nullptr && object->context() != context)) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (object == nullptr) return;
    if (context->GetBackBufferWidth() == 0 || context->GetBackBufferHeight() == 0) return;
    if (context->IsDeviceLost()) {
        DropContext(true);
        return;
    }
    if (!m_visible) return;
    m_hardwareShown = context->PresentToDisplay(PlayerCoreOf(core())->player());
    if (m_hardwareShown) {
        DeleteFallback();
    } else if (Canvas* canvas = EnsureFallbackCanvas(int32_t(context->GetBackBufferWidth()),
                                                     int32_t(context->GetBackBufferHeight()))) {
        context->PresentToBitmap(canvas);
    }
    // The new frame reaches the screen with the next redraw of its area.
    InvalidateLayer();
}

Stage3DObject* StageObject::Stage3DAt(int32_t index) {
    if (index < 0 || index >= Stage3DObject::kLayers) return nullptr;
    while (m_stage3Ds.length() <= static_cast<uint32_t>(index)) {
        ClassClosure* cls = host()->GetPlayerClass(zvmglue::kStage3DClassId);
        if (cls == nullptr) return nullptr;
        Atom argv[1] = {cls->toAtom()};
        Stage3DObject* layer = Stage3DObject::FromObject(static_cast<ZvmObject*>(atomPtr(cls->construct(0, argv))));
        if (layer == nullptr) return nullptr;
        layer->Init(static_cast<int32_t>(m_stage3Ds.length()));
        m_stage3Ds.add(layer);
    }
    return m_stage3Ds.get(static_cast<uint32_t>(index));
}

Stage3DObject* StageObject::ExistingStage3D(int32_t index) const {
    return index >= 0 && static_cast<uint32_t>(index) < m_stage3Ds.length() ? m_stage3Ds.get(uint32_t(index)) : nullptr;
}

void StageObject::ProcessStage3DRequests() {
    View* view = StageView();
    for (uint32_t i = 0; i < m_stage3Ds.length(); ++i)
        if (Stage3DObject* layer = m_stage3Ds.get(i)) layer->ProcessRequest(view);
    // A completion's listener may start another upload (the context stays) or make another context.
    for (uint32_t i = 0; i < m_standaloneContexts.length();) {
        Context3DObject* context = m_standaloneContexts.get(i);
        if (context != nullptr) context->PollPendingUploads();
        if (context == nullptr || !context->HasPendingUploads())
            m_standaloneContexts.removeAt(i);
        else
            ++i;
    }
}

void StageObject::WatchStandaloneContext(Context3DObject* context) {
    if (context != nullptr && m_standaloneContexts.indexOf(context) == UINT32_MAX) m_standaloneContexts.add(context);
}

namespace {

int32_t FallbackLayers(CorePlayer* player, ViewStage3DLayer* out, int32_t max) {
    auto* host = player != nullptr ? dynamic_cast<PlayerZvmCore*>(player->frameHooks) : nullptr;
    StageObject* stage = host != nullptr ? host->GetStage() : nullptr;
    if (stage == nullptr) return 0;
    int32_t count = 0;
    for (int32_t i = 0; i < Stage3DObject::kLayers && count < max; ++i) {
        Stage3DObject* layer = stage->ExistingStage3D(i);
        // A layer the compositor shows is left to its overlay.
        const bool shownByCompositor = layer != nullptr && layer->hardwareShown() && layer->GetOverlay() != nullptr;
        if (layer == nullptr || !layer->visible() || shownByCompositor || layer->fallback() == nullptr ||
            !layer->IsActive())
            continue;
        out[count++] = ViewStage3DLayer{layer->GetDeviceRect(player->GetView()), layer->fallback()};
    }
    return count;
}

void UpdateOverlays(CorePlayer* player) {
    auto* host = player != nullptr ? dynamic_cast<PlayerZvmCore*>(player->frameHooks) : nullptr;
    StageObject* stage = host != nullptr ? host->GetStage() : nullptr;
    if (stage == nullptr) return;
    for (int32_t i = 0; i < Stage3DObject::kLayers; ++i)
        if (Stage3DObject* layer = stage->ExistingStage3D(i)) layer->UpdateOverlay();
}

void LoseContexts(CorePlayer* player, bool askForNew) {
    // A player being torn down disposes its contexts with its script host.
    if (player == nullptr || player->tornDown) return;
    auto* host = dynamic_cast<PlayerZvmCore*>(player->frameHooks);
    StageObject* stage = host != nullptr ? host->GetStage() : nullptr;
    if (stage == nullptr) return;
    for (int32_t i = 0; i < Stage3DObject::kLayers; ++i)
        if (Stage3DObject* layer = stage->ExistingStage3D(i)) layer->LoseDevice(askForNew);
}

}  // namespace

void InstallStage3DHooks() {
    View::s_stage3D.fallbackLayers = &FallbackLayers;
    View::s_stage3D.updateOverlays = &UpdateOverlays;
    View::s_stage3D.loseContexts = &LoseContexts;
}

Stage3DClass::Stage3DClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) { createPrototypeObject(); }
ClassClosure* Stage3DClass::create(VTable* cvtable) { return createNative<Stage3DClass>(cvtable); }
ZvmObject* Stage3DClass::createInstanceProc(ClassClosure* cls) { return newNativeInstance<Stage3DObject>(cls); }

namespace zvmglue {

void Stage3D_requestContext3D(ZvmCore*, ScriptObject* self, String* renderMode, String* profile) {
    reinterpret_cast<Stage3DObject*>(self)->RequestContext3D(renderMode, profile);
}

void Stage3D_requestContext3DMatchingProfiles(ZvmCore*, ScriptObject* self, ScriptObject* profiles) {
    reinterpret_cast<Stage3DObject*>(self)->RequestContext3DMatchingProfiles(profiles);
}

double Stage3D_getX(ZvmCore*, ScriptObject* self) { return reinterpret_cast<Stage3DObject*>(self)->x(); }
double Stage3D_getY(ZvmCore*, ScriptObject* self) { return reinterpret_cast<Stage3DObject*>(self)->y(); }
void Stage3D_setX(ZvmCore*, ScriptObject* self, double value) {
    reinterpret_cast<Stage3DObject*>(self)->SetPosition(false, value);
}
void Stage3D_setY(ZvmCore*, ScriptObject* self, double value) {
    reinterpret_cast<Stage3DObject*>(self)->SetPosition(true, value);
}
bool Stage3D_getVisible(ZvmCore*, ScriptObject* self) { return reinterpret_cast<Stage3DObject*>(self)->visible(); }
void Stage3D_setVisible(ZvmCore*, ScriptObject* self, bool value) {
    reinterpret_cast<Stage3DObject*>(self)->SetVisible(value);
}
ScriptObject* Stage3D_getContext3D(ZvmCore*, ScriptObject* self) {
    return reinterpret_cast<ScriptObject*>(reinterpret_cast<Stage3DObject*>(self)->context());
}

ScriptObject* Stage_stage3DAt(ZvmCore*, ScriptObject* self, int32_t index) {
    return reinterpret_cast<ScriptObject*>(reinterpret_cast<StageObject*>(self)->Stage3DAt(index));
}

}  // namespace zvmglue
