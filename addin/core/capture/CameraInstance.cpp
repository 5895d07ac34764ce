#include "core/capture/CameraInstance.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/capture/AvcCompressor.h"
#include "core/capture/ScreenVideoCompressor.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/TCMessage.h"
#include "core/vp6compressor/TVp6Compressor.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kVideoChannel = 1;
constexpr int32_t kPixelBytes = 4;
constexpr int32_t kSorensonCodec = 2;
constexpr int32_t kVp6Codec = 4;
constexpr int32_t kMotionOff = 100;
// An encoder asked again while it still has output waits for the next pass after this many.
constexpr int32_t kMaxMessagesPerPass = 16;
// The H.264 compressor's owner handle: the camera's.
constexpr int32_t kAvcOwnerHandle = 1;
// The encoder's message begins with the 11-byte stream message header.
constexpr size_t kMessageHeaderBytes = 11;
constexpr int32_t kAmf3Encoding = 3;
// An unchanged cursor is reported again after this many periods past its due time, an unchanged
// caret after this many.
constexpr int32_t kCursorRepeatPeriods = 19;
constexpr int32_t kCaretRepeatPeriods = 9;
constexpr const char* kCaretHandler = "onCaretState";

}  // namespace

std::mutex& CameraInstance::KitHost::KitMutex() {
    // The kit's process-wide state is shared by every camera of every player.
    static std::mutex kitMutex;
    return kitMutex;
}

