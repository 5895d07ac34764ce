#include "core/vp6compressor/TVp6Compressor.h"

#include <algorithm>
#include <cstring>

#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kStopKicks = 100;
constexpr int32_t kStopKickMs = 20;
constexpr int32_t kStopTimeoutMs = 2000;
constexpr int64_t kStatWindowMs = 2000;
constexpr int32_t kDefaultBitRate = 307200;
constexpr int32_t kAlignment = 16;
constexpr int32_t kClearedPixels = 3;
constexpr int32_t kClearedRows = 2;
constexpr uint8_t kKeyFrameByte = 0x10;
constexpr uint8_t kInterFrameByte = 0x20;
constexpr uint32_t kHeaderBytes = 2;

// The previous hand-off of every VP6 compressor of the process.
std::atomic<int64_t> g_lastHandOff{0};

int64_t NowMs() { return GetTickMillis(); }

}  // namespace

TVp6Compressor::TVp6Compressor(int32_t width, int32_t height, uint8_t codecId, CoreCamera* camera)
    : VideoCompressor(1), m_codecId(codecId), m_camera(camera) {
    if (camera != nullptr) camera->AddHolder();
    m_requested.targetBitRate = m_requested.maxBitRate = kDefaultBitRate;
    if (camera != nullptr) {
        const CameraSettings& s = camera->settings();
        m_requested.keyFrameInterval = s.keyFrameInterval;
        m_requested.quality = s.quality;
        m_requested.performance = s.performance;
        m_displayTimes = camera->adminSettings()->ssDisplayTimes;
    }
    m_params = m_requested;
    MakeEncoder(width, height);
    m_kick.Init(this);
}

TVp6Compressor::~TVp6Compressor() {
    m_thread.RequestStop();
    int32_t kicks = 0;
    while (m_thread.IsRunning() && kicks < kStopKicks) {
        m_kick.Signal();
        SleepMilliseconds(kStopKickMs);
        ++kicks;
    }
    PlayerTrace("TVp6Compressor destructor took %d kick() calls to end the compressor thread\n", kicks);
    m_thread.Stop(kStopTimeoutMs);
    m_kick.Destroy();
    if (m_pending != nullptr) m_pending->Delete();
    if (CoreCamera* camera = m_camera.load(); camera != nullptr) camera->RemoveHolder();
}

void TVp6Compressor::MakeEncoder(int32_t width, int32_t height) {
    m_encoder = std::make_unique<VP6VideoCompressor>();
    m_sizeRecord = VideoSizeRecord{};
    m_sizeRecord.width = m_sizeRecord.outputWidth = width;
    m_sizeRecord.height = m_sizeRecord.outputHeight = height;
    m_encoder->InitVideoCompressor(m_sizeRecord);
}

int32_t TVp6Compressor::state() const {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_state;
}

TVideoState TVp6Compressor::requested() const {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_requested;
}

bool TVp6Compressor::HasPendingOutput() {
    std::lock_guard<std::mutex> hold(m_stateLock);
    return m_pending != nullptr && m_state == kCompressing;
}

bool TVp6Compressor::CanSendNextMessage() { return m_nextSendTime != 0 && NowMs() >= m_nextSendTime; }

void TVp6Compressor::SetCamera(CoreCamera* camera) {
    if (camera != nullptr) camera->AddHolder();
    if (CoreCamera* old = m_camera.exchange(camera); old != nullptr) old->RemoveHolder();
}

int64_t TVp6Compressor::NextSendTime(int64_t now, int64_t previous, uint32_t payloadBytes, int32_t bandwidth) {
    if (bandwidth <= 0) return 0;
    const int64_t wait =
        static_cast<int64_t>((uint64_t{payloadBytes & 0xFFFFFFu} * 1000) / static_cast<uint32_t>(bandwidth));
    const int64_t next = now + std::max<int64_t>(previous - now, 0) + wait;
    return next < now ? wait : next;
}

