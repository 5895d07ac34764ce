#include "vp6testing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "vp6enc/compressorinstance.h"

namespace vp6test {

Planes MakePicture(Pattern pattern, int width, int height, int frame) {
  Planes p;
  p.width = width;
  p.height = height;
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  p.y.resize(static_cast<size_t>(width) * height);
  p.u.resize(static_cast<size_t>(cw) * ch);
  p.v.resize(static_cast<size_t>(cw) * ch);
  std::mt19937 random(static_cast<uint32_t>(frame * 7919 + width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int value = 0;
      switch (pattern) {
        case Pattern::kGradient:
          value = (x * 3 + y * 2 + frame * 4) & 255;
          break;
        case Pattern::kMovingSquares: {
          const int sx = (x + frame * 3) / 24, sy = (y + frame * 2) / 24;
          value = ((sx + sy) & 1) ? 200 : 40;
          value += (x * 37 + y * 11) % 17;
          break;
        }
        case Pattern::kNoise:
          value = static_cast<int>(random() & 255);
          break;
        case Pattern::kTestCard: {
          const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
          value = static_cast<int>(128 + 90 * std::sin(fx * 12 + frame * 0.2) * std::cos(fy * 9 - frame * 0.1));
          if (((x + frame * 2) / 16 + y / 16) % 5 == 0) value = 235;
          break;
        }
      }
      p.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const size_t i = static_cast<size_t>(y) * cw + x;
      p.u[i] = static_cast<uint8_t>(pattern == Pattern::kNoise ? random() & 255 : 128 + ((x + frame) % 32) - 16);
      p.v[i] = static_cast<uint8_t>(pattern == Pattern::kNoise ? random() & 255 : 128 + ((y * 2 + frame) % 40) - 20);
    }
  }
  return p;
}

std::vector<uint8_t> PackI420(const Planes& p) {
  std::vector<uint8_t> out(p.y);
  out.insert(out.end(), p.u.begin(), p.u.end());
  out.insert(out.end(), p.v.begin(), p.v.end());
  return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double squared = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squared += d * d;
  }
  if (squared == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * n / squared);
}

std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& plane, int width, int height) {
  std::vector<uint8_t> out(plane.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(out.data() + static_cast<size_t>(y) * width, plane.data() + static_cast<size_t>(height - 1 - y) * width,
                width);
  }
  return out;
}

struct Decoder::State {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
};

Decoder::Decoder(bool alpha, bool flipped) : state_(std::make_unique<State>()) {
  const AVCodecID id = alpha ? AV_CODEC_ID_VP6A : (flipped ? AV_CODEC_ID_VP6 : AV_CODEC_ID_VP6F);
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) {
    error_ = "no VP6 decoder";
    return;
  }
  state_->context = avcodec_alloc_context3(codec);
  state_->context->thread_count = 1;
  if (avcodec_open2(state_->context, codec, nullptr) < 0) {
    error_ = "cannot open decoder";
    return;
  }
  state_->packet = av_packet_alloc();
  state_->frame = av_frame_alloc();
}

Decoder::~Decoder() {
  av_frame_free(&state_->frame);
  av_packet_free(&state_->packet);
  avcodec_free_context(&state_->context);
}

bool Decoder::Decode(const std::vector<uint8_t>& bytes, Planes* out) {
  if (!state_->packet) return false;
  std::vector<uint8_t> padded(bytes);
  padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  av_packet_unref(state_->packet);
  state_->packet->data = padded.data();
  state_->packet->size = static_cast<int>(bytes.size());
  int result = avcodec_send_packet(state_->context, state_->packet);
  state_->packet->data = nullptr;
  state_->packet->size = 0;
  if (result < 0) {
    error_ = "send_packet " + std::to_string(result);
    return false;
  }
  result = avcodec_receive_frame(state_->context, state_->frame);
  if (result < 0) {
    error_ = "receive_frame " + std::to_string(result);
    return false;
  }
  const AVFrame* f = state_->frame;
  out->width = f->width;
  out->height = f->height;
  auto copy = [](const uint8_t* data, int stride, int w, int h, std::vector<uint8_t>* plane) {
    plane->resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) std::memcpy(plane->data() + static_cast<size_t>(y) * w, data + static_cast<ptrdiff_t>(y) * stride, w);
  };
  copy(f->data[0], f->linesize[0], f->width, f->height, &out->y);
  copy(f->data[1], f->linesize[1], f->width / 2, f->height / 2, &out->u);
  copy(f->data[2], f->linesize[2], f->width / 2, f->height / 2, &out->v);
  if (f->format == AV_PIX_FMT_YUVA420P) {
    copy(f->data[3], f->linesize[3], f->width, f->height, &out->alpha);
  } else {
    out->alpha.clear();
  }
  return true;
}