CameraFrameInfo SorensonFrame(const VideoFrameInfo& info) {
    CameraFrameInfo out;
    const CameraSettings defaults;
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

CameraInstance::CameraInstance(CoreCamera* core, std::string name, int32_t index)
    : m_core(core), m_name(std::move(name)), m_index(index), m_modeGeneration(core->modeGeneration()) {
    m_core->AddHolder();
}

void CameraInstance::SetWake(std::function<void()> wake) {
    m_core->RemoveClient(this);
    m_wake = std::move(wake);
    if (m_wake) m_core->AddClient(this);
}

void CameraInstance::WakePlayer() { m_wake(); }

CameraInstance::~CameraInstance() {
    // No frame wakes the player for this instance from here on.
    m_core->RemoveClient(this);
    // Streams still linked forget the device before it goes.
    for (auto& link : m_links) {
        if (link->stream != nullptr && link->stream->cameraLink == this) link->stream->cameraLink = nullptr;
    }
    m_links.clear();
    const std::vector<CameraPreview*> previews = Previews();
    m_videos.Clear();
    for (CameraPreview* preview : previews) preview->CameraGone();
    if (m_core->device() != nullptr) m_core->device()->OnInstanceDetached();
    {
        TMutexLocker hold(&m_core->lock());
        if (m_capturing) StopCapture();
    }
    m_core->RemoveHolder();
}

void CameraInstance::Rebind(CoreCamera* core, std::string name, int32_t index) {
    if (core == nullptr || core == m_core) return;
    CoreCamera* old = m_core;
    {
        TMutexLocker hold(&old->lock());
        if (m_capturing) StopCapture();
    }
    if (old->device() != nullptr) old->device()->OnInstanceDetached();
    old->RemoveClient(this);
    core->AddHolder();
    m_core = core;
    if (m_wake) core->AddClient(this);
    m_name = std::move(name);
    m_index = index;
    m_identifier = core->name();
    m_modeGeneration = core->modeGeneration();
    m_lastFrameTime = 0;
    m_paused = false;
    ForgetReportedSize();
    // A device nobody uses yet captures as the old one did.
    if (core->users() == 0 && !old->modes().empty()) {
        const CameraSettings& was = old->settings();
        core->SetMode(old->width(), old->height(), old->favorArea(), old->fps());
        core->SetQuality(was.bandwidth, was.quality);
        core->SetMotionLevel(was.motionLevel, was.motionTimeout);
        core->SetKeyFrameInterval(was.keyFrameInterval);
        core->SetLoopback(was.loopback);
    }
    for (auto& link : m_links) {
        const int32_t codec = link->settings.codec;
        link->settings = core->settings();
        link->settings.codec = codec;
        if (link->encoder != nullptr) link->encoder->SetCamera(core);
    }
    // The old core is let go last: its settings were read above.
    old->RemoveHolder();
}

void CameraInstance::SetMode(int32_t width, int32_t height, double fps, bool favorArea) {
    m_core->SetMode(width, height, favorArea, fps);
}

void CameraInstance::SetQuality(int32_t bandwidth, int32_t quality) { m_core->SetQuality(bandwidth, quality); }

void CameraInstance::SetKeyFrameInterval(int32_t frames) { m_core->SetKeyFrameInterval(frames); }

void CameraInstance::SetMotionLevel(int32_t level, int32_t timeout) { m_core->SetMotionLevel(level, timeout); }

CameraInstance::StreamLink* CameraInstance::Find(const NetStream* stream) {
    for (auto& link : m_links) {
        if (link->stream == stream) return link.get();
    }
    return nullptr;
}

bool CameraInstance::IsLinkedTo(const NetStream* stream) const {
    return std::any_of(m_links.begin(), m_links.end(), [&](const auto& link) { return link->stream == stream; });
}

bool CameraInstance::Publishes(const NetStream* stream) {
    return stream->streamKind == kStreamPublishing && !stream->paused;
}

bool CameraInstance::LinkTakesData(NetStream* stream) {
    return stream->Host() != nullptr && stream->Host()->LinkCanTakeData(stream);
}

bool CameraInstance::SinkReady(NetStream* stream) {
    // A peer's video flow that is still busy with earlier frames takes none now.
    return stream->Host() == nullptr || stream->Host()->PeerVideoFlowReady(stream) != NetStreamHost::kPeerFlowBusy;
}

void CameraInstance::CountDroppedFrames() {
    for (const auto& link : m_links) {
        if (Publishes(link->stream) && !LinkTakesData(link->stream)) link->stream->droppedFrames += 1;
    }
}

int32_t CameraInstance::GetStreamCodec() const {
    for (const auto& link : m_links) {
        if (Publishes(link->stream)) return link->settings.codec;
    }
    return kVp6Codec;
}

CameraSettings* CameraInstance::StreamSettings(const NetStream* stream) {
    StreamLink* link = Find(stream);
    return link != nullptr ? &link->settings : nullptr;
}

VideoCompressor* CameraInstance::StreamEncoder(const NetStream* stream) {
    StreamLink* link = Find(stream);
    return link != nullptr ? link->encoder.get() : nullptr;
}

VideoCompressor* CameraInstance::CreateEncoder(CoreCamera* core, void* owner, int32_t codec, VideoCodecHost* kitHost,
                                               BandwidthWindow* window) {
    switch (codec) {
    case kCodecScreen: return new ScreenVideoCompressor(owner, kCodecScreen);
    case kCodecVp6: return new TVp6Compressor(core->width(), core->height(), kCodecVp6, core);
    case kCodecH264: return new AvcCompressor(kAvcOwnerHandle, core);
    default: return new SorensonCompressor(kitHost, window);
    }
}

bool CameraInstance::EncodersBusy() const {
    return std::any_of(m_links.begin(), m_links.end(), [](const auto& link) {
        return Publishes(link->stream) && link->encoder != nullptr && link->encoder->HasPendingOutput();
    });
}

void CameraInstance::CaptureDue(NetStream* /*stream*/) {}

void CameraInstance::Link(NetStream* stream) {
    if (stream == nullptr || Find(stream) != nullptr) return;
    auto link = std::make_unique<StreamLink>();
    link->stream = stream;
    // The stream keeps the codec the camera had when it was attached.
    link->settings = m_core->settings();
    link->window = std::make_unique<BandwidthWindow>([] { return GetTickMillis(); });
    m_links.push_back(std::move(link));
}

void CameraInstance::RequestKeyframe(NetStream* stream) {
    StreamLink* link = Find(stream);
    if (link != nullptr && link->encoder != nullptr) link->encoder->RequestKeyframe();
}

void CameraInstance::Unlink(NetStream* stream) {
    m_links.erase(
        std::remove_if(m_links.begin(), m_links.end(), [&](const auto& link) { return link->stream == stream; }),
        m_links.end());
    Process();
}

CameraPreview::~CameraPreview() {
    if (m_attachedTo != 0) reinterpret_cast<CameraInstance*>(uintptr_t(m_attachedTo))->m_videos.Remove(this);
    ObjectSharedHandle::ObjectGone(&m_handle);
}

void CameraInstance::AttachPreview(CameraPreview* preview) {
    if (preview == nullptr || HasPreview(preview)) return;
    // A preview shows one camera: the one it showed before lets it go.
    if (preview->m_attachedTo != 0)
        reinterpret_cast<CameraInstance*>(uintptr_t(preview->m_attachedTo))->DetachPreview(preview);
    m_videos.Add(preview, &preview->m_handle, &preview->m_attachedTo);
    preview->m_attachedTo = uint64_t(reinterpret_cast<uintptr_t>(this));
}

void CameraInstance::DetachPreview(CameraPreview* preview) {
    if (preview == nullptr || !HasPreview(preview)) return;
    m_videos.Remove(preview);
    Process();
}

bool CameraInstance::HasPreview(const CameraPreview* preview) const {
    for (const ObjectHandleEntry* entry = m_videos.head(); entry != nullptr; entry = entry->next) {
        if (ObjectHandleList::GetObject(entry) == preview) return true;
    }
    return false;
}

std::vector<CameraPreview*> CameraInstance::Previews() const {
    std::vector<CameraPreview*> previews;
    for (const ObjectHandleEntry* entry = m_videos.head(); entry != nullptr; entry = entry->next) {
        if (void* object = ObjectHandleList::GetObject(entry)) previews.push_back(static_cast<CameraPreview*>(object));
    }
    // The list holds the newest first.
    std::reverse(previews.begin(), previews.end());
    return previews;
}

void CameraInstance::TakeDeviceRequests() {
    PlatformCamera* device = m_core->device();
    if (device == nullptr) return;
    // Script runs in these: none is called under a lock.
    if (device->TakeAccessResetRequest() && m_requests.accessReset) m_requests.accessReset();
    if (device->TakeHelpRequest() && m_requests.help) m_requests.help(device->GetHelpURL());
    ReportDeviceState(device);
    if (m_lastDeviceEvents != device->eventCounter()) {
        device->ClearEventCounter();
        m_lastDeviceEvents = 0;
        if (m_requests.stopControl) m_requests.stopControl();
    }
}

void CameraInstance::ReportDeviceState(PlatformCamera* device) {
    // The answer the frames last got (none asked while no frames are wanted).
    if (m_lastDenied && device->kind() != PlatformCamera::kKindStage) {
        // A stop asked for meanwhile has nothing left to stop.
        (void)device->TakeStopRequest(false);
        return;
    }
    if (device->TakeStopRequest(false)) {
        m_paused = false;
        if (m_requests.sharingStopped) m_requests.sharingStopped();
        return;
    }
    if (device->IsActive()) {
        int32_t width = 0, height = 0;
        device->GetFrameSize(&width, &height, false);
        if (width != m_lastWidth || height != m_lastHeight) {
            m_lastWidth = width;
            m_lastHeight = height;
            if (width > 0 && height > 0 && m_onSize)
                m_onSize({width, height, device->IsCaptureTargetMinimized(), device->IsCaptureTargetDisplay()});
        }
        if (m_paused) {
            m_paused = false;
            if (m_onStatus) m_onStatus("Camera.UnPaused");
        }
    } else if (device->IsPaused() && device->IsScreenKind() && !m_paused) {
        m_paused = true;
        if (m_onStatus) m_onStatus("Camera.Paused");
    }
}

bool CameraInstance::Process() {
    // Asked once a pass and only while frames are wanted: the question may open the platform's
    // chooser. The device's reports below go by the answer.
    m_askedAccess = !m_links.empty() || m_videos.head() != nullptr;
    if (m_askedAccess) m_lastDenied = AccessDenied();
    TakeDeviceRequests();
    DispatchScreenCursor();
    bool decided = false;
    const bool delivered = ProcessFrameCore(&decided);
    if (decided) UpdateActivity(m_core->settings().motionLevel <= m_activityLevel);
    // The listener runs script: told only here, with the core's lock let go.
    if (m_activityChanged && m_onActivity) {
        m_activityChanged = false;
        m_onActivity(m_activityState);
    }
    m_activityChanged = false;
    if (m_drewFrame && m_onVideoFrame) {
        m_drewFrame = false;
        m_onVideoFrame();
    }
    m_drewFrame = false;
    std::vector<SentVideo> sent;
    sent.swap(m_sentVideo);
    if (m_onDiag)
        for (const SentVideo& video : sent) m_onDiag(video.keyFrame, video.length);
    return delivered;
}

bool CameraInstance::TakeCursorState(PlatformCamera* device, CursorState* state) {
    const int64_t now = GetTickMillis();
    if (m_nextCursorTime != 0 && now < m_nextCursorTime) return false;
    device->GetCursorState(state);
    const int64_t period = int64_t(m_core->cursorPeriod);
    if (*state == m_core->lastCursor && m_nextCursorTime != 0 && now < m_nextCursorTime + kCursorRepeatPeriods * period)
        return false;
    m_core->lastCursor = *state;
    m_nextCursorTime = now + period;
    return true;
}

void CameraInstance::DispatchScreenCursor() {
    PlatformCamera* device = m_core->device();
    if (device == nullptr || device->kind() != PlatformCamera::kKindScreen) return;
    if (!m_onCursor.changed || !m_onCursor.listening || !m_onCursor.listening()) return;
    // Shares its times and last state with the cursor data message.
    CursorState state;
    if (!TakeCursorState(device, &state)) return;
    m_onCursor.changed(state);
}

void CameraInstance::StartCapture() {
    if (m_capturing) {
        m_core->AddUsers(0);
        return;
    }
    m_capturing = true;
    m_core->AddUsers(1);
    m_nextCursorTime = 0;
    m_nextCaretTime = 0;
    m_history.Clear();
    m_frameInfo = std::make_unique<VideoFrameInfo>();
    m_frameInfo->Init(m_core->width(), m_core->height(), &m_core->settings(), float(m_core->fps()));
}

void CameraInstance::StopCapture() {
    m_capturing = false;
    m_core->AddUsers(-1);
    m_frameInfo.reset();
    m_activityLevel = -1;
    m_activityTime = 0;
    UpdateActivity(false);
}

bool CameraInstance::AccessDenied() const {
    const PlatformCamera* device = m_core->device();
    if (!m_accessDenied || (device != nullptr && device->kind() == PlatformCamera::kKindStage)) return false;
    return m_accessDenied();
}

bool CameraInstance::ProcessFrameCore(bool* decided) {
    if (const CoreGlobals* globals = CoreGlobals::Instance()) {
        if (globals->offlineRecordingsPending.load() > 0 && !globals->offlineRecordingActive.load()) {
            PlayerTrace("discarding video : file init wait\n");
            return false;
        }
    }
    if (CoreGlobals::IsRecordingPaused()) return false;
    const bool attached = !m_links.empty() || m_videos.head() != nullptr;
    // Something attached since the pass began (the device's listeners run script) is asked now.
    if (attached && !m_askedAccess) m_lastDenied = AccessDenied();
    const bool wantFrames = attached && !m_lastDenied;
    // Encoders finishing earlier frames are asked for their messages even without a new frame.
    const bool encodersBusy = EncodersBusy();
    SendCursorMessage();
    SendCaretMessage();
    PlatformCamera* device = m_core->device();
    if (device != nullptr) device->Idle();
    TMutexLocker hold(&m_core->lock());
    if (m_modeGeneration != m_core->modeGeneration()) {
        if (m_capturing) StopCapture();
        m_modeGeneration = m_core->modeGeneration();
    }
    if (!wantFrames) {
        if (m_capturing) StopCapture();
        LetClosedStreamsGo();
        return false;
    }
    StartCapture();
    // The device lays its rows out as the publishing stream's encoder reads them.
    if (device != nullptr) device->SetStreamCodec(GetStreamCodec());
    const int32_t slot = m_core->CurrentSlot();
    CoreCamera::SlotLock read(m_core, false, slot);
    if (!read.acquired()) {
        PlayerTrace("CameraInstance::ProcessFrameCore() could not acquire lock on %d!\n", slot);
        return false;
    }
    const CameraFrameBuffer* buffer = read.buffer();
    if (buffer == nullptr || buffer->data == nullptr) return false;
    const int64_t coreTime = m_core->lastFrameTime();
    // An earlier core time (the ring was made anew) only lowers the mark.
    const bool fresh = coreTime > m_lastFrameTime;
    if (coreTime < m_lastFrameTime) m_lastFrameTime = coreTime;
    if (!fresh && !encodersBusy) return false;
    if (fresh) {
        m_lastFrameTime = coreTime;
        if (!ReadPicture(buffer)) return false;
    }

    const bool sendable = (m_videos.head() != nullptr && m_core->settings().loopback) ||
                          std::any_of(m_links.begin(), m_links.end(), [](const auto& link) {
                              return Publishes(link->stream) && LinkTakesData(link->stream) && SinkReady(link->stream);
                          });
    const bool wantActivity = m_core->settings().motionLevel != kMotionOff && m_onActivity != nullptr;
    if (!wantActivity && !sendable) {
        if (fresh) CountDroppedFrames();
    } else {
        m_frameInfo->SetPixels(buffer, m_core->pixelFormat(), m_core->width(), m_core->height());
        // The encoders' similarity; unset (-1) reads as full activity.
        int32_t measure = -1;
        for (auto& link : m_links) {
            if (Publishes(link->stream)) SendFrame(*link, fresh, &measure);
        }
        if (fresh) {
            int32_t level = 100 - measure;
            if (m_core->settings().codec == kSorensonCodec) level = level * 100 / 60;
            m_activityLevel = std::clamp(level, 0, 100);
            *decided = m_core->settings().motionLevel != kMotionOff;
        }
    }
    LetClosedStreamsGo();
    if (!fresh) return false;
    // With loopback the frame counts in no rate history: the videos show the pair's pictures.
    if (m_core->settings().loopback && m_videos.head() != nullptr) {
        m_drewFrame = DrawLoopbackToVideos();
        return true;
    }
    m_loopback.reset();
    m_history.AddSample(1, m_core->fps(), GetTickMillis());
    m_drewFrame = DrawToVideos();
    return true;
}

bool CameraInstance::DrawLoopbackToVideos() {
    if (m_loopback == nullptr) {
        m_loopback = std::make_unique<Loopback>();
        m_loopback->window = std::make_unique<BandwidthWindow>([] { return GetTickMillis(); });
        m_loopback->encoder.reset(new SorensonCompressor(&m_kitHost, m_loopback->window.get()));
        m_loopback->object.SetVideoCodec(new SorensonCodec(&m_loopback->object, &m_kitHost, 0));
    }
    CameraFrameInfo frame = SorensonFrame(*m_frameInfo);
    frame.pixelFormat = VideoFrameInfo::kPixelFormat32;
    frame.pixels = m_picture.data();
    int32_t quality = 0;
    std::unique_ptr<EncodedVideoMessage> encoded(
        static_cast<SorensonCompressor*>(m_loopback->encoder.get())->CompressFrame(frame, &quality));
    // Nothing encoded (the bandwidth is spent): the videos keep the last picture.
    if (encoded == nullptr || encoded->bytes.size() <= kMessageHeaderBytes) return false;
    VideoCodec* decoder = m_loopback->object.videoCodec();
    if (decoder == nullptr || !decoder->DecodeMessage(&m_loopback->object, encoded->bytes.data(),
                                                      int32_t(encoded->bytes.size()), false, false))
        return false;
    const int32_t w = m_core->width(), h = m_core->height();
    m_previewPixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        if (!decoder->FetchPixels32(0, y, w, reinterpret_cast<uint8_t*>(m_previewPixels.data() + size_t(y) * w)))
            return false;
    }
    const std::vector<CameraPreview*> previews = Previews();
    for (CameraPreview* preview : previews) {
        if (HasPreview(preview)) preview->ShowCameraPicture(w, h, m_previewPixels);
    }
    return true;
}

