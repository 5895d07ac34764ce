#include "bridge_codecs/AvCodecSession.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <gsl/narrow>

#include <cstring>
#include <limits>

std::unique_ptr<CAvCodecSession> CAvCodecSession::openDecoder(const char* name, int codecId, int rate, int channels,
                                                              int sampleFormat) {
  const AVCodec* codec = name != nullptr ? avcodec_find_decoder_by_name(name) : nullptr;
  if (codec == nullptr) codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
  if (codec == nullptr) return nullptr;
  std::unique_ptr<CAvCodecSession> session(new CAvCodecSession);
  session->context = avcodec_alloc_context3(codec);
  if (session->context == nullptr) return nullptr;
  session->context->sample_rate = rate;
  av_channel_layout_default(&session->context->ch_layout, channels);
  if (sampleFormat >= 0) session->context->request_sample_fmt = static_cast<AVSampleFormat>(sampleFormat);
  session->packet = av_packet_alloc();
  session->frame = av_frame_alloc();
  if (session->packet == nullptr || session->frame == nullptr || avcodec_open2(session->context, codec, nullptr) < 0) {
    return nullptr;
  }
  session->parser = av_parser_init(codecId);
  return session;
}

std::unique_ptr<CAvCodecSession> CAvCodecSession::openEncoder(int codecId, int sampleFormat, int rate, int channels) {
  const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(codecId));
  if (codec == nullptr) return nullptr;
  std::unique_ptr<CAvCodecSession> session(new CAvCodecSession);
  session->context = avcodec_alloc_context3(codec);
  if (session->context == nullptr) return nullptr;
  session->context->sample_rate = rate;
  session->context->sample_fmt = static_cast<AVSampleFormat>(sampleFormat);
  av_channel_layout_default(&session->context->ch_layout, channels);
  session->packet = av_packet_alloc();
  session->frame = av_frame_alloc();
  if (session->packet == nullptr || session->frame == nullptr || avcodec_open2(session->context, codec, nullptr) < 0) {
    return nullptr;
  }
  return session;
}

CAvCodecSession::~CAvCodecSession() {
  // An encoder still holds the frames of its delay: drained, they are not reported as lost.
  if (context != nullptr && packet != nullptr && avcodec_is_open(context) && av_codec_is_encoder(context->codec) &&
      avcodec_send_frame(context, nullptr) == 0) {
    while (avcodec_receive_packet(context, packet) == 0) av_packet_unref(packet);
  }
  if (parser != nullptr) av_parser_close(parser);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
}

int CAvCodecSession::decode(const uint8_t* data, size_t size, const std::function<void(const AVFrame&)>& sink) {
  av_packet_unref(packet);
  // FFmpeg's decoders read ahead of a packet's end; the packet's own buffer carries the padding.
  int result = av_new_packet(packet, gsl::narrow<int>(size));
  if (result < 0) return result;
  if (size != 0) std::memcpy(packet->data, data, size);
  result = avcodec_send_packet(context, packet);
  if (result < 0) return result;
  while ((result = avcodec_receive_frame(context, frame)) >= 0) {
    sink(*frame);
    av_frame_unref(frame);
  }
  return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
}

int CAvCodecSession::encode(const void* samples, int frames, const std::function<void(const uint8_t*, size_t)>& sink) {
  av_frame_unref(frame);
  frame->format = context->sample_fmt;
  frame->nb_samples = frames;
  frame->sample_rate = context->sample_rate;
  int result = av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
  if (result < 0 || (result = av_frame_get_buffer(frame, 0)) < 0) return result;
  std::memcpy(frame->data[0], samples,
              static_cast<size_t>(frames) * static_cast<size_t>(av_get_bytes_per_sample(context->sample_fmt)) *
                  static_cast<size_t>(context->ch_layout.nb_channels));
  result = avcodec_send_frame(context, frame);
  if (result < 0) return result;
  while ((result = avcodec_receive_packet(context, packet)) >= 0) {
    sink(packet->data, static_cast<size_t>(packet->size));
    av_packet_unref(packet);
  }
  return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
}

void CAvCodecSession::parse(const uint8_t* bytes, size_t size, const std::function<void(const uint8_t*, size_t)>& sink) {
  if (size > static_cast<size_t>(std::numeric_limits<int>::max())) throw gsl::narrowing_error();
  // The parser reads ahead of the bytes' end too.
  parseInput.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  if (size != 0) std::memcpy(parseInput.data(), bytes, size);
  const uint8_t* data = parseInput.data();
  while (size != 0) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(parser, context, &out, &outSize, data, gsl::narrow<int>(size), AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    if (used < 0) return;
    data += used;
    size -= static_cast<size_t>(used);
    if (outSize > 0) sink(out, static_cast<size_t>(outSize));
    if (used == 0 && outSize <= 0) return;
  }
}
