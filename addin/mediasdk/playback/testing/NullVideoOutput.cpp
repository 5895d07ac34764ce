#include "mediasdk/playback/testing/NullVideoOutput.h"

#include <openssl/evp.h>

#include <cstdio>

#include "mediasdk/engine/video/VideoFrameBase.h"

namespace mediasdk {

namespace {

bool addPlane(EVP_MD_CTX* context, const uint8_t* plane, int32_t stride, int32_t width, int32_t rows) {
    if (plane == nullptr || width <= 0 || rows <= 0 || stride < width) return false;
    for (int32_t r = 0; r < rows; ++r)
        if (EVP_DigestUpdate(context, plane + size_t(r) * size_t(stride), size_t(width)) != 1) return false;
    return true;
}

}  // namespace

std::string NullVideoOutput::planeDigest(const VideoFrameBase& frame) {
    const FramePlanes* p = frame.planes();
    const int32_t width = frame.getWidth();
    const int32_t height = frame.getHeight();
    if (p == nullptr || p->y == nullptr || width <= 0 || height <= 0) return std::string();
    const int32_t chromaWidth = (width + 1) / 2;
    const int32_t chromaRows = (height + 1) / 2;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context == nullptr) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1 &&
                    addPlane(context, p->y, p->yStride, width, height) &&
                    addPlane(context, p->u, p->uStride, chromaWidth, chromaRows) &&
                    addPlane(context, p->v, p->vStride, chromaWidth, chromaRows) &&
                    EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) return std::string();
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

void NullVideoOutput::setPresenter(PresenterOutputControl* presenter) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_presenter = presenter;
}

void NullVideoOutput::showFrame(VideoFrameBase* frame, void*, int64_t time) {
    if (frame == nullptr || time == -1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_blanks;
        m_changed.notify_all();
        return;
    }
    // Digest and played time are taken before the lock: the source is another component.
    ShownFrame shown;
    shown.time = time;
    if (m_digestsPictures) shown.digest = planeDigest(*frame);
    shown.width = frame->getWidth();
    shown.height = frame->getHeight();
    if (m_playedTime) shown.audioPlayedTime = m_playedTime();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back(std::move(shown));
    m_changed.notify_all();
}

void NullVideoOutput::present() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_presents;
}

std::vector<NullVideoOutput::ShownFrame> NullVideoOutput::frames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

int32_t NullVideoOutput::blanks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blanks;
}

int32_t NullVideoOutput::presents() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_presents;
}

PresenterOutputControl* NullVideoOutput::presenter() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_presenter;
}

bool NullVideoOutput::waitForFrames(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_frames.size() >= count; });
}

}  // namespace mediasdk
