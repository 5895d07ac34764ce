#pragma once
// MediaPlayerView: the sprite that shows an SDK player's video on a StageVideo plane. The SDK
// player gets the view's surface as an external video sink; the surface is counted, so it lives
// as long as the view or any player core that still holds it, whichever goes last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/PresenterLinks.h"
#include "mediasdk/sdk/MediaPlayerView.h"
#include "vm/core/ClassClosure.h"
#include "zvmglue/display/SpriteGlue.h"
#include "zvmglue/medianet/MediaPlayerViewSurface.h"

class KSDKMediaPlayerViewObject final : public SpriteObject {
public:
    KSDKMediaPlayerViewObject(VTable* vtable, ZvmObject* delegate);
    ~KSDKMediaPlayerViewObject() override;

    // The view of a script object of the class, else null.
    static KSDKMediaPlayerViewObject* FromObject(ZvmObject* object);

    void Construct(ZvmObject* stageVideo);
    ZvmObject* stageVideo() const { return m_stageVideo; }
    MediaPlayerViewSurface* surface() const { return m_surface; }
    // What the SDK player is handed: the surface as an external sink, held by the player.
    mediasdk::MediaPlayerView SdkView();
    // Puts the surface's newest picture on the stage video's plane when that plane draws in
    // software (the main thread, once a tick).
    void ShowOnPlane();

private:
#define KSDK_MEDIA_PLAYER_VIEW_FIELDS(F)                                                                               \
    F(zvm::RCMember<ZvmObject>, m_stageVideo)                                                                          \
    F(MediaPlayerViewSurface*, m_surface) F(MediaPlayerViewSurface::Picture*, m_onPlane)
    ZVM_GC_FIELDS(SpriteObject, KSDK_MEDIA_PLAYER_VIEW_FIELDS)
};

// Each tick the core's views put their newest pictures on their planes.
void IdleMediaPlayerViews(ZvmCore* core);

class KSDKMediaPlayerViewClass final : public ClassClosure {
public:
    explicit KSDKMediaPlayerViewClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};
