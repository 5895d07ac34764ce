#include "platformplayer/recorder/H264RecordingEncoder.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/PlayerTrace.h"
#include "platformplayer/recorder/H264AnnexBSplitter.h"

extern "C" {
#include <libswscale/swscale.h>
#include <x264.h>
}

namespace {

constexpr int32_t kThreadKind = 137;
constexpr int32_t kSearchRange = 32;
constexpr useconds_t kIdleWaitUs = 1000;
constexpr int32_t kStopWaitMs = 100;

bool ApplySettings(const H264RecordingSettings& settings, int width, int height, x264_param_t* param) {
    // The fast preset keeps up with the stage in real time; no look-ahead and no B-frames, so each
    // picture comes out of the encode call that took it.
    if (x264_param_default_preset(param, "veryfast", "zerolatency") < 0) return false;
    param->i_csp = X264_CSP_I420;
    param->i_width = width;
    param->i_height = height;
    param->i_level_idc = settings.level;
    param->i_keyint_max = settings.keyFrameInterval > 0 ? settings.keyFrameInterval : 1;
    param->i_keyint_min = param->i_keyint_max;
    param->i_scenecut_threshold = 0;  // key frames at the interval alone
    param->i_fps_num = static_cast<uint32_t>(settings.frameRate > 0 ? settings.frameRate : 1);
    param->i_fps_den = 1;
    param->i_frame_reference = 1;
    param->analyse.i_me_range = kSearchRange;
    param->b_interlaced = 0;
    // One slice per picture, so that a slice completes a sample.
    param->i_threads = 1;
    param->b_sliced_threads = 0;
    param->i_bframe = 0;
    param->b_annexb = 1;
    param->b_repeat_headers = 1;
    param->i_log_level = X264_LOG_ERROR;
    const H264RateControl control = H264RateControl::From(settings);
    if (control.qualityMode) {
        param->rc.i_rc_method = X264_RC_CQP;
        param->rc.i_qp_constant = control.quantiser;
        // The same quantiser for every picture type.
        param->rc.f_ip_factor = 1;
        param->rc.f_pb_factor = 1;
    } else {
        const int kbits = control.bitRate / 1000;
        param->rc.i_rc_method = X264_RC_ABR;
        param->rc.i_bitrate = kbits;
        param->rc.i_vbv_max_bitrate = kbits;
        param->rc.i_vbv_buffer_size = kbits;
        param->rc.f_vbv_buffer_init = 0;
    }
    const char* profile = settings.profile == 0 ? "baseline" : settings.profile == 1 ? "main" : nullptr;
    return profile != nullptr && x264_param_apply_profile(param, profile) == 0;
}

void TraceSettings(const H264RecordingSettings& settings, const x264_param_t& param) {
    PlayerTrace("Settings:: \n");
    const std::pair<const char*, int> fields[] = {
        {"profile_id", settings.profile},           {"level_id", param.i_level_idc},
        {"idr_interval", param.i_keyint_max},       {"def_horizontal_size", settings.width},
        {"def_vertical_size", settings.height},     {"num_reference_frames", param.i_frame_reference},
        {"search_range", param.analyse.i_me_range}, {"bit_rate_mode", param.rc.i_rc_method == X264_RC_CQP ? 1 : 0},
        {"bit_rate", param.rc.i_bitrate * 1000},    {"quant_pI", param.rc.i_qp_constant},
    };
    for (const auto& [name, value] : fields) PlayerTrace("%35s : %d\n", name, value);
    PlayerTrace("%35s : %f\n", "frame_rate", static_cast<double>(param.i_fps_num) / param.i_fps_den);
    PlayerTrace("Settings Ended:: \n");
}

}  // namespace

struct H264RecordingEncoder::Picture {
    x264_picture_t picture;
};

H264RecordingEncoder::H264RecordingEncoder(H264RecordingClient* client) : m_client(client), m_thread(kThreadKind) {}

H264RecordingEncoder::~H264RecordingEncoder() {
    WaitForEnd();
    if (m_encoder != nullptr) x264_encoder_close(m_encoder);
    if (m_picture != nullptr) {
        x264_picture_clean(&m_picture->picture);
        delete m_picture;
    }
    sws_freeContext(m_scaler);
}