bool CameraInstance::ReadPicture(const CameraFrameBuffer* buffer) {
    PlatformCamera* device = m_core->device();
    const int32_t w = m_core->width(), h = m_core->height();
    if (device == nullptr || w < 1 || h < 1) return false;
    m_picture.assign(size_t(w) * size_t(h) * kPixelBytes, 0);
    device->DrawFrame(buffer, FrameTarget{m_picture.data(), w, h, w * kPixelBytes});
    return true;
}

void CameraInstance::SendFrame(StreamLink& link, bool newFrame, int32_t* measure) {
    // The stream's record follows the camera's settings; its codec is its own.
    const CameraSettings& camera = m_core->settings();
    link.settings.keyFrameInterval = camera.keyFrameInterval;
    link.settings.bandwidth = camera.bandwidth;
    link.settings.motionLevel = camera.motionLevel;
    link.settings.motionTimeout = camera.motionTimeout;
    link.settings.quality = camera.quality;
    if (!LinkTakesData(link.stream)) {
        if (newFrame) link.stream->droppedFrames += 1;
        return;
    }
    const int32_t codec = link.settings.codec;
    if (link.encoder == nullptr || link.encoder->GetCodecId() != codec) {
        link.encoder.reset();
        link.encoder.reset(CreateEncoder(m_core, this, codec, &m_kitHost, link.window.get()));
    }
    if (!SinkReady(link.stream)) return;
    // The stream's own H.264 profile and level go to the encoder; what it settles on comes back in Send.
    std::copy(std::begin(link.settings.streamPair), std::end(link.settings.streamPair),
              std::begin(m_core->settings().streamPair));
    if (link.encoder->GetCodecId() == kSorensonCodec) {
        // The Sorenson encoder compresses the frame at once, from the picture the device drew.
        if (!newFrame) return;
        CameraFrameInfo frame = SorensonFrame(*m_frameInfo);
        frame.pixelFormat = VideoFrameInfo::kPixelFormat32;
        frame.pixels = m_picture.data();
        int32_t quality = 0;
        std::unique_ptr<EncodedVideoMessage> encoded(
            static_cast<SorensonCompressor*>(link.encoder.get())->CompressFrame(frame, &quality));
        if (encoded == nullptr || encoded->bytes.size() <= kMessageHeaderBytes) return;
        Send(link, TCMessage::Create(TCMessage::kTypeVideo, 0, 0, encoded->bytes.data() + kMessageHeaderBytes,
                                     uint32_t(encoded->bytes.size() - kMessageHeaderBytes)));
        return;
    }
    const PlatformCamera* device = m_core->device();
    const bool screen = device != nullptr && device->IsScreenDevice();
    for (int32_t n = 0; n < kMaxMessagesPerPass; ++n) {
        int32_t similarity = -1;
        TCMessage* message = link.encoder->CreateVideoMessage(m_frameInfo.get(), &similarity, screen);
        if (message != nullptr) {
            *measure = similarity;
            Send(link, message);
        }
        if (!link.encoder->HasPendingOutput()) break;
    }
}