TCMessage* TVp6Compressor::CreateVideoMessage(VideoFrameInfo* frame, int32_t* similarity, bool isScreen) {
    CoreCamera* camera = m_camera.load();
    TCMessage* taken = nullptr;
    bool kick = false;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        if (m_pending != nullptr) {
            taken = m_pending;
            m_pending = nullptr;
            *similarity = m_pendingSimilarity;
        }
        if (m_state == kMessageReady) m_state = kIdle;
        const uint32_t counter = camera != nullptr ? camera->framesCopied() : 0;
        if (m_state == kIdle && frame != nullptr && frame->settings != nullptr && camera != nullptr &&
            counter != m_lastFrameCounter) {
            CameraSettings& s = *frame->settings;
            const EncoderSettings& admin = *camera->adminSettings();
            const int64_t now = NowMs();
            int64_t previous = g_lastHandOff.exchange(now);
            if (previous == 0) previous = now;
            TVideoState& r = m_requested;
            r.width = frame->width;
            r.height = frame->height;
            r.frameInterval = static_cast<int32_t>(now - previous);
            r.inputType = frame->pixelFormat == VideoFrameInfo::kPixelFormat24 ? TVideoState::kInputRgb24
                                                                               : TVideoState::kInputBgra32;
            r.input = frame->frameBuffer != nullptr ? frame->frameBuffer->data.get() : nullptr;
            r.inputLength = frame->frameBuffer != nullptr ? static_cast<int64_t>(frame->frameBuffer->size) : 0;
            // A quality set by the legacy object asks for a key frame; so does RequestKeyframe.
            m_keyRequest = m_keyFrameRequested || s.qualityExplicit;
            m_keyFrameRequested = false;
            s.qualityExplicit = false;
            const int32_t performance = isScreen ? admin.ssPerformance : admin.cameraPerformance;
            r.performance = performance > 0 ? performance : s.performance;
            const int32_t quality = isScreen ? admin.ssQuality : admin.cameraQuality;
            r.quality = quality > 0 ? quality : s.quality;
            const int32_t keyFrames = isScreen ? admin.ssKeyFrameFrequency : admin.cameraKeyFrameFrequency;
            r.keyFrameInterval = std::max(keyFrames > 0 ? keyFrames : s.keyFrameInterval, kMinKeyFrameInterval);
            r.autoKeyframeThreshold = s.autoKeyframeThreshold;
            r.noiseSensitivity = s.noiseSensitivity;
            r.sharpness = s.sharpness;
            r.bestQuality = s.bestQuality;
            r.worstQuality = s.worstQuality;
            r.spatialResampling = s.spatialResampling ? 1 : 0;
            r.targetBitRate = r.maxBitRate =
                static_cast<int32_t>(std::min<int64_t>(int64_t{std::max(s.bandwidth, 0)} * 8, kMaxBitRate));
            if (!m_thread.IsRunning()) m_thread.Start(&WorkerEntry, this, 0, "TVp6Compressor");
            if (m_thread.IsRunning()) {
                m_lastFrameCounter = counter;
                m_state = kCompressing;
                kick = true;
            }
        }
    }
    if (kick) m_kick.Signal();
    if (taken == nullptr) {
        *similarity = 100;
        return nullptr;
    }
    const int32_t bandwidth = camera != nullptr ? camera->settings().bandwidth : 0;
    const int64_t now = NowMs();
    m_nextSendTime = NextSendTime(now, m_nextSendTime, taken->Length(), bandwidth);
    if (m_displayTimes) {
        PlayerTrace("********message size: %d bandwidth: %d timeToNextMessage: %d\n", static_cast<int>(taken->Length()),
                    bandwidth, static_cast<int>(m_nextSendTime - now));
    }
    return taken;
}

void TVp6Compressor::WorkerEntry(void* self) { static_cast<TVp6Compressor*>(self)->WorkerLoop(); }

void TVp6Compressor::WorkerLoop() {
    while (!m_thread.IsStopRequested()) {
        bool work;
        {
            std::lock_guard<std::mutex> hold(m_stateLock);
            work = m_state == kCompressing;
        }
        if (work) ProcessFrame();
        m_kick.Wait(TThreadWait::kInfinite);
    }
    m_frameCopy = {};
    m_inputCopy = {};
}

void TVp6Compressor::PrepareInput(const uint8_t* rows, int32_t rowBytes, int32_t width, int32_t height,
                                  std::vector<uint8_t>* out) {
    const size_t packed = static_cast<size_t>(width) * 3;
    out->resize(packed * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(out->data() + static_cast<size_t>(y) * packed,
                    rows + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), packed);
    }
    if (width % kAlignment == 0 && height % kAlignment == 0) return;
    const size_t cleared = std::min<size_t>(packed, kClearedPixels * 3);
    for (int32_t y = 0; y < height; ++y)
        std::memset(out->data() + (static_cast<size_t>(y) + 1) * packed - cleared, 0, cleared);
    const int32_t rowsCleared = std::min(height, kClearedRows);
    std::memset(out->data() + static_cast<size_t>(height - rowsCleared) * packed, 0,
                static_cast<size_t>(rowsCleared) * packed);
}