bool H264RecordingEncoder::Configure(const H264RecordingSettings& settings) {
    if (m_encoder != nullptr || settings.width <= 0 || settings.height <= 0 ||
        (settings.bytesPerPixel != 3 && settings.bytesPerPixel != 4)) {
        return false;
    }
    m_settings = settings;
    // 4:2:0 pictures have even sizes, and the SPS crops in steps of two: an odd size is encoded
    // one pixel larger, its extra column or row repeating the edge.
    const int width = (settings.width + 1) & ~1;
    const int height = (settings.height + 1) & ~1;
    x264_param_t param;
    if (!ApplySettings(settings, width, height, &param)) return false;
    TraceSettings(settings, param);
    const AVPixelFormat source = settings.bytesPerPixel == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    m_scaler = sws_getContext(width, height, source, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                              nullptr, nullptr, nullptr);
    if (m_scaler == nullptr) return false;
    m_picture = new Picture();
    if (x264_picture_alloc(&m_picture->picture, X264_CSP_I420, width, height) < 0) {
        delete m_picture;
        m_picture = nullptr;
        return false;
    }
    m_encoder = x264_encoder_open(&param);
    return m_encoder != nullptr;
}

bool H264RecordingEncoder::Submit(std::vector<uint8_t>&& frame, int64_t timestamp) {
    const size_t expected = size_t(m_settings.width) * size_t(m_settings.height) * size_t(m_settings.bytesPerPixel);
    if (m_encoder == nullptr || frame.size() < expected || m_busy.load()) return false;
    if (!m_thread.IsRunning()) m_thread.Start(&ThreadEntry, this, 0, "H264Encoder");
    TMutexLocker locked(&m_lock);
    // Busy from here until the frame is encoded: a frame handed over is never replaced unencoded.
    m_busy.store(true);
    m_pendingFrame = std::move(frame);
    m_pendingTime = timestamp;
    m_hasPending = true;
    return true;
}

void H264RecordingEncoder::WaitForEnd() {
    while (m_thread.IsRunning()) {
        m_thread.RequestStop();
        m_thread.Stop(kStopWaitMs);
    }
}

void H264RecordingEncoder::ThreadEntry(void* self) { static_cast<H264RecordingEncoder*>(self)->EncodeLoop(); }

void H264RecordingEncoder::EncodeLoop() {
    for (;;) {
        // Read before the frame is looked at: a frame handed over before the stop is still
        // encoded, so that every frame counted as recorded is in the file.
        const bool stopping = m_thread.IsStopRequested();
        {
            TMutexLocker locked(&m_lock);
            if (m_hasPending) {
                EncodePending();
                m_busy.store(false);
            }
        }
        if (stopping) return;
        usleep(kIdleWaitUs);
    }
}

void H264RecordingEncoder::EncodePending() {
    const int width = m_settings.width;
    const int height = m_settings.height;
    const int pixel = m_settings.bytesPerPixel;
    const int stride = width * pixel;
    // The last stored row is the stage's top row.
    const uint8_t* top = m_pendingFrame.data() + size_t(stride) * size_t(height - 1);
    int topStride = -stride;
    const int encodedWidth = EncodedWidth();
    const int encodedHeight = EncodedHeight();
    if (encodedWidth != width || encodedHeight != height) {
        // Padded top-down, repeating the last column and row, so that the colour conversion
        // works on whole 2x2 blocks.
        const int paddedStride = encodedWidth * pixel;
        m_padded.resize(size_t(paddedStride) * size_t(encodedHeight));
        for (int y = 0; y < encodedHeight; ++y) {
            const uint8_t* from = top - ptrdiff_t(std::min(y, height - 1)) * stride;
            uint8_t* to = m_padded.data() + size_t(y) * size_t(paddedStride);
            std::memcpy(to, from, size_t(stride));
            if (encodedWidth != width) std::memcpy(to + stride, from + stride - pixel, size_t(pixel));
        }
        top = m_padded.data();
        topStride = paddedStride;
    }
    const uint8_t* const source[] = {top, nullptr, nullptr, nullptr};
    const int sourceStride[] = {topStride, 0, 0, 0};
    x264_picture_t& picture = m_picture->picture;
    sws_scale(m_scaler, source, sourceStride, 0, encodedHeight, picture.img.plane, picture.img.i_stride);
    picture.i_pts = m_frameNumber++;
    picture.i_type = X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(m_encoder, &nals, &nalCount, &picture, &out);
    // The units of one call lie one behind the other in one buffer.
    if (size > 0 && nalCount > 0)
        SplitAnnexBOutput(nals[0].p_payload, static_cast<size_t>(size), m_pendingTime, m_client);
    m_pendingFrame.clear();
    m_pendingTime = 0;
    m_hasPending = false;
}
