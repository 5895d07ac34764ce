#include "core/capture/AvcCompressor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "core/PlayerHost/CoreGlobals.h"
#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

extern "C" {
#include <libswscale/swscale.h>
#include <x264.h>
}

namespace {

constexpr int32_t kStopTimeoutMs = 2000;
constexpr int32_t kSearchRange = 32;
constexpr int32_t kQueueHold = 2;
constexpr uint8_t kKeyFrame = 0x17;
constexpr uint8_t kInterFrame = 0x27;
constexpr uint8_t kNalUnits = 0x01;
constexpr uint8_t kSequenceHeader = 0x00;
constexpr uint32_t kTagHeader = 5;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalIdrSlice = 5;
constexpr auto kIdleWait = std::chrono::milliseconds(10);
constexpr auto kEmptyWait = std::chrono::milliseconds(5);

void PutBe16(std::vector<uint8_t>* out, size_t value) {
    out->push_back(static_cast<uint8_t>(value >> 8));
    out->push_back(static_cast<uint8_t>(value));
}

void PutBe32(std::vector<uint8_t>* out, size_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

TCMessage* MessageOf(const std::vector<uint8_t>& payload, uint32_t timestamp) {
    auto* message = new TCMessage(static_cast<uint32_t>(payload.size()));
    message->SetType(TCMessage::kTypeVideo);
    message->SetLength(static_cast<uint32_t>(payload.size()));
    message->SetTimestamp(timestamp);
    if (!payload.empty() && message->Length() == payload.size())
        std::memcpy(message->Payload(), payload.data(), payload.size());
    return message;
}

const char* ProfileName(int32_t profile) {
    // The stream's profile ids: 0 baseline, 1 main, anything else high.
    return profile == 0 ? "baseline" : profile == 1 ? "main" : "high";
}

}  // namespace

AvcCompressor::AvcCompressor(int32_t handle, CoreCamera* camera) : VideoCompressor(handle), m_camera(camera) {
    if (camera != nullptr) camera->AddHolder();
}

AvcCompressor::~AvcCompressor() {
    PlayerTrace("Destroying H.264 compressor\n");
    m_stopping = true;
    m_worker.RequestStop();
    {
        std::lock_guard<std::mutex> hold(m_wakeLock);
        m_woken = true;
    }
    m_wake.notify_all();
    m_worker.Stop(kStopTimeoutMs);
    CloseEncoder();
    DiscardQueue();
    if (CoreCamera* camera = m_camera.load(); camera != nullptr) camera->RemoveHolder();
}

void AvcCompressor::SetCamera(CoreCamera* camera) {
    if (camera != nullptr) camera->AddHolder();
    if (CoreCamera* old = m_camera.exchange(camera); old != nullptr) old->RemoveHolder();
}

bool AvcCompressor::HasPendingOutput() {
    std::lock_guard<std::mutex> hold(m_queueLock);
    return !m_queue.empty();
}

AvcRateControl AvcCompressor::RateControlFor(const AvcEncodeParams& params, bool screen) {
    AvcRateControl rc;
    const int64_t capped = std::min<int64_t>(int64_t{std::max(params.bandwidth, 0)} * 8, AvcRateControl::kMaxBitRate);
    const int32_t step = (100 - params.quality) / 4;
    if (params.bandwidth == 0 && params.quality == 0)
        PlayerTrace("Assertion failed: AvcCompressor: neither bandwidth nor quality set\n");
    if (screen && params.quality > 0) {
        rc.mode = AvcRateControl::kConstantQuantiser;
        rc.quantiser = step + 20;
        rc.minQuantiser = step + 10;
        rc.maxQuantiser = step + 30;
        rc.bitRate = static_cast<int32_t>(capped);
        PlayerTrace("ScreenCamera : Prioritizing Quality %d and bandwidth %d", rc.quantiser, rc.bitRate);
    } else if (params.bandwidth > 0) {
        rc.bitRate = static_cast<int32_t>(capped);
        PlayerTrace(screen ? "ScreenCamera : Prioritizing Bandwidth %d" : "Default : Prioritizing Bandwidth %d",
                    rc.bitRate);
    } else if (!screen && params.quality > 0) {
        rc.mode = AvcRateControl::kConstantQuantiser;
        rc.quantiser = step + 25;
        rc.minQuantiser = rc.maxQuantiser = rc.quantiser;
        PlayerTrace("Default : Prioritizing Quality %d", rc.quantiser);
    } else {
        rc.bitRate = AvcRateControl::kDefaultBitRate;
    }
    return rc;
}

TCMessage* AvcCompressor::CreateVideoMessage(VideoFrameInfo* frame, int32_t* activity, bool /*isScreen*/) {
    if (frame != nullptr && frame->settings != nullptr) {
        CameraSettings& s = *frame->settings;
        std::lock_guard<std::mutex> hold(m_paramsLock);
        if (m_state.load() == kDone) {
            frame->width = m_effective.width;
            frame->height = m_effective.height;
            frame->fps = m_effective.frameRate;
            s.keyFrameInterval = m_effective.keyFrameInterval;
            s.bandwidth = m_effective.bandwidth;
            s.quality = m_effective.quality;
            s.streamPair[0] = m_effective.profile;
            s.streamPair[1] = m_effective.level;
            m_state = kSteady;
        }
        m_desired = AvcEncodeParams{frame->width, frame->height, frame->fps,      s.keyFrameInterval,
                                    s.bandwidth,  s.quality,     s.streamPair[0], s.streamPair[1]};
        const AvcEncodeParams& d = m_desired;
        const AvcEncodeParams& e = m_effective;
        const bool differs = d.width != e.width || d.height != e.height || !(d.frameRate == e.frameRate) ||
                             d.keyFrameInterval != e.keyFrameInterval || d.bandwidth != e.bandwidth ||
                             d.quality != e.quality || d.profile != e.profile || d.level != e.level;
        if (differs && m_state.load() == kSteady) m_state = kRequested;
    }
    if (!m_worker.IsRunning() && !m_stopping.load()) m_worker.Start(&WorkerEntry, this, 0, "AvcCompressor");
    TCMessage* message = nullptr;
    bool empty;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        if (!m_queue.empty()) {
            message = m_queue.front();
            m_queue.pop_front();
        }
        empty = m_queue.empty();
    }
    *activity = message != nullptr ? 0 : 100;
    if (empty) {
        {
            std::lock_guard<std::mutex> hold(m_wakeLock);
            m_woken = true;
        }
        m_wake.notify_all();
    }
    return message;
}

