#include "webrtc/Vp8Encoder.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

namespace webrtc {
namespace {
constexpr int kCpuUsed = 10;          // fastest real-time setting of libvpx's VP8
constexpr int kMinQuantizer = 2;
constexpr int kMaxQuantizer = 56;
constexpr int kKeyFrameMaxDistance = 3000;
constexpr int kBitsPerPixelPerFrameMilli = 80;  // default rate: 0.08 bit a pixel and frame
constexpr int kMinDefaultKbps = 300;
constexpr int kMaxDefaultKbps = 2500;
}  // namespace

struct Vp8Encoder::Codec {
  vpx_codec_ctx_t ctx{};
  vpx_codec_enc_cfg_t cfg{};
  vpx_image_t image{};
  int width = 0;
  int height = 0;
  std::int64_t pts = 0;
  ~Codec() { vpx_codec_destroy(&ctx); }
};

Vp8Encoder::Vp8Encoder(VideoConfig config, int maxBitrateKbps) : config_(config), maxBitrateKbps_(maxBitrateKbps) {}

Vp8Encoder::~Vp8Encoder() = default;

int Vp8Encoder::targetBitrate(int width, int height) const {
  const long long fps = config_.frameRate > 0 ? config_.frameRate : 30;
  const long long kbps = static_cast<long long>(width) * height * fps * kBitsPerPixelPerFrameMilli / 1000 / 1000;
  int rate = static_cast<int>(std::clamp<long long>(kbps, kMinDefaultKbps, kMaxDefaultKbps));
  if (maxBitrateKbps_ > 0) rate = std::min(rate, maxBitrateKbps_);
  return rate;
}

bool Vp8Encoder::open(int width, int height) {
  codec_.reset();
  auto codec = std::make_unique<Codec>();
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &codec->cfg, 0) != VPX_CODEC_OK) return false;
  codec->cfg.g_w = static_cast<unsigned>(width);
  codec->cfg.g_h = static_cast<unsigned>(height);
  codec->cfg.g_timebase = {1, 1000};
  codec->cfg.g_lag_in_frames = 0;
  codec->cfg.g_threads = 2;
  codec->cfg.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
  codec->cfg.rc_end_usage = VPX_CBR;
  codec->cfg.rc_target_bitrate = static_cast<unsigned>(targetBitrate(width, height));
  codec->cfg.rc_min_quantizer = kMinQuantizer;
  codec->cfg.rc_max_quantizer = kMaxQuantizer;
  codec->cfg.kf_mode = VPX_KF_AUTO;
  codec->cfg.kf_max_dist = kKeyFrameMaxDistance;
  if (vpx_codec_enc_init(&codec->ctx, vpx_codec_vp8_cx(), &codec->cfg, 0) != VPX_CODEC_OK) return false;
  vpx_codec_control(&codec->ctx, VP8E_SET_CPUUSED, kCpuUsed);
  vpx_codec_control(&codec->ctx, VP8E_SET_STATIC_THRESHOLD, 1);
  codec->width = width;
  codec->height = height;
  codec_ = std::move(codec);
  keyFrameWanted_ = true;
  return true;
}

void Vp8Encoder::process(MediaUnit&& unit, const Emit& emit) {
  auto* frame = std::get_if<VideoFrame>(&unit);
  if (!frame || frame->buffer.format != PixelFormat::kI420 || !frame->buffer.data) return;
  const VideoBuffer& buffer = frame->buffer;
  const std::size_t w = static_cast<std::size_t>(buffer.width);
  const std::size_t h = static_cast<std::size_t>(buffer.height);
  const std::size_t cw = (w + 1) / 2;
  const std::size_t ch = (h + 1) / 2;
  if (buffer.width <= 0 || buffer.height <= 0 || buffer.data->size() < w * h + 2 * cw * ch) return;
  if (!codec_ || codec_->width != buffer.width || codec_->height != buffer.height) {
    if (!open(buffer.width, buffer.height)) return;
  }
  if (int rate = pendingBitrate_.exchange(-1); rate >= 0) {
    maxBitrateKbps_ = rate;
    codec_->cfg.rc_target_bitrate = static_cast<unsigned>(targetBitrate(codec_->width, codec_->height));
    vpx_codec_enc_config_set(&codec_->ctx, &codec_->cfg);
  }
  // libvpx reads the planes only; it takes them as writable pointers.
  auto* base = const_cast<unsigned char*>(buffer.data->data());
  vpx_img_wrap(&codec_->image, VPX_IMG_FMT_I420, buffer.width, buffer.height, 1, base);
  codec_->image.planes[VPX_PLANE_Y] = base;
  codec_->image.planes[VPX_PLANE_U] = base + w * h;
  codec_->image.planes[VPX_PLANE_V] = base + w * h + cw * ch;
  codec_->image.stride[VPX_PLANE_Y] = buffer.width;
  codec_->image.stride[VPX_PLANE_U] = static_cast<int>(cw);
  codec_->image.stride[VPX_PLANE_V] = static_cast<int>(cw);
  const vpx_enc_frame_flags_t flags = keyFrameWanted_.exchange(false) ? VPX_EFLAG_FORCE_KF : 0;
  const std::int64_t pts = codec_->pts++;
  if (vpx_codec_encode(&codec_->ctx, &codec_->image, pts, 1, flags, VPX_DL_REALTIME) != VPX_CODEC_OK) return;
  vpx_codec_iter_t iter = nullptr;
  while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec_->ctx, &iter)) {
    if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    EncodedFrame encoded;
    const auto* bytes = static_cast<const std::uint8_t*>(pkt->data.frame.buf);
    encoded.data.assign(bytes, bytes + pkt->data.frame.sz);
    encoded.keyFrame = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    // 90 kHz wraps in 32 bits after 13 hours: the timestamp is taken modulo 2^32 from 64 bits.
    encoded.rtpTimestamp = static_cast<std::uint32_t>(frame->timestampMs * (kRtpClockRate / 1000));
    encoded.width = buffer.width;
    encoded.height = buffer.height;
    emit(MediaUnit(std::move(encoded)));
  }
}

}  // namespace webrtc
