// MediaPlayerView's native half: the view over the counted surface the SDK player draws into,
// and the natives the script half places the stage video with.
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"

#include <algorithm>

#include "vm/core/Traits.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/StageVideoGlue.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglueNatives.h"

namespace {

// The views with a stage video (of every core: each core's thread services its own).
std::mutex g_viewsLock;
std::vector<KSDKMediaPlayerViewObject*>& ViewsWithPlanes() {
    static std::vector<KSDKMediaPlayerViewObject*> value;
    return value;
}

bool IsViewWithPlane(KSDKMediaPlayerViewObject* view) {
    std::lock_guard<std::mutex> hold(g_viewsLock);
    return std::find(ViewsWithPlanes().begin(), ViewsWithPlanes().end(), view) != ViewsWithPlanes().end();
}
}  // namespace

KSDKMediaPlayerViewObject::KSDKMediaPlayerViewObject(VTable* vtable, ZvmObject* delegate)
    : SpriteObject(vtable, delegate) {
    m_surface = new MediaPlayerViewSurface();
}

KSDKMediaPlayerViewObject::~KSDKMediaPlayerViewObject() {
    {
        std::lock_guard<std::mutex> hold(g_viewsLock);
        ViewsWithPlanes().erase(std::remove(ViewsWithPlanes().begin(), ViewsWithPlanes().end(), this),
                                ViewsWithPlanes().end());
    }
    delete m_onPlane;
    m_onPlane = nullptr;
    m_stageVideo = nullptr;
    // A player core that still shows the video keeps the surface until it lets the view go.
    m_surface->release();
    m_surface = nullptr;
}

KSDKMediaPlayerViewObject* KSDKMediaPlayerViewObject::FromObject(ZvmObject* object) {
    if (object == nullptr) return nullptr;
    Traits* traits = PlayerCoreOf(object->core())->GetClassTraits(zvmglue::kMediaPlayerViewClassId);
    if (traits == nullptr || object->traits() == nullptr || !object->traits()->subtypeof(traits)) return nullptr;
    return static_cast<KSDKMediaPlayerViewObject*>(object);
}

void KSDKMediaPlayerViewObject::Construct(ZvmObject* stageVideo) {
    m_stageVideo = stageVideo;
    if (stageVideo == nullptr || m_onPlane != nullptr) return;
    m_onPlane = new MediaPlayerViewSurface::Picture();
    std::lock_guard<std::mutex> hold(g_viewsLock);
    ViewsWithPlanes().push_back(this);
}

void KSDKMediaPlayerViewObject::ShowOnPlane() {
    if (m_onPlane != nullptr) ShowSurfaceOnPlane(StageVideoObject::FromObject(m_stageVideo), m_surface, m_onPlane);
}

void IdleMediaPlayerViews(ZvmCore* core) {
    // A view may go while another's plane tells script of its state: each is looked up again.
    std::vector<KSDKMediaPlayerViewObject*> views;
    {
        std::lock_guard<std::mutex> hold(g_viewsLock);
        views = ViewsWithPlanes();
    }
    for (KSDKMediaPlayerViewObject* view : views)
        if (IsViewWithPlane(view) && view->core() == core) view->ShowOnPlane();
}

mediasdk::MediaPlayerView KSDKMediaPlayerViewObject::SdkView() {
    mediasdk::MediaPlayerView view;
    view.kind = MediaPlayerViewSurface::kSurfaceKind;
    view.object = m_surface;
    view.audio = m_surface->AudioOutput(core());
    view.holder = m_surface;
    return view;
}

KSDKMediaPlayerViewClass::KSDKMediaPlayerViewClass(VTable* cvtable) : ClassClosure(cvtable, &createInstanceProc) {
    createPrototypeObject();
}

ClassClosure* KSDKMediaPlayerViewClass::create(VTable* cvtable) {
    return createNative<KSDKMediaPlayerViewClass>(cvtable);
}

ZvmObject* KSDKMediaPlayerViewClass::createInstanceProc(ClassClosure* cls) {
    return newNativeInstance<KSDKMediaPlayerViewObject>(cls);
}

namespace {

KSDKMediaPlayerViewObject* ViewOf(ScriptObject* self) {
    return static_cast<KSDKMediaPlayerViewObject*>(reinterpret_cast<ZvmObject*>(self));
}

}  // namespace

namespace zvmglue {

void MediaPlayerView_viewCtor(ZvmCore*, ScriptObject* self, ScriptObject* stageVideo) {
    ViewOf(self)->Construct(reinterpret_cast<ZvmObject*>(stageVideo));
}

// The decoded size of what the player shows; 0 without a stage video.
int32_t MediaPlayerView_videoWidth(ZvmCore*, ScriptObject* self) {
    KSDKMediaPlayerViewObject* view = ViewOf(self);
    if (view->stageVideo() == nullptr) return 0;
    int32_t width = 0;
    int32_t height = 0;
    view->surface()->VideoSize(&width, &height);
    return width;
}

int32_t MediaPlayerView_videoHeight(ZvmCore*, ScriptObject* self) {
    KSDKMediaPlayerViewObject* view = ViewOf(self);
    if (view->stageVideo() == nullptr) return 0;
    int32_t width = 0;
    int32_t height = 0;
    view->surface()->VideoSize(&width, &height);
    return height;
}

int32_t MediaPlayerView_getNativeSurfaceType(ZvmCore*, ScriptObject*) { return MediaPlayerViewSurface::kSurfaceKind; }

}  // namespace zvmglue