void CameraInstance::Send(StreamLink& link, TCMessage* message) {
    if (message == nullptr) return;
    NetStream* stream = link.stream;
    uint32_t stamp = uint32_t(stream->publishClock.Now(int32_t(stream->GetConnectionTime())));
    // A stream's time never goes back.
    if (link.sent && stamp < link.lastStamp) stamp = link.lastStamp;
    link.lastStamp = stamp;
    link.sent = true;
    std::copy(std::begin(m_core->settings().streamPair), std::end(m_core->settings().streamPair),
              std::begin(link.settings.streamPair));
    message->SetType(TCMessage::kTypeVideo);
    message->SetStreamId(stream->streamId);
    message->SetTimestamp(stamp);
    // Told after the lock is let go: the listener runs script.
    if (m_onDiag) m_sentVideo.push_back({(message->PayloadByte(0) >> 4) == 1, message->Length()});
    stream->Distribute(message, kVideoChannel, true);
    if (link.closingState == 1 && link.closingOffset > 0) {
        // The end of the stream's video: one byte, the codec id, after the last frame.
        const uint8_t codec = uint8_t(m_core->settings().codec);
        stream->Distribute(
            TCMessage::Create(TCMessage::kTypeVideo, stamp + uint32_t(link.closingOffset), stream->streamId, &codec, 1),
            kVideoChannel, true);
    }
    if (link.closingState == 1) link.closingState = 2;
    stream->UpdatePublishTime(true);
}

