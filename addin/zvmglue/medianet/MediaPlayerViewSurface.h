#pragma once
// The frame sink behind a media player view: the SDK player gets it as an external video sink
// (a MediaPlayerView's, or an AVStream's on its StageVideo). It is counted, so it lives as long as
// its owner or any player core that still holds it, whichever goes last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "mediasdk/engine/CountedObject.h"
#include "mediasdk/engine/PresenterLinks.h"
#include "mediasdk/sdk/MediaPlayerView.h"

class StageVideoObject;
class ZvmCore;

namespace mediasdk {
class VideoFrameBase;
}

// The frame sink behind a view. The presenter calls it on its own threads; the view reads the
// decoded size on the main thread.
class MediaPlayerViewSurface final : public mediasdk::VideoOutput, public mediasdk::CountedObject {
public:
    // The surface kind a view reports: an external sink the player keeps no renderer for.
    static constexpr int32_t kSurfaceKind = mediasdk::MediaPlayerView::kExternalSinkKind;
    using FrameObserver = std::function<void(const mediasdk::VideoFrameBase& frame, int64_t time)>;
    // Makes the sound output of a view's player (the platform's, on the mixer of the core's
    // player), on the main thread. None installed: the player asks the media engine, which has
    // none to give.
    using AudioOutputMaker = std::unique_ptr<mediasdk::AudioOutput> (*)(ZvmCore* core);
    static void SetAudioOutputMaker(AudioOutputMaker maker);

    MediaPlayerViewSurface() = default;
    int32_t addRef() override;
    int32_t release() override;

    void setPresenter(mediasdk::PresenterOutputControl* control) override;
    mediasdk::MediaDecoder* createDecoder(int32_t) override { return nullptr; }
    void showFrame(mediasdk::VideoFrameBase* frame, void* aux, int64_t time) override;
    void present() override {}
    bool ownsFrames() override { return false; }

    // The display size of the last frame shown (0 before any).
    void VideoSize(int32_t* width, int32_t* height) const;
    int64_t FramesShown() const;
    bool HasPresenter() const;
    // Hears every frame shown, outside the surface's lock, on the presenter's thread.
    void SetFrameObserver(FrameObserver observer);
    // The last picture shown, as whole 4:2:0 planes, for the main thread to put on a plane.
    struct Picture {
        int32_t width = 0;
        int32_t height = 0;
        int32_t colorMatrix = 0;
        bool fullRange = false;
        int64_t number = 0;  // counts the pictures shown; 0: none
        std::vector<uint8_t> y, u, v;
    };
    // The last picture when it is newer than the one numbered `after`: swapped into `out`
    // (whose buffers the surface reuses); false when there is none newer.
    bool TakePictureAfter(int64_t after, Picture* out);
    // The sound output the view hands its player, made for the core's player on first need and
    // kept with the surface.
    mediasdk::AudioOutput* AudioOutput(ZvmCore* core);

private:
    ~MediaPlayerViewSurface() override = default;

    std::atomic<int32_t> m_refs{1};
    mutable std::mutex m_lock;
    mediasdk::PresenterOutputControl* m_presenter = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int64_t m_frames = 0;
    FrameObserver m_observer;
    Picture m_picture;
    std::unique_ptr<mediasdk::AudioOutput> m_audio;
};

// Puts the surface's newest picture (newer than onPlane's) on the plane when it draws in
// software; onPlane keeps the picture shown.
void ShowSurfaceOnPlane(StageVideoObject* plane, MediaPlayerViewSurface* surface,
                        MediaPlayerViewSurface::Picture* onPlane);