DriverEncoder::DriverEncoder(uint32_t variant, int width, int height, uint32_t compression, int bitCount, bool alpha)
    : width_(width), height_(height) {
  DriverProcVP6(0, 0, vp6drv::kDrvLoad, 0, 0);
  vp6drv::OpenRequest open{sizeof(vp6drv::OpenRequest), vp6drv::kTypeVideoCompressor, variant, 0, 1};
  handle_ = static_cast<uint64_t>(DriverProcVP6(0, 0, vp6drv::kDrvOpen, 0, reinterpret_cast<intptr_t>(&open)));
  if (!handle_) return;
  if (alpha) {
    int32_t on = 1;
    DriverProcVP6(handle_, 0, vp6drv::kSetEncodeAlpha, reinterpret_cast<intptr_t>(&on), 0);
  }
  input_.size = sizeof(input_);
  input_.width = width;
  input_.height = height;
  input_.planes = 1;
  input_.bitCount = static_cast<uint16_t>(bitCount);
  input_.compression = compression;
  output_ = input_;
  output_.compression = variant;
  capacity_ = DriverProcVP6(handle_, 0, vp6drv::kCompressGetSize, reinterpret_cast<intptr_t>(&input_), 0);
  ok_ = DriverProcVP6(handle_, 0, vp6drv::kCompressBegin, reinterpret_cast<intptr_t>(&input_),
                      reinterpret_cast<intptr_t>(&output_)) == 0;
}

DriverEncoder::~DriverEncoder() {
  if (handle_) {
    DriverProcVP6(handle_, 0, vp6drv::kCompressEnd, 0, 0);
    DriverProcVP6(handle_, 0, vp6drv::kDrvClose, 0, 0);
  }
  DriverProcVP6(0, 0, vp6drv::kDrvFree, 0, 0);
}

int64_t DriverEncoder::BeginBanded(int instanceLimit, int bitsPerSecond) {
  constexpr int kKeyFrameFrequency = 360;
  constexpr int kFramesPerSecond = 30;
  vp6drv::FramesInfo info{};
  info.StreamCount = 1;
  info.InstanceLimit = instanceLimit;
  info.DataRates[0] = bitsPerSecond / 8;
  info.KeyFrameFrequency = kKeyFrameFrequency;
  info.RateNumerator = kFramesPerSecond;
  info.RateDenominator = 1;
  const int64_t result =
      DriverProcVP6(handle_, 0, vp6drv::kCompressFramesInfo, reinterpret_cast<intptr_t>(&info), 0);
  if (result != 0) return result;
  return DriverProcVP6(handle_, 0, vp6drv::kCompressBegin, reinterpret_cast<intptr_t>(&input_), 0);
}

int64_t DriverEncoder::Encode(const std::vector<uint8_t>& pixels, EncodedFrame* out, bool forceKey,
                              uint64_t timeStamp) {
  std::vector<uint8_t> buffer(static_cast<size_t>(capacity_));
  vp6drv::BitmapFormat format = output_;
  vp6drv::CompressRequest request{};
  uint32_t flags = forceKey ? 0x10 : 0;
  uint32_t chunk = 0;
  request.outputsUsed = 1;
  request.outputFormats[0] = &format;
  request.outputBuffers[0] = buffer.data();
  request.frameSize = static_cast<uint32_t>(buffer.size());
  request.inputFormat = &input_;
  request.inputPixels = pixels.data();
  request.frameFlags = &flags;
  request.chunkId = &chunk;
  if (timeStamp) DriverProcVP6(handle_, 0, vp6drv::kTimeStamp, reinterpret_cast<intptr_t>(&timeStamp), 8);
  const int64_t result =
      DriverProcVP6(handle_, 0, vp6drv::kCompress, reinterpret_cast<intptr_t>(&request), sizeof(request));
  out->bytes.assign(buffer.begin(), buffer.begin() + format.imageSize);
  out->key = (flags & 0x10) != 0;
  return result;
}