void CameraInstance::CloseStreamVideo(const NetStream* stream, int32_t offsetMs) {
    if (StreamLink* link = Find(stream)) {
        link->closingState = 1;
        link->closingOffset = offsetMs;
    }
}

void CameraInstance::LetClosedStreamsGo() {
    for (auto it = m_links.begin(); it != m_links.end();) {
        if ((*it)->closingState != 2) {
            ++it;
            continue;
        }
        NetStream* stream = (*it)->stream;
        if (stream->cameraLink == this) stream->cameraLink = nullptr;
        it = m_links.erase(it);
    }
}

void CameraInstance::SendDataToStreams(const std::vector<std::shared_ptr<SolValue>>& values) {
    NetStream* first = nullptr;
    for (const auto& link : m_links) {
        if (Publishes(link->stream)) {
            first = link->stream;
            break;
        }
    }
    if (first == nullptr) return;
    // Written once, in the first publishing stream's object encoding.
    const bool amf3 = first->Host() != nullptr && first->Host()->ObjectEncoding(first) >= kAmf3Encoding;
    std::vector<uint8_t> body;
    if (amf3) body.push_back(0);
    for (const auto& value : values) {
        SolAmf0Writer writer(&body);
        writer.PutValue(value);
    }
    const uint8_t type = amf3 ? TCMessage::kTypeDataAmf3 : TCMessage::kTypeData;
    for (const auto& link : m_links) {
        NetStream* stream = link->stream;
        if (!Publishes(stream)) continue;
        const uint32_t stamp = uint32_t(stream->publishClock.Now(int32_t(stream->GetConnectionTime())));
        stream->Distribute(TCMessage::Create(type, stamp, stream->streamId, body.data(), uint32_t(body.size())),
                           NetStream::kCommandChannel, true);
    }
}