void AvcCompressor::WorkerEntry(void* self) { static_cast<AvcCompressor*>(self)->WorkerLoop(); }

void AvcCompressor::WorkerLoop() {
    while (!m_stopping.load() && !m_worker.IsStopRequested()) {
        CoreCamera* camera = m_camera.load();
        if (camera == nullptr || camera->framesCopied() <= m_lastFrameCount) {
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        const int32_t slot = camera->CurrentSlot();
        if (camera->SlotState(slot) < 0) {
            std::this_thread::sleep_for(kEmptyWait);
            continue;
        }
        int32_t width = 0, height = 0, rowBytes = 0;
        int64_t frameTime = 0;
        {
            CoreCamera::SlotLock read(camera, false, slot);
            const CameraFrameBuffer* buffer = read.acquired() ? read.buffer() : nullptr;
            if (buffer == nullptr) {
                std::this_thread::sleep_for(kEmptyWait);
                continue;
            }
            width = camera->width();
            height = camera->height();
            rowBytes = camera->RowBytes();
            frameTime = buffer->frameTime;
            m_lastFrameCount = camera->framesCopied();
            if (buffer->size > 0 && buffer->data != nullptr) {
                if (buffer->size > m_capturedBitsCopy.capacity()) {
                    if (!m_capturedBitsCopy.empty()) {
                        PlayerTrace("deleting capturedBitsCopy, was %d require %d",
                                    static_cast<int>(m_capturedBitsCopy.capacity()), static_cast<int>(buffer->size));
                    }
                    PlayerTrace("Allocating %d for capturedBitsCopy", static_cast<int>(buffer->size));
                    m_capturedBitsCopy = std::vector<uint8_t>();
                    m_capturedBitsCopy.reserve(static_cast<size_t>(buffer->size));
                }
                m_capturedBitsCopy.assign(buffer->data.get(), buffer->data.get() + buffer->size);
            }
        }
        if (m_capturedBitsCopy.empty() || width <= 1 || height <= 1 ||
            m_capturedBitsCopy.size() < static_cast<size_t>(rowBytes) * static_cast<size_t>(height)) {
            std::this_thread::sleep_for(kEmptyWait);
            continue;
        }
        if (m_state.load() == kRequested) Reinitialise(width, height, camera->IsScreen());
        // An offline recording keeps the frame's own capture time: the encoder may run late.
        const CoreGlobals* globals = CoreGlobals::Instance();
        const bool recording = globals != nullptr && globals->offlineRecordingActive.load() && frameTime != 0;
        Encode(m_capturedBitsCopy.data(), rowBytes, 3,
               static_cast<uint32_t>(recording ? frameTime : int64_t(GetTickMillis())));
        std::unique_lock<std::mutex> hold(m_wakeLock);
        m_wake.wait(hold, [&] {
            if (m_woken || m_stopping.load()) return true;
            std::lock_guard<std::mutex> queue(m_queueLock);
            return static_cast<int32_t>(m_queue.size()) < kQueueHold;
        });
        m_woken = false;
    }
    PlayerTrace("deleting capturedBitsCopy, was %d require %d", static_cast<int>(m_capturedBitsCopy.capacity()), 0);
    m_capturedBitsCopy = std::vector<uint8_t>();
}

void AvcCompressor::CloseEncoder() {
    if (m_encoder != nullptr) x264_encoder_close(m_encoder);
    m_encoder = nullptr;
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
}

void AvcCompressor::DiscardQueue() {
    std::deque<TCMessage*> dropped;
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        dropped.swap(m_queue);
    }
    for (TCMessage* message : dropped) message->Delete();
}