namespace {

Planes FromFrame(const vp6enc::YV12_BUFFER_CONFIG* f) {
  Planes p;
  p.width = f->y_width;
  p.height = f->y_height;
  p.y.resize(static_cast<size_t>(p.width) * p.height);
  p.u.resize(static_cast<size_t>(p.width / 2) * (p.height / 2));
  p.v.resize(p.u.size());
  for (int y = 0; y < p.height; ++y) std::memcpy(&p.y[static_cast<size_t>(y) * p.width], f->y_buffer + y * f->y_stride, p.width);
  for (int y = 0; y < p.height / 2; ++y) {
    std::memcpy(&p.u[static_cast<size_t>(y) * (p.width / 2)], f->u_buffer + y * f->uv_stride, p.width / 2);
    std::memcpy(&p.v[static_cast<size_t>(y) * (p.width / 2)], f->v_buffer + y * f->uv_stride, p.width / 2);
  }
  return p;
}

}  // namespace

Planes DriverEncoder::Reconstruction(bool alphaEncoder) const {
  const vp6enc::CompressorInstance* cpi = alphaEncoder ? instance()->alphaEncoder : instance()->mainEncoder;
  if (!cpi || !cpi->valid) return {};
  return FromFrame(cpi->lastFrame);
}

Planes DriverEncoder::Source() const {
  const vp6enc::SourceImage& s = instance()->source;
  Planes p;
  p.width = s.lumaWidth;
  p.height = s.lumaHeight;
  for (int y = 0; y < s.lumaHeight; ++y) {
    const uint8_t* row = s.y + static_cast<intptr_t>(y) * s.lumaStride;
    p.y.insert(p.y.end(), row, row + s.lumaWidth);
    if (s.alpha) {
      const uint8_t* a = s.alpha + static_cast<intptr_t>(y) * s.lumaStride;
      p.alpha.insert(p.alpha.end(), a, a + s.lumaWidth);
    }
  }
  for (int y = 0; y < s.chromaHeight; ++y) {
    const uint8_t* u = s.u + static_cast<intptr_t>(y) * s.chromaStride;
    const uint8_t* v = s.v + static_cast<intptr_t>(y) * s.chromaStride;
    p.u.insert(p.u.end(), u, u + s.chromaWidth);
    p.v.insert(p.v.end(), v, v + s.chromaWidth);
  }
  return p;
}

std::string EncodeDecodeMatches(DriverEncoder& encoder, const std::vector<std::vector<uint8_t>>& pictures,
                                SequenceStats* stats, Decoder* shared) {
  std::unique_ptr<Decoder> own;
  if (!shared) {
    own = std::make_unique<Decoder>(false, false);
    shared = own.get();
  }
  Decoder& decoder = *shared;
  if (!decoder.error().empty()) return decoder.error();
  for (size_t i = 0; i < pictures.size(); ++i) {
    EncodedFrame frame;
    const int64_t result = encoder.Encode(pictures[i], &frame);
    if (result != 0) return "compress returned " + std::to_string(result) + " at frame " + std::to_string(i);
    ++stats->frames;
    if (frame.bytes.empty()) {
      ++stats->emptyFrames;
      continue;
    }
    if (frame.key) {
      ++stats->keyFrames;
      stats->keyAt.push_back(static_cast<int>(i));
    }
    Planes decoded;
    if (!decoder.Decode(frame.bytes, &decoded)) return "frame " + std::to_string(i) + ": " + decoder.error();
    const Planes recon = encoder.Reconstruction();
    stats->widths.push_back(decoded.width);
    if (decoded.width != recon.width || decoded.height != recon.height) {
      return "size differs at frame " + std::to_string(i);
    }
    if (decoded.y != recon.y || decoded.u != recon.u || decoded.v != recon.v) {
      return "picture differs at frame " + std::to_string(i) + (frame.key ? " (key)" : "");
    }
  }
  return "";
}

}  // namespace vp6test