void TVp6Compressor::ProcessFrame() {
    const int64_t start = NowMs();
    CoreCamera* camera = m_camera.load();
    TVideoState request;
    bool forceKey;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        ZORVEL_ASSERT(m_pending == nullptr);
        request = m_requested;
        forceKey = m_keyRequest;
    }
    int32_t width = 0, height = 0;
    bool copied = false;
    if (camera != nullptr && m_encoder->GetState() == VP6VideoCompressor::kReady) {
        CoreCamera::SlotLock read(camera, false, camera->CurrentSlot());
        const CameraFrameBuffer* buffer = read.buffer();
        width = camera->width();
        height = camera->height();
        const int32_t rowBytes = camera->RowBytes();
        if (buffer != nullptr && buffer->data != nullptr && width > 0 && height > 0 &&
            buffer->size >= static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height)) {
            // The 24-bit rows of the slot, or 32-bit ones for other pixel formats.
            if (request.inputType == TVideoState::kInputRgb24) {
                PrepareInput(buffer->data.get(), rowBytes, width, height, &m_inputCopy);
            } else {
                const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
                copied = buffer->size >= bytes;
                if (copied) m_inputCopy.assign(buffer->data.get(), buffer->data.get() + bytes);
            }
            copied = copied || request.inputType == TVideoState::kInputRgb24;
        }
    }
    const int64_t copiedAt = NowMs();
    TCMessage* message = nullptr;
    int32_t similarity = 100;
    if (copied) {
        if (width != m_sizeRecord.width || height != m_sizeRecord.height) {
            m_sizeRecord = VideoSizeRecord{};
            m_sizeRecord.width = m_sizeRecord.outputWidth = width;
            m_sizeRecord.height = m_sizeRecord.outputHeight = height;
            PlayerTrace("**** Initializing compressor with: %d, %d\n", width, height);
            m_encoder->InitVideoCompressor(m_sizeRecord);
        }
        request.width = width;
        request.height = height;
        request.input = m_inputCopy.data();
        request.inputLength = static_cast<int64_t>(m_inputCopy.size());
        // The interval's key frames are asked of the encoder, whose own key-frame choice allows
        // far longer gaps: a viewer joining a live stream starts at the next key frame.
        const bool intervalKey = m_framesSinceKey == 0 || m_framesSinceKey >= request.keyFrameInterval;
        request.forceKeyFrame = forceKey || intervalKey ? 1 : 0;
        // New quality bounds from script need a new encoder; the key frames' lower quality
        // reaches the running one through its settings.
        if (m_haveParams &&
            (request.bestQuality != m_params.bestQuality || request.worstQuality != m_params.worstQuality)) {
            MakeEncoder(width, height);
        }
        m_params = request;
        m_haveParams = true;
        if (m_params.quality <= 80 && m_params.quality > 0) {
            if (intervalKey || forceKey) {
                m_params.quality = kKeyFrameQuality;
                PlayerTrace("////Keyframe Quality: %d\n", m_params.quality);
            } else if (m_framesSinceKey == 1) {
                PlayerTrace("////Quality: %d\n", m_params.quality);
            }
        }
        const int32_t result = m_encoder->CompressVideo(&m_params);
        ++m_framesSinceKey;
        if (result != 0) {
            PlayerTrace("On2 CompressVideo() returned error:  %d \n", result);
        } else if (m_params.outputLength > 0) {
            similarity = m_params.similarity;
            const auto length = static_cast<uint32_t>(m_params.outputLength);
            message = new TCMessage(length + kHeaderBytes);
            message->SetType(TCMessage::kTypeVideo);
            message->SetLength(length + kHeaderBytes);
            message->SetTimestamp(static_cast<uint32_t>(NowMs()));
            uint8_t* payload = message->Payload();
            if (m_params.interFrame) {
                payload[0] = kInterFrameByte;
            } else {
                payload[0] = kKeyFrameByte;
                if (m_displayTimes) {
                    PlayerTrace("####################### KEYFRAME ####################### at frameNum: %d\n",
                                m_framesSinceKey);
                }
                forceKey = false;
                m_framesSinceKey = 1;
            }
            payload[0] |= m_codecId;
            payload[1] = 0;
            std::memcpy(payload + kHeaderBytes, m_params.outputData, length);
            if (m_displayTimes) {
                PlayerTrace("** On2 totalTime: %d msec and %d msec Output: %d\n", static_cast<int>(NowMs() - start),
                            static_cast<int>(NowMs() - copiedAt), static_cast<int>(length / 128));
            }
            m_kbitsInWindow += static_cast<int32_t>(length / 128);
            ++m_framesInWindow;
        }
    } else {
        PlayerTrace("On2 CompressVideo() returned error:  %d \n", VP6VideoCompressor::kResultInvalid);
    }
    const int64_t now = NowMs();
    if (camera != nullptr) camera->SetLastCompressionTime(static_cast<int32_t>(now - start));
    if (m_lastStatTime == 0) {
        m_lastStatTime = now;
        m_framesInWindow = camera != nullptr ? static_cast<int32_t>(camera->fps() * 2) : 0;
    } else if (now - m_lastStatTime > kStatWindowMs) {
        if (m_displayTimes) {
            PlayerTrace(
                "@@@@@@@@@@@@@@@ Frame rate over the last %d seconds was: %d KeyFrameInterval %d Bandwidth used: %d\n",
                2, m_framesInWindow / 2, m_params.keyFrameInterval, m_kbitsInWindow / 2);
        }
        m_framesInWindow = 0;
        m_kbitsInWindow = 0;
        m_lastStatTime = now;
    }
    m_encoder->SetState(VP6VideoCompressor::kReady);
    std::lock_guard<std::mutex> hold(m_stateLock);
    if (message != nullptr) {
        m_pending = message;
        m_pendingSimilarity = similarity;
    }
    if (!forceKey) m_keyRequest = false;
    m_state = kMessageReady;
}