void AvcCompressor::Reinitialise(int32_t width, int32_t height, bool screen) {
    PlayerTrace("Re-initializing encoder due to parameter change\n");
    AvcEncodeParams desired;
    {
        std::lock_guard<std::mutex> hold(m_paramsLock);
        desired = m_desired;
    }
    m_state = kInProgress;
    CloseEncoder();
    DiscardQueue();
    // 4:2:0 pictures have even sides: an odd last column or row is left out.
    m_encodedWidth = width & ~1;
    m_encodedHeight = height & ~1;
    x264_param_t param;
    x264_param_default_preset(&param, "veryfast", "zerolatency");
    param.i_csp = X264_CSP_I420;
    param.i_width = m_encodedWidth;
    param.i_height = m_encodedHeight;
    param.i_level_idc = desired.level;
    param.i_frame_reference = 1;
    // The diamond and hexagon searches are held to 16 pixels: the range needs the multi-hexagon one.
    param.analyse.i_me_method = X264_ME_UMH;
    param.analyse.i_me_range = kSearchRange;
    param.b_interlaced = 0;
    const double rate = desired.frameRate > 0 ? desired.frameRate : 15.0;
    param.i_fps_num = static_cast<uint32_t>(std::lround(rate * 1000));
    param.i_fps_den = 1000;
    param.i_keyint_max = std::max(desired.keyFrameInterval, 1);
    param.i_keyint_min = param.i_keyint_max;
    param.i_scenecut_threshold = 0;
    // Messages carry no composition offset, so pictures go out in display order.
    param.i_bframe = 0;
    param.i_threads = 1;
    param.b_sliced_threads = 0;
    param.i_slice_count = std::max(m_slices.load(), 0);
    param.b_annexb = 1;
    param.b_repeat_headers = 1;
    param.i_log_level = X264_LOG_NONE;
    const AvcRateControl rc = RateControlFor(desired, screen);
    if (rc.mode == AvcRateControl::kConstantQuantiser) {
        param.rc.i_rc_method = X264_RC_CQP;
        param.rc.i_qp_constant = rc.quantiser;
        param.rc.i_qp_min = rc.minQuantiser;
        param.rc.i_qp_max = rc.maxQuantiser;
        param.rc.f_ip_factor = 1;
        param.rc.f_pb_factor = 1;
    } else {
        const int kbits = std::max(rc.bitRate / 1000, 1);
        param.rc.i_rc_method = X264_RC_ABR;
        param.rc.i_bitrate = kbits;
        param.rc.i_vbv_max_bitrate = kbits;
        param.rc.i_vbv_buffer_size = kbits;
    }
    x264_param_apply_profile(&param, ProfileName(desired.profile));
    // The screen camera stores its frames top row first in red, green, blue; the cameras bottom
    // row first in blue, green, red.
    m_topFirstRgb = screen;
    m_scaler =
        sws_getContext(m_encodedWidth, m_encodedHeight, screen ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24, m_encodedWidth,
                       m_encodedHeight, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    m_encoder = m_scaler != nullptr ? x264_encoder_open(&param) : nullptr;
    if (m_encoder == nullptr) {
        PlayerTrace("Unable to create h264 encoder\n");
    } else {
        x264_encoder_parameters(m_encoder, &param);
        PlayerTrace("Profile: %d, level: %d, live: %d\n", desired.profile, param.i_level_idc, 0);
        PlayerTrace("Size: %d x %d, framerate: %.2f [fps], IDR interval: %d, B slices: %d\n", m_encodedWidth,
                    m_encodedHeight, static_cast<double>(param.i_fps_num) / param.i_fps_den, param.i_keyint_max,
                    param.i_bframe);
        PlayerTrace("Ref frames: %d, search range: %d, opt: %d\n", param.i_frame_reference, param.analyse.i_me_range,
                    0);
        PlayerTrace("Bit rate: %d, max: %d, mode: %d\n", param.rc.i_bitrate * 1000, param.rc.i_vbv_max_bitrate * 1000,
                    rc.mode);
        PlayerTrace("De-blocking: %d\n", param.b_deblocking_filter);
        PlayerTrace("Fast decisions: intra: %d, inter: %d\n", 0, 0);
        PlayerTrace("Quant optimization: %d, quant mode: %d\n", 0, rc.mode);
        PlayerTrace("Number of slices per frame: %d\n", param.i_slice_count);
    }
    std::lock_guard<std::mutex> hold(m_paramsLock);
    m_effective = desired;
    m_effective.width = width;
    m_effective.height = height;
    m_effective.profile = desired.profile;
    m_effective.level = m_encoder != nullptr ? param.i_level_idc : desired.level;
    m_effective.keyFrameInterval = param.i_keyint_max;
    if (rc.mode == AvcRateControl::kConstantQuantiser) {
        // The quality as the caller gave it, so that the next call finds nothing changed.
        m_effective.bandwidth = 0;
    } else {
        m_effective.bandwidth = rc.bitRate / 8;
        m_effective.quality = 0;
    }
    m_state = kDone;
}

void AvcCompressor::Encode(const uint8_t* rows, int32_t rowBytes, int32_t /*bytesPerPixel*/, uint32_t timestamp) {
    if (m_encoder == nullptr) return;
    x264_picture_t picture;
    x264_picture_init(&picture);
    const size_t lumaBytes = static_cast<size_t>(m_encodedWidth) * static_cast<size_t>(m_encodedHeight);
    m_yuv.resize(lumaBytes * 3 / 2);
    uint8_t* planes[4] = {m_yuv.data(), m_yuv.data() + lumaBytes, m_yuv.data() + lumaBytes + lumaBytes / 4, nullptr};
    int strides[4] = {m_encodedWidth, m_encodedWidth / 2, m_encodedWidth / 2, 0};
    // A frame stored bottom row first is read from its last row upwards.
    const uint8_t* source[4] = {
        m_topFirstRgb ? rows : rows + static_cast<size_t>(m_encodedHeight - 1) * static_cast<size_t>(rowBytes), nullptr,
        nullptr, nullptr};
    const int sourceStride[4] = {m_topFirstRgb ? rowBytes : -rowBytes, 0, 0, 0};
    sws_scale(m_scaler, source, sourceStride, 0, m_encodedHeight, planes, strides);
    picture.img.i_csp = X264_CSP_I420;
    picture.img.i_plane = 3;
    for (int i = 0; i < 3; ++i) {
        picture.img.plane[i] = planes[i];
        picture.img.i_stride[i] = strides[i];
    }
    picture.i_pts = m_framesEncoded.load();
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(m_encoder, &nals, &count, &picture, &out);
    if (size <= 0) {
        ++m_framesEncoded;
        return;
    }
    // x264 says where each NAL unit lies: its start codes are 4 bytes for the first unit of a
    // picture but 3 bytes for later slices, so the output is never split by searching them.
    std::vector<AvcNalUnit> units;
    for (int i = 0; i < count; ++i) {
        int start = 0;
        const uint8_t* p = nals[i].p_payload;
        const int length = nals[i].i_payload;
        if (length >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
            start = 4;
        } else if (length >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) {
            start = 3;
        }
        if (length > start) units.push_back(AvcNalUnit{p + start, length - start});
    }
    Queue(Packetise(units, timestamp));
    // Counted once its messages are queued, so that a caller seeing the count finds them.
    ++m_framesEncoded;
}

void AvcCompressor::Queue(std::vector<TCMessage*> messages) {
    std::lock_guard<std::mutex> hold(m_queueLock);
    for (TCMessage* message : messages) m_queue.push_back(message);
}

std::vector<TCMessage*> AvcCompressor::Packetise(const std::vector<AvcNalUnit>& nals, uint32_t timestamp) {
    std::vector<TCMessage*> out;
    std::vector<uint8_t> sps;
    bool haveSps = false;
    bool idr = false;
    bool picture = false;
    bool sliced = false;
    std::vector<uint8_t> payload;
    size_t total = 0;
    for (const AvcNalUnit& nal : nals) total += static_cast<size_t>(nal.size) + 4;
    for (const AvcNalUnit& nal : nals) {
        if (nal.size <= 0) continue;
        const uint8_t type = nal.data[0] & 0x1F;
        if (type == kNalSps) {
            sps.assign(nal.data, nal.data + nal.size);
            haveSps = nal.size >= 4;
        } else if (type == kNalPps) {
            std::vector<uint8_t> header = {kKeyFrame, kSequenceHeader, 0, 0, 0};
            if (haveSps) {
                header.insert(header.end(), {0x01, sps[1], 0x00, sps[3], 0xFF, 0xE1});
                PutBe16(&header, sps.size());
                header.insert(header.end(), sps.begin(), sps.end());
                header.push_back(0x01);
                PutBe16(&header, static_cast<size_t>(nal.size));
                header.insert(header.end(), nal.data, nal.data + nal.size);
            }
            out.push_back(MessageOf(header, timestamp));
        } else {
            if (!picture) {
                payload.clear();
                payload.reserve(total + kTagHeader);
                payload.insert(payload.end(), {kInterFrame, kNalUnits, 0, 0, 0});
                picture = true;
            }
            if (type == kNalIdrSlice) idr = true;
            if (type == kNalSlice || type == kNalIdrSlice) sliced = true;
            PutBe32(&payload, static_cast<size_t>(nal.size));
            payload.insert(payload.end(), nal.data, nal.data + nal.size);
        }
    }
    // Every slice of the picture travels in its one message; units without a slice are dropped.
    if (sliced) {
        payload[0] = idr ? kKeyFrame : kInterFrame;
        out.push_back(MessageOf(payload, timestamp));
    }
    return out;
}