void CameraInstance::SendCursorMessage() {
    PlatformCamera* device = m_core->device();
    if (device == nullptr || device->kind() != PlatformCamera::kKindScreen || m_core->cursorDataMessage.empty()) return;
    if (!device->IsActive() && !device->IsPaused()) return;
    if (!std::any_of(m_links.begin(), m_links.end(), [](const auto& link) { return Publishes(link->stream); })) return;
    CursorState state;
    if (!TakeCursorState(device, &state)) return;
    std::vector<std::shared_ptr<SolValue>> values{
        SolValue::String(m_core->cursorDataMessage), SolValue::Number(state.x), SolValue::Number(state.y),
        SolValue::Number(state.cursorType), SolValue::Boolean(state.leftButtonDown != 0)};
    if (WindowInteractivity()) values.push_back(SolValue::Boolean(state.interactable != 0));
    SendDataToStreams(values);
}

void CameraInstance::SendCaretMessage() {
    PlatformCamera* device = m_core->device();
    if (device == nullptr || device->kind() != PlatformCamera::kKindScreen || m_core->caretPeriod <= 0) return;
    if (!device->IsActive()) return;
    if (!std::any_of(m_links.begin(), m_links.end(), [](const auto& link) { return Publishes(link->stream); })) return;
    const int64_t now = GetTickMillis();
    if (m_nextCaretTime != 0 && now < m_nextCaretTime) return;
    CaretState state;
    if (!device->GetCaretState(&state)) return;
    const int64_t period = int64_t(m_core->caretPeriod);
    if (state == m_core->lastCaret && m_nextCaretTime != 0 && now < m_nextCaretTime + kCaretRepeatPeriods * period)
        return;
    m_core->lastCaret = state;
    m_nextCaretTime = now + period;
    SendDataToStreams({SolValue::String(kCaretHandler), SolValue::Boolean(state.flags[0] != 0),
                       SolValue::Number(state.values[0]), SolValue::Number(state.values[1]),
                       SolValue::Number(state.values[2]), SolValue::Boolean(device->IsCaptureTargetDisplay())});
}

bool CameraInstance::DrawToVideos() {
    if (m_videos.head() == nullptr) return false;
    const int32_t w = m_core->width(), h = m_core->height();
    m_previewPixels.resize(size_t(w) * size_t(h));
    // Blue, green, red, alpha bytes are 0xAARRGGBB words on this byte order.
    std::memcpy(m_previewPixels.data(), m_picture.data(), m_previewPixels.size() * sizeof(uint32_t));
    // A preview may detach itself (or another) while it is shown the picture.
    const std::vector<CameraPreview*> previews = Previews();
    for (CameraPreview* preview : previews) {
        if (HasPreview(preview)) preview->ShowCameraPicture(w, h, m_previewPixels);
    }
    return true;
}

void CameraInstance::UpdateActivity(bool active) {
    const int64_t now = GetTickMillis();
    if (active) {
        m_activityTime = now;
        if (m_activityState) return;
        m_activityState = true;
    } else {
        if (!m_activityState || now - m_activityTime < m_core->settings().motionTimeout) return;
        m_activityState = false;
    }
    PlatformCamera* device = m_core->device();
    if (device != nullptr && device->kind() == PlatformCamera::kKindStage) return;
    m_activityChanged = true;
}
