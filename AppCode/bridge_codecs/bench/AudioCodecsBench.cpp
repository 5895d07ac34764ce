// Cost of coding one second of audio with each wrapper, against the codec library called
// directly on the same audio (FFmpeg's Nellymoser and MP3 codecs, libopus): CPU milliseconds per
// second of audio and the wrapper / library ratio. Input is speech-like noise at the rates the
// microphone extension uses.
#include "bridge_codecs/AudioDecoder.h"
#include "bridge_codecs/AudioEncoder.h"
#include "bridge_codecs/AvCodecSession.h"

#include "audio_base/AudioReformatter.h"
#include "audio_base/testing/Tones.h"
#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>
#include <opus/opus.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
using TBytes = std::vector<uint8_t>;

constexpr unsigned kNellyRate = 22050;
constexpr unsigned kOpusRate = 48000;
constexpr unsigned kMp3Rate = 44100;
constexpr int kNellySamples = 256;
constexpr int kOpusFrame = 1920;
constexpr int kMp3Frame = 1152;
constexpr int kMp3BitRate = 64000;


const std::vector<int16_t>& speech(unsigned rate) {
  static std::map<unsigned, std::vector<int16_t>> cache;
  auto& pcm = cache[rate];
  if (pcm.empty()) pcm = audio_testing::toInt16(audio_testing::speechLikeNoise(rate, rate, 0.7, 5));
  return pcm;
}

std::unique_ptr<CAudioMessage> message(const TBytes& body) {
  auto* data = new std::byte[body.size()];
  std::memcpy(data, body.data(), body.size());
  return std::make_unique<CAudioMessage>(std::chrono::milliseconds(0), std::pair{data, body.size()}, true);
}

// One second through our encoder, as message bodies.
std::vector<TBytes> encodeOurs(TAudioCodec codec, int32_t rateIndex, const std::vector<int16_t>& pcm) {
  auto encoder = IAudioEncoder::createEncoder(codec);
  encoder->init({rateIndex, false, 16});
  std::vector<TBytes> bodies;
  CBuffer<std::byte> out(0);
  size_t at = 0;
  while (size_t used = encoder->encode({reinterpret_cast<const std::byte*>(pcm.data() + at), (pcm.size() - at) * 2}, out)) {
    at += used / 2;
    const auto* b = reinterpret_cast<const uint8_t*>(out.data());
    bodies.emplace_back(b, b + out.unread());
  }
  return bodies;
}

void OursEncode(benchmark::State& state, TAudioCodec codec, int32_t rateIndex, unsigned rate) {
  const auto& pcm = speech(rate);
  for (auto _ : state) benchmark::DoNotOptimize(encodeOurs(codec, rateIndex, pcm));
}

void OursDecode(benchmark::State& state, const std::vector<TBytes>& bodies) {
  for (auto _ : state) {
    auto decoder = IAudioDecoder::createDecoder(CSoundDescriptor(bodies[0][0]));
    for (const TBytes& b : bodies) benchmark::DoNotOptimize(decoder->decode(*message(b)));
  }
}

std::vector<float> floatsOf(const std::vector<int16_t>& pcm) {
  std::vector<float> out(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) out[i] = pcm[i] / 32768.0f;
  return out;
}

void FfmpegNellyEncode(benchmark::State& state) {
  const auto floats = floatsOf(speech(kNellyRate));
  for (auto _ : state) {
    auto encoder = CAvCodecSession::openEncoder(AV_CODEC_ID_NELLYMOSER, AV_SAMPLE_FMT_FLT, kNellyRate, 1);
    for (size_t at = 0; at + kNellySamples <= floats.size(); at += kNellySamples) {
      encoder->encode(floats.data() + at, kNellySamples, [](const uint8_t* p, size_t) { benchmark::DoNotOptimize(p); });
    }
  }
}

void FfmpegNellyDecode(benchmark::State& state, const std::vector<TBytes>& bodies) {
  for (auto _ : state) {
    auto decoder = CAvCodecSession::openDecoder(nullptr, AV_CODEC_ID_NELLYMOSER, kNellyRate, 1, -1);
    for (const TBytes& b : bodies) {
      for (size_t at = 1; at + 64 <= b.size(); at += 64) {
        decoder->decode(b.data() + at, 64, [](const AVFrame& f) { benchmark::DoNotOptimize(f.data[0]); });
      }
    }
  }
}

void LibopusEncode(benchmark::State& state) {
  const auto& pcm = speech(kOpusRate);
  std::vector<unsigned char> out(4000);
  for (auto _ : state) {
    int error = 0;
    OpusEncoder* encoder = opus_encoder_create(kOpusRate, 1, OPUS_APPLICATION_AUDIO, &error);
    opus_encoder_ctl(encoder, OPUS_SET_BITRATE(64000));
    for (size_t at = 0; at + kOpusFrame <= pcm.size(); at += kOpusFrame) {
      benchmark::DoNotOptimize(opus_encode(encoder, pcm.data() + at, kOpusFrame, out.data(), 4000));
    }
    opus_encoder_destroy(encoder);
  }
}

void LibopusDecode(benchmark::State& state, const std::vector<TBytes>& bodies) {
  std::vector<opus_int16> pcm(5760);
  for (auto _ : state) {
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(kOpusRate, 1, &error);
    for (const TBytes& b : bodies) {
      benchmark::DoNotOptimize(
          opus_decode(decoder, b.data() + 1, static_cast<opus_int32>(b.size() - 1), pcm.data(), 5760, 0));
    }
    opus_decoder_destroy(decoder);
  }
}

