#include "offline_recorder/MovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <vector>

namespace {
// Video time counts frames of the movie's rate: a frame lands in the slot of its capture time, and
// a player that counts in frames of that rate sees every frame at a time of its own (in finer
// units, frames a period apart after a late one could share a player's frame slot).
constexpr int64_t kHundredNsPerSecond = 10000000;
constexpr int kAudioBitRate = 96000;
constexpr int kVideoGop = 50;
constexpr float kFullScale = 32768.0F;

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}
}  // namespace

struct CMovieWriter::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* videoFrame = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<float> pendingAudio;
  int64_t audioSamples = 0;
  int64_t lastVideoPts = -1;
  int sourceWidth = 0, sourceHeight = 0;
  bool headerWritten = false;
  bool finished = false;

  ~State() {
    sws_freeContext(scaler);
    av_frame_free(&videoFrame);
    av_frame_free(&audioFrame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Sends a frame (or the flush) and writes every packet that comes out.
  void drain(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return;
    while (avcodec_receive_packet(codec, packet) == 0) {
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  }

  void encodeAudioFrames(bool flushPartial) {
    const size_t frameSize = static_cast<size_t>(audio->frame_size);
    while (pendingAudio.size() >= frameSize || (flushPartial && !pendingAudio.empty())) {
      const size_t count = std::min(frameSize, pendingAudio.size());
      if (av_frame_make_writable(audioFrame) < 0) return;
      auto* out = reinterpret_cast<float*>(audioFrame->data[0]);
      std::copy_n(pendingAudio.begin(), count, out);
      std::fill(out + count, out + frameSize, 0.0F);
      pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + static_cast<ptrdiff_t>(count));
      audioFrame->pts = audioSamples;
      audioSamples += static_cast<int64_t>(count);
      drain(audio, audioStream, audioFrame);
    }
  }
};

CMovieWriter::CMovieWriter() = default;
CMovieWriter::~CMovieWriter() { finish(); }

bool CMovieWriter::open(const std::string& path, int width, int height, int frameRate, std::string& error) {
  std::lock_guard lock(mutex_);
  // The encoders' progress lines are not ours to print.
  av_log_set_level(AV_LOG_ERROR);
  if (frameRate <= 0) {
    error = "no frame rate";
    return false;
  }
  auto s = std::make_unique<State>();
  width = std::max(2, width & ~1);
  height = std::max(2, height & ~1);
  int rc = avformat_alloc_output_context2(&s->format, nullptr, "mov", path.c_str());
  if (rc < 0 || s->format == nullptr) {
    error = "no QuickTime muxer: " + avError(rc);
    return false;
  }
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (h264 == nullptr) h264 = avcodec_find_encoder(AV_CODEC_ID_H264);
  const AVCodec* aac = avcodec_find_encoder_by_name("aac");
  if (h264 == nullptr || aac == nullptr) {
    error = "no H.264 or AAC encoder";
    return false;
  }
  s->video = avcodec_alloc_context3(h264);
  s->video->width = width;
  s->video->height = height;
  s->video->pix_fmt = AV_PIX_FMT_YUV420P;
  s->video->time_base = AVRational{1, frameRate};
  s->video->framerate = AVRational{frameRate, 1};
  s->video->gop_size = kVideoGop;
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(s->video->priv_data, "preset", "veryfast", 0);
  if ((rc = avcodec_open2(s->video, h264, nullptr)) < 0) {
    error = "H.264 encoder: " + avError(rc);
    return false;
  }
  s->audio = avcodec_alloc_context3(aac);
  s->audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s->audio->sample_rate = kSampleRate;
  av_channel_layout_default(&s->audio->ch_layout, 1);
  s->audio->bit_rate = kAudioBitRate;
  s->audio->time_base = AVRational{1, kSampleRate};
  if (s->format->oformat->flags & AVFMT_GLOBALHEADER) s->audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if ((rc = avcodec_open2(s->audio, aac, nullptr)) < 0) {
    error = "AAC encoder: " + avError(rc);
    return false;
  }
  s->videoStream = avformat_new_stream(s->format, nullptr);
  s->audioStream = avformat_new_stream(s->format, nullptr);
  if (s->videoStream == nullptr || s->audioStream == nullptr) {
    error = "no streams";
    return false;
  }
  avcodec_parameters_from_context(s->videoStream->codecpar, s->video);
  s->videoStream->time_base = s->video->time_base;
  avcodec_parameters_from_context(s->audioStream->codecpar, s->audio);
  s->audioStream->time_base = s->audio->time_base;
  if ((rc = avio_open(&s->format->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) {
    error = "cannot create the file: " + avError(rc);
    return false;
  }
  if ((rc = avformat_write_header(s->format, nullptr)) < 0) {
    error = "header: " + avError(rc);
    return false;
  }
  s->headerWritten = true;
  s->packet = av_packet_alloc();
  s->videoFrame = av_frame_alloc();
  s->videoFrame->format = AV_PIX_FMT_YUV420P;
  s->videoFrame->width = width;
  s->videoFrame->height = height;
  s->audioFrame = av_frame_alloc();
  s->audioFrame->format = AV_SAMPLE_FMT_FLTP;
  s->audioFrame->nb_samples = s->audio->frame_size;
  s->audioFrame->sample_rate = kSampleRate;
  av_channel_layout_default(&s->audioFrame->ch_layout, 1);
  if (av_frame_get_buffer(s->videoFrame, 0) < 0 || av_frame_get_buffer(s->audioFrame, 0) < 0 || s->packet == nullptr) {
    error = "out of memory";
    return false;
  }
  state_ = std::move(s);
  return true;
}

bool CMovieWriter::writeVideo(const TRecorderImage& image, int64_t time100ns) {
  std::lock_guard lock(mutex_);
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  const size_t needed = static_cast<size_t>(std::max(image.width, 0)) * static_cast<size_t>(std::max(image.height, 0)) * 4;
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() < needed) return false;
  if (s.scaler == nullptr || image.width != s.sourceWidth || image.height != s.sourceHeight) {
    sws_freeContext(s.scaler);
    s.scaler = sws_getContext(image.width, image.height, AV_PIX_FMT_BGRA, s.video->width, s.video->height,
                              AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    s.sourceWidth = image.width;
    s.sourceHeight = image.height;
  }
  if (s.scaler == nullptr || av_frame_make_writable(s.videoFrame) < 0) return false;
  const uint8_t* source[1] = {image.pixels.data()};
  const int stride[1] = {image.width * 4};
  sws_scale(s.scaler, source, stride, 0, image.height, s.videoFrame->data, s.videoFrame->linesize);
  const int64_t rate = s.video->time_base.den;
  const int64_t slot = (time100ns * rate + kHundredNsPerSecond / 2) / kHundredNsPerSecond;
  s.videoFrame->pts = std::max(slot, s.lastVideoPts + 1);
  s.lastVideoPts = s.videoFrame->pts;
  s.drain(s.video, s.videoStream, s.videoFrame);
  return true;
}

void CMovieWriter::writeAudio(const int16_t* samples, size_t frames) {
  std::lock_guard lock(mutex_);
  if (!state_ || state_->finished || samples == nullptr) return;
  for (size_t i = 0; i < frames; ++i) state_->pendingAudio.push_back(static_cast<float>(samples[i]) / kFullScale);
  state_->encodeAudioFrames(false);
}

void CMovieWriter::finish() {
  std::lock_guard lock(mutex_);
  if (!state_ || state_->finished) return;
  State& s = *state_;
  s.finished = true;
  s.encodeAudioFrames(true);
  s.drain(s.video, s.videoStream, nullptr);
  s.drain(s.audio, s.audioStream, nullptr);
  if (s.headerWritten) av_write_trailer(s.format);
  state_.reset();
}
