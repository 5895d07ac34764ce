// MediaPlayerView's native half: the counted surface the SDK player draws into and the natives
// the script half places the stage video with.
#include "zvmglue/mediasdk/MediaPlayerViewGlue.h"

#include <atomic>
#include <utility>

#include "mediasdk/engine/video/VideoFrameBase.h"
#include "vm/core/Traits.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/mediasdk/KSDKGlueObject.h"
#include "zvmglueNatives.h"

namespace {
std::atomic<MediaPlayerViewSurface::AudioOutputMaker> g_audioOutputMaker{nullptr};
}  // namespace

void MediaPlayerViewSurface::SetAudioOutputMaker(AudioOutputMaker maker) { g_audioOutputMaker.store(maker); }

mediasdk::AudioOutput* MediaPlayerViewSurface::AudioOutput() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_audio == nullptr)
        if (AudioOutputMaker maker = g_audioOutputMaker.load()) m_audio = maker();
    return m_audio.get();
}

int32_t MediaPlayerViewSurface::addRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t MediaPlayerViewSurface::release() {
    const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

void MediaPlayerViewSurface::setPresenter(mediasdk::PresenterOutputControl* control) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_presenter = control;
}

void MediaPlayerViewSurface::showFrame(mediasdk::VideoFrameBase* frame, void*, int64_t time) {
    // A null frame blanks the picture; the size stays what the video last had.
    if (frame == nullptr) return;
    FrameObserver observer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_width = frame->getDisplayWidth();
        m_height = frame->getDisplayHeight();
        ++m_frames;
        observer = m_observer;
    }
    if (observer) observer(*frame, time);
}

void MediaPlayerViewSurface::VideoSize(int32_t* width, int32_t* height) const {
    std::lock_guard<std::mutex> hold(m_lock);
    *width = m_width;
    *height = m_height;
}

int64_t MediaPlayerViewSurface::FramesShown() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_frames;
}

bool MediaPlayerViewSurface::HasPresenter() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_presenter != nullptr;
}

void MediaPlayerViewSurface::SetFrameObserver(FrameObserver observer) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_observer = std::move(observer);
}

KSDKMediaPlayerViewObject::KSDKMediaPlayerViewObject(VTable* vtable, ZvmObject* delegate)
    : SpriteObject(vtable, delegate) {
    m_surface = new MediaPlayerViewSurface();
}

KSDKMediaPlayerViewObject::~KSDKMediaPlayerViewObject() {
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

void KSDKMediaPlayerViewObject::Construct(ZvmObject* stageVideo) { m_stageVideo = stageVideo; }

mediasdk::MediaPlayerView KSDKMediaPlayerViewObject::SdkView() {
    mediasdk::MediaPlayerView view;
    view.kind = MediaPlayerViewSurface::kSurfaceKind;
    view.object = m_surface;
    view.audio = m_surface->AudioOutput();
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