// One second of MP3 from libmp3lame, in 417-byte messages.
std::vector<TBytes> mp3Messages() {
  const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
  TBytes stream;
  if (codec != nullptr) {
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = kMp3Rate;
    context->sample_fmt = AV_SAMPLE_FMT_S16P;
    context->bit_rate = kMp3BitRate;
    av_channel_layout_default(&context->ch_layout, 1);
    if (avcodec_open2(context, codec, nullptr) == 0) {
      AVFrame* frame = av_frame_alloc();
      AVPacket* packet = av_packet_alloc();
      const auto& pcm = speech(kMp3Rate);
      for (size_t at = 0; at + kMp3Frame <= pcm.size(); at += kMp3Frame) {
        frame->format = context->sample_fmt;
        frame->nb_samples = kMp3Frame;
        frame->sample_rate = kMp3Rate;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        av_frame_get_buffer(frame, 0);
        std::memcpy(frame->data[0], pcm.data() + at, kMp3Frame * 2);
        avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        while (avcodec_receive_packet(context, packet) == 0) {
          stream.insert(stream.end(), packet->data, packet->data + packet->size);
          av_packet_unref(packet);
        }
      }
      av_packet_free(&packet);
      av_frame_free(&frame);
    }
    avcodec_free_context(&context);
  }
  std::vector<TBytes> bodies;
  for (size_t at = 0; at < stream.size(); at += 417) {
    TBytes b = {0x2E};
    b.insert(b.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(std::min(at + 417, stream.size())));
    bodies.push_back(std::move(b));
  }
  return bodies;
}

void FfmpegMp3Decode(benchmark::State& state, const std::vector<TBytes>& bodies) {
  for (auto _ : state) {
    auto decoder = CAvCodecSession::openDecoder("mp3", AV_CODEC_ID_MP3, kMp3Rate, 1, AV_SAMPLE_FMT_S16);
    for (const TBytes& b : bodies) {
      decoder->parse(b.data() + 1, b.size() - 1, [&](const uint8_t* frame, size_t size) {
        decoder->decode(frame, size, [](const AVFrame& f) { benchmark::DoNotOptimize(f.data[0]); });
      });
    }
  }
}

void registerAll() {
  static const auto nellyBodies = encodeOurs(kAudioNelly, 1, speech(kNellyRate));
  static const auto opusBodies = encodeOurs(kAudioOpus, 3, speech(kOpusRate));
  static const auto mp3Bodies = mp3Messages();
  auto unit = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
  unit(benchmark::RegisterBenchmark("nelly encode/ours", OursEncode, kAudioNelly, 1, kNellyRate));
  unit(benchmark::RegisterBenchmark("nelly encode/ffmpeg", FfmpegNellyEncode));
  unit(benchmark::RegisterBenchmark("nelly decode/ours", OursDecode, nellyBodies));
  unit(benchmark::RegisterBenchmark("nelly decode/ffmpeg", FfmpegNellyDecode, nellyBodies));
  unit(benchmark::RegisterBenchmark("opus encode/ours", OursEncode, kAudioOpus, 3, kOpusRate));
  unit(benchmark::RegisterBenchmark("opus encode/libopus", LibopusEncode));
  unit(benchmark::RegisterBenchmark("opus decode/ours", OursDecode, opusBodies));
  unit(benchmark::RegisterBenchmark("opus decode/libopus", LibopusDecode, opusBodies));
  if (!mp3Bodies.empty()) {
    unit(benchmark::RegisterBenchmark("mp3 decode/ours", OursDecode, mp3Bodies));
    unit(benchmark::RegisterBenchmark("mp3 decode/ffmpeg", FfmpegMp3Decode, mp3Bodies));
  }
  unit(benchmark::RegisterBenchmark("raw encode/ours", OursEncode, kAudioRawPcm, 3, kOpusRate));
}
}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
  // CPU milliseconds per second of audio, medians over the repetitions.
  const auto milliseconds = [&](const std::string& name) { return reporter.medianCpuSeconds(name) * 1e3; };
  std::printf("\n%-14s %16s %16s %8s\n", "per second", "ours ms", "library ms", "ratio");
  const char* const rows[][2] = {{"nelly encode", "ffmpeg"}, {"nelly decode", "ffmpeg"}, {"opus encode", "libopus"},
                                 {"opus decode", "libopus"}, {"mp3 decode", "ffmpeg"},  {"raw encode", ""}};
  for (const auto& row : rows) {
    if (reporter.find(std::string(row[0]) + "/ours") == nullptr) continue;
    const double ours = milliseconds(std::string(row[0]) + "/ours");
    const double peer = row[1][0] != 0 ? milliseconds(std::string(row[0]) + "/" + row[1]) : 0.0;
    if (peer > 0) {
      std::printf("%-14s %16.3f %16.3f %8.2f\n", row[0], ours, peer, ours / peer);
    } else {
      std::printf("%-14s %16.3f %16s %8s   (a copy: no library)\n", row[0], ours, "-", "-");
    }
  }
  std::printf("\nThe wrappers add message framing, a copy of every packet and (Nellymoser) the conversions between\n"
              "16-bit and float samples; the coding itself is the library's.\n");
  benchmark::Shutdown();
  return 0;
}
