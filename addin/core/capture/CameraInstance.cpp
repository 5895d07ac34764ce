#include "core/capture/CameraInstance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"

namespace {

constexpr int32_t kVideoChannel = 1;
constexpr int32_t kMaxKeyFrameInterval = 48;
constexpr int32_t kMaxQuality = 100;
constexpr int32_t kPixelBytes = 4;
// The encoder's message begins with the 11-byte stream message header.
constexpr size_t kMessageHeaderBytes = 11;
constexpr int32_t kSquareSide = 24;
constexpr int32_t kSquareStep = 4;

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::mutex& CameraInstance::KitHost::KitMutex() {
    // The kit's process-wide state is shared by every camera of every player.
    static std::mutex kitMutex;
    return kitMutex;
}

CameraInstance::CameraInstance(std::string name, int32_t index) : m_name(std::move(name)), m_index(index) {
    m_settings.keyFrameInterval = kDefaultKeyFrameInterval;
    m_settings.bandwidth = kDefaultBandwidth;
    m_settings.quality = 0;
}

CameraFrameInfo SorensonFrame(const VideoFrameInfo& info) {
    CameraFrameInfo out;
    CameraSettings defaults;
    defaults.keyFrameInterval = CameraInstance::kDefaultKeyFrameInterval;
    defaults.quality = 0;
    const CameraSettings& s = info.settings != nullptr ? *info.settings : defaults;
    out.keyFrameInterval = s.keyFrameInterval;
    out.bandwidth = s.bandwidth;
    out.quality = s.quality;
    out.frameRate = info.fps;
    out.width = info.width;
    out.height = info.height;
    out.pixelFormat = info.pixelFormat;
    out.pixels = info.frameBuffer != nullptr ? info.frameBuffer->data.get() : nullptr;
    return out;
}

CameraInstance::~CameraInstance() {
    // Streams still linked forget the device before it goes.
    for (auto& link : m_links) {
        if (link->stream != nullptr && link->stream->cameraLink == this) link->stream->cameraLink = nullptr;
    }
    for (CameraPreview* preview : std::exchange(m_previews, {})) preview->CameraGone();
}

void CameraInstance::SetMode(int32_t width, int32_t height, double fps) {
    m_width = std::clamp(width, 1, kMaxSide);
    m_height = std::clamp(height, 1, kMaxSide);
    m_fps = std::isfinite(fps) ? std::clamp(fps, 1.0, kMaxFps) : kDefaultFps;
    if (!m_links.empty()) StartCapture();
    for (auto& link : m_links) Restart(*link);
}

void CameraInstance::SetQuality(int32_t bandwidth, int32_t quality) {
    m_settings.bandwidth = std::max(bandwidth, 0);
    m_settings.quality = std::clamp(quality, 0, kMaxQuality);
}

void CameraInstance::SetKeyFrameInterval(int32_t frames) {
    m_settings.keyFrameInterval = std::clamp(frames, 1, kMaxKeyFrameInterval);
}

CameraInstance::StreamLink* CameraInstance::Find(const NetStream* stream) {
    for (auto& link : m_links) {
        if (link->stream == stream) return link.get();
    }
    return nullptr;
}

bool CameraInstance::IsLinkedTo(const NetStream* stream) const {
    return std::any_of(m_links.begin(), m_links.end(), [&](const auto& link) { return link->stream == stream; });
}

void CameraInstance::Restart(StreamLink& link) {
    link.compressor.reset();
    link.window = std::make_unique<BandwidthWindow>(&SteadyMilliseconds);
    link.compressor.reset(new SorensonCompressor(&m_kitHost, link.window.get()));
    link.nextDueMs = -1;
}

void CameraInstance::StartCapture() { m_frameInfo.Init(m_width, m_height, &m_settings, float(m_fps)); }

void CameraInstance::Link(NetStream* stream) {
    if (stream == nullptr || Find(stream) != nullptr) return;
    if (m_links.empty()) StartCapture();
    auto link = std::make_unique<StreamLink>();
    link->stream = stream;
    Restart(*link);
    m_links.push_back(std::move(link));
}

void CameraInstance::Unlink(NetStream* stream) {
    m_links.erase(
        std::remove_if(m_links.begin(), m_links.end(), [&](const auto& link) { return link->stream == stream; }),
        m_links.end());
}

void CameraInstance::AttachPreview(CameraPreview* preview) {
    if (preview == nullptr || HasPreview(preview)) return;
    m_previews.push_back(preview);
}

void CameraInstance::DetachPreview(CameraPreview* preview) {
    m_previews.erase(std::remove(m_previews.begin(), m_previews.end(), preview), m_previews.end());
    if (m_previews.empty()) m_previewDueMs = -1;
}

bool CameraInstance::HasPreview(const CameraPreview* preview) const {
    return std::find(m_previews.begin(), m_previews.end(), preview) != m_previews.end();
}

void CameraInstance::Tick(int64_t nowMs) {
    if (m_previews.empty()) return;
    if (m_previewDueMs < 0) m_previewDueMs = nowMs;
    if (nowMs < m_previewDueMs) return;
    const int64_t period = std::lround(1000.0 / m_fps);
    m_previewDueMs += period;
    if (m_previewDueMs <= nowMs) m_previewDueMs = nowMs + period;
    m_previewPixels.resize(size_t(m_width) * size_t(m_height));
    DrawFrame(m_width, m_height, m_previewFrame++, reinterpret_cast<uint8_t*>(m_previewPixels.data()));
    // A preview may detach itself (or another) while it is shown the picture.
    const std::vector<CameraPreview*> previews = m_previews;
    for (CameraPreview* preview : previews) {
        if (HasPreview(preview)) preview->ShowCameraPicture(m_width, m_height, m_previewPixels);
    }
}

void CameraInstance::CaptureDue(NetStream* stream) {
    StreamLink* link = Find(stream);
    if (link == nullptr) return;
    const int64_t now = stream->Now();
    const double period = 1000.0 / m_fps;
    if (link->nextDueMs < 0) link->nextDueMs = now;
    if (now < link->nextDueMs) return;
    // One frame a step: a late step does not send a burst of the frames it missed.
    SendFrame(*link, now);
    link->nextDueMs += int64_t(std::lround(period));
    if (link->nextDueMs <= now) link->nextDueMs = now + int64_t(std::lround(period));
}

bool CameraInstance::SendFrame(StreamLink& link, int64_t now) {
    const size_t bytes = size_t(m_width) * size_t(m_height) * kPixelBytes;
    if (m_frameBuffer.size != bytes) {
        m_frameBuffer.data = std::make_unique<uint8_t[]>(bytes);
        m_frameBuffer.size = bytes;
    }
    DrawFrame(m_width, m_height, link.frameNumber++, m_frameBuffer.data.get());
    m_frameInfo.SetPixels(&m_frameBuffer, VideoFrameInfo::kPixelFormat32, m_width, m_height);
    int32_t quality = 0;
    std::unique_ptr<EncodedVideoMessage> encoded(link.compressor->CompressFrame(SorensonFrame(m_frameInfo), &quality));
    if (encoded == nullptr || encoded->bytes.size() <= kMessageHeaderBytes) return false;
    NetStream* stream = link.stream;
    const uint32_t stamp = uint32_t(stream->publishClock.Now(int32_t(now)));
    TCMessage* message =
        TCMessage::Create(TCMessage::kTypeVideo, stamp, stream->streamId, encoded->bytes.data() + kMessageHeaderBytes,
                          uint32_t(encoded->bytes.size() - kMessageHeaderBytes));
    if (message == nullptr) return false;
    stream->Distribute(message, kVideoChannel, true);
    stream->UpdatePublishTime(true);
    return true;
}

void CameraInstance::DrawFrame(int32_t width, int32_t height, uint32_t number, uint8_t* bgra) {
    const int32_t travel = std::max(width - kSquareSide, 1);
    const int32_t left = int32_t((int64_t(number) * kSquareStep) % travel);
    const int32_t top = std::max(height / 2 - kSquareSide / 2, 0);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bgra + size_t(y) * size_t(width) * kPixelBytes;
        for (int32_t x = 0; x < width; ++x) {
            const bool square = x >= left && x < left + kSquareSide && y >= top && y < top + kSquareSide;
            uint8_t* p = row + size_t(x) * kPixelBytes;
            p[0] = square ? 230 : uint8_t(40 + (160 * x) / width);
            p[1] = square ? 230 : uint8_t(60 + (140 * y) / height);
            p[2] = square ? 230 : uint8_t(30 + (180 * (x + y)) / (width + height));
            p[3] = 255;
        }
    }
}

CameraInstanceManager::CameraInstanceManager() {
    m_cameras.push_back(std::make_unique<CameraInstance>(kSyntheticName, 0));
}

void CameraInstanceManager::Tick(int64_t nowMs) {
    for (auto& camera : m_cameras) camera->Tick(nowMs);
}

std::vector<std::string> CameraInstanceManager::Names() const {
    std::vector<std::string> names;
    for (const auto& camera : m_cameras) names.push_back(camera->name());
    return names;
}

CameraInstance* CameraInstanceManager::GetInstance(int32_t index) {
    if (index < 0 || size_t(index) >= m_cameras.size()) return nullptr;
    return m_cameras[size_t(index)].get();
}
