#pragma once
// Stage3D: one of the stage's four layers behind the display list. Script asks for a context
// (requestContext3D); the player's idle step carries the request out through the installed
// context factory and answers "context3DCreate" (or an "error" event 3702). The layer places
// its context's back buffer on the stage and shows each present through the window back-end's
// Stage3D plane of its index. Script thread only.

#include <cstdint>

#include "core/SRECT.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/display3D/Context3DGlue.h"
#include "zvmglue/events/EventDispatcherGlue.h"

class Context3D;
class Canvas;
class Stage3DOverlay;
class View;
class ScriptObject;

class Stage3DObject final : public EventDispatcherObject {
public:
    static constexpr int32_t kLayers = 4;
    // Render-mode and profile codes.
    static constexpr int32_t kModeAuto = 0;
    static constexpr int32_t kModeSoftware = 1;
    static constexpr int32_t kProfileBaselineConstrained = 0;
    static constexpr int32_t kProfileBaseline = 1;
    static constexpr int32_t kNoProfile = -1;
    // The display list's empty value of a layer edge.
    static constexpr double kEmptyEdge = 134217727;

    Stage3DObject(VTable* vtable, ZvmObject* delegate);
    ~Stage3DObject() override;

    static Stage3DObject* FromObject(ZvmObject* object);

    // Once, by the stage: the layer's index 0-3.
    void Init(int32_t index);
    int32_t index() const { return m_index; }
    Context3DObject* context() const { return m_context; }
    bool requestPending() const { return m_requestPending; }
    bool hardwareShown() const { return m_hardwareShown; }
    // The compositor's overlay of this layer's index, when a context exists and the View's screen
    // surface gives one.
    Stage3DOverlay* GetOverlay() const;
    // The overlay placed at the layer's device rectangle with the back buffer's size (nothing
    // without one).
    void UpdateOverlay();
    double x() const { return m_x; }
    double y() const { return m_y; }
    bool visible() const { return m_visible; }

    void RequestContext3D(String* renderMode, String* profile);
    void RequestContext3DMatchingProfiles(ScriptObject* profiles);
    // The idle step: a pending request carried out on the view.
    void ProcessRequest(View* view);
    // The View's surface or the View went: a context there is disposed; with askForNew a new one
    // is asked for when script listens for it.
    void LoseDevice(bool askForNew);
    // The script context's dispose, configureBackBuffer and present.
    void OnContextDisposed(bool askForNewContext);
    void OnBackBufferChanged();
    void PresentToStage(Context3D* core, bool firstClearedPresent);

    // ArgumentError 2006 outside -8192..8191 (or NaN).
    void SetPosition(bool vertical, double value);
    void SetVisible(bool visible);

    // A configured, live context whose last present followed a clear.
    bool IsActive() const;
    bool IsActiveConstrained() const;
    // The layer in window pixels.
    SRECT GetDeviceRect(View* view) const;
    // The canvas the layer is shown from while no compositor plane shows it, or none.
    Canvas* fallback() const { return m_fallback; }
    // The View's render mode (auto without a view).
    int32_t GetViewRenderMode() const;
    // The layer in stage coordinates: left, top, right, bottom.
    void GetLayerRect(double out[4]) const { out[0] = m_left, out[1] = m_top, out[2] = m_right, out[3] = m_bottom; }
    // The player compatibility word of the content that made the last request.
    uint64_t requestCompatWord() const { return m_compatWord; }

private:
    View* PlayerView() const;
    Stage3DObject* Sibling(int32_t index) const;
    bool OtherActive(bool constrained) const;
    bool HasCreateListener();
    // Disposes the context (askForNewContext) and forgets it.
    void DropContext(bool askForNewContext);
    void UpdateLayerRect();
    // The rounded layer cut to the View's client area when it leaves it; the empty value when
    // nothing is left.
    void ClipToClient(double& left, double& top, double& right, double& bottom) const;
    void CheckConstrainedBounds();
    void InvalidateLayer();
    // "error" 3702, the request given up.
    void FailRequest();
    // The pending request, when there is one: a context made or the "error" event.
    void CarryOutRequest(View* view);
    // The software fallback's context, initialised, or null when it is barred, refused or fails.
    Context3D* MakeSoftwareContext(bool barred, int32_t reason) const;
    // A fallback canvas of the size (the old one goes when the size changed); none without one.
    Canvas* EnsureFallbackCanvas(int32_t width, int32_t height);
    void DeleteFallback();

// clang-format off
#define STAGE3D_OBJECT_FIELDS(F) \
    F(zvm::RCMember<Context3DObject>, m_context) \
    F(int32_t, m_index) \
    F(bool, m_initialized) \
    F(double, m_x) \
    F(double, m_y) \
    F(bool, m_visible) \
    F(bool, m_requestPending) \
    F(int32_t, m_renderMode) \
    F(int32_t, m_profile) \
    F(int32_t, m_profileMask) \
    F(uint64_t, m_compatWord) \
    F(bool, m_hardwareShown) \
    F(double, m_left) \
    F(double, m_top) \
    F(double, m_right) \
    F(double, m_bottom) \
    F(Canvas*, m_fallback)
    // clang-format on
    ZVM_GC_FIELDS(EventDispatcherObject, STAGE3D_OBJECT_FIELDS)
};

class Stage3DClass final : public ClassClosure {
public:
    explicit Stage3DClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
