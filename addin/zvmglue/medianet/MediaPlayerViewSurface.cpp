#include "zvmglue/medianet/MediaPlayerViewSurface.h"

#include <cstring>
#include <utility>

#include "core/PlayerHost/View.h"
#include "core/video/YuvImage.h"
#include "core/video/stagevideo/SoftwareFlipChain.h"
#include "mediasdk/engine/video/VideoFrameBase.h"
#include "zvmglue/medianet/StageVideoGlue.h"

namespace {

std::atomic<MediaPlayerViewSurface::AudioOutputMaker> g_audioOutputMaker{nullptr};

bool Planar420(int32_t format) {
    return format == mediasdk::kFramePlanar420 || format == mediasdk::kFramePlanar420Alpha ||
           format == mediasdk::kFramePlanar420Decoder || format == mediasdk::kFramePlanar420AlphaAlt;
}

void CopyPlane(std::vector<uint8_t>* to, const uint8_t* from, int32_t stride, int32_t width, int32_t rows) {
    to->resize(size_t(width) * size_t(rows));
    for (int32_t row = 0; row < rows; ++row)
        std::memcpy(to->data() + size_t(row) * size_t(width), from + size_t(row) * size_t(stride), size_t(width));
}

}  // namespace

void MediaPlayerViewSurface::SetAudioOutputMaker(AudioOutputMaker maker) { g_audioOutputMaker.store(maker); }

mediasdk::AudioOutput* MediaPlayerViewSurface::AudioOutput(ZvmCore* core) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_audio == nullptr)
        if (AudioOutputMaker maker = g_audioOutputMaker.load()) m_audio = maker(core);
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
        // Pictures of whole 4:2:0 planes are kept for the plane (the decoder's frames say they
        // are its own, yet their planes are readable); a stride shorter than a row is no picture.
        const mediasdk::FramePlanes* planes = frame->planes();
        const int32_t width = frame->getWidth();
        const int32_t height = frame->getHeight();
        const int32_t chromaWidth = (width + 1) / 2;
        if (Planar420(frame->getFormat()) && planes != nullptr && width > 0 && height > 0 && planes->y != nullptr &&
            planes->u != nullptr && planes->v != nullptr && planes->yStride >= width &&
            planes->uStride >= chromaWidth && planes->vStride >= chromaWidth) {
            const int32_t chromaRows = (height + 1) / 2;
            CopyPlane(&m_picture.y, planes->y, planes->yStride, width, height);
            CopyPlane(&m_picture.u, planes->u, planes->uStride, chromaWidth, chromaRows);
            CopyPlane(&m_picture.v, planes->v, planes->vStride, chromaWidth, chromaRows);
            m_picture.width = width;
            m_picture.height = height;
            m_picture.colorMatrix = planes->colorMatrix;
            m_picture.fullRange = planes->fullRange != 0;
            m_picture.number = m_frames;
        }
    }
    if (observer) observer(*frame, time);
}

bool MediaPlayerViewSurface::TakePictureAfter(int64_t after, Picture* out) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_picture.number <= after) return false;
    std::swap(m_picture, *out);
    // The buffers handed back are reused; their picture is not the newest.
    m_picture.number = out->number;
    return true;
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

void ShowSurfaceOnPlane(StageVideoObject* plane, MediaPlayerViewSurface* surface,
                        MediaPlayerViewSurface::Picture* onPlane) {
    View* view = plane != nullptr ? plane->PlaneView() : nullptr;
    StageVideoSurface* planeSurface = view != nullptr ? view->StageVideoPlaneSurface(plane->plane()) : nullptr;
    auto* chain = dynamic_cast<SoftwareFlipChain*>(planeSurface);
    // A compositor's plane (GL) takes the picture's planes as they are and converts them itself.
    auto* gpuChain = chain == nullptr ? dynamic_cast<BaseFlipChain*>(planeSurface) : nullptr;
    // A surface the player no longer shows on leaves the plane to its new source.
    if ((chain == nullptr && gpuChain == nullptr) || !surface->HasPresenter()) return;
    if (!surface->TakePictureAfter(onPlane->number, onPlane)) return;
    const MediaPlayerViewSurface::Picture& picture = *onPlane;
    // The plane's colour spaces: 0 BT.601, 1 BT.709; the others convert as BT.601.
    const int32_t colorSpace = picture.colorMatrix == 1 ? 1 : 0;
    if (gpuChain != nullptr) {
        const uint8_t* planes[3] = {picture.y.data(), picture.u.data(), picture.v.data()};
        const int32_t chromaWidth = (picture.width + 1) / 2;
        const int32_t strides[3] = {picture.width, chromaWidth, chromaWidth};
        if (!gpuChain->ShowPlanarPicture(planes, strides, picture.width, picture.height, colorSpace, picture.fullRange))
            return;
        plane->SetSurface(gpuChain);
        plane->SetShown(true);
        plane->MarkLayoutDirty();
        return;
    }
    // Two frames: the one shown and the one written next.
    const int32_t slot = chain->current == 0 ? 1 : 0;
    SoftwareVideoFrame* written = chain->FrameForSlot(slot, picture.width, picture.height);
    if (written == nullptr) return;
    YuvPlaneSet planes;
    planes.width = picture.width;
    planes.height = picture.height;
    planes.y = const_cast<uint8_t*>(picture.y.data());
    planes.u = const_cast<uint8_t*>(picture.u.data());
    planes.v = const_cast<uint8_t*>(picture.v.data());
    planes.strideY = picture.width;
    planes.strideUV = (picture.width + 1) / 2;
    if (!written->ConvertPicture(planes, colorSpace, picture.fullRange)) return;
    chain->Present(written);
    plane->SetSurface(chain);
    plane->SetShown(true);
    // The plane's pixels changed: the stage over them is drawn again.
    plane->MarkLayoutDirty();
}
