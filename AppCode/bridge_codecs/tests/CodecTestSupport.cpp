#include "CodecTestSupport.h"

#include "testpeers/runprogram.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace codec_testing {
namespace {
constexpr uint8_t kFlvAudioTag = 8;
constexpr size_t kFlvHeaderBytes = 9;
constexpr size_t kFlvTagHeaderBytes = 11;
constexpr unsigned kOpusRate = 48000;

void put24(std::string& out, uint32_t v) {
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}
void put32(std::string& out, uint32_t v) {
  put24(out, v >> 8);
  out += static_cast<char>(v);
}
uint32_t get24(const TBytes& b, size_t at) { return (uint32_t{b[at]} << 16) | (uint32_t{b[at + 1]} << 8) | b[at + 2]; }

void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(what);
}
}  // namespace

std::unique_ptr<CAudioMessage> message(const TBytes& body) {
  auto* data = new std::byte[body.size() != 0 ? body.size() : 1];
  if (!body.empty()) std::memcpy(data, body.data(), body.size());
  return std::make_unique<CAudioMessage>(std::chrono::milliseconds(0), std::pair{data, body.size()}, true);
}

std::vector<int16_t> pcmOf(const IAudioPacket& packet) {
  std::vector<int16_t> pcm(packet.size() / sizeof(int16_t));
  if (!pcm.empty()) std::memcpy(pcm.data(), packet.audioData(), pcm.size() * sizeof(int16_t));
  return pcm;
}

void writeFlv(const std::filesystem::path& path, const std::vector<TBytes>& bodies,
              const std::vector<size_t>& samplesPerBody, unsigned rate) {
  std::string out = "FLV";
  out += '\x01';
  out += '\x04';  // audio only
  put32(out, kFlvHeaderBytes);
  put32(out, 0);
  uint64_t samples = 0;
  for (size_t i = 0; i < bodies.size(); ++i) {
    const auto milliseconds = static_cast<uint32_t>(samples * 1000 / rate);
    out += static_cast<char>(kFlvAudioTag);
    put24(out, static_cast<uint32_t>(bodies[i].size()));
    put24(out, milliseconds & 0xFFFFFF);
    out += static_cast<char>(milliseconds >> 24);
    put24(out, 0);
    out.append(reinterpret_cast<const char*>(bodies[i].data()), bodies[i].size());
    put32(out, static_cast<uint32_t>(kFlvTagHeaderBytes + bodies[i].size()));
    samples += samplesPerBody[i];
  }
  std::ofstream(path, std::ios::binary) << out;
}

std::vector<TBytes> readFlvAudio(const std::filesystem::path& path) {
  const TBytes file = readFile(path);
  std::vector<TBytes> bodies;
  size_t at = kFlvHeaderBytes + 4;
  while (at + kFlvTagHeaderBytes <= file.size()) {
    const uint8_t type = file[at];
    const size_t size = get24(file, at + 1);
    const size_t body = at + kFlvTagHeaderBytes;
    if (body + size > file.size()) break;
    if (type == kFlvAudioTag) bodies.emplace_back(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(body + size));
    at = body + size + 4;
  }
  return bodies;
}

void writeOggOpus(const std::filesystem::path& path, const std::vector<TBytes>& packets, int channels,
                  int frameSamples) {
  AVFormatContext* output = nullptr;
  check(avformat_alloc_output_context2(&output, nullptr, "ogg", path.c_str()), "ogg muxer");
  AVStream* stream = avformat_new_stream(output, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  stream->codecpar->codec_id = AV_CODEC_ID_OPUS;
  stream->codecpar->sample_rate = kOpusRate;
  av_channel_layout_default(&stream->codecpar->ch_layout, channels);
  stream->time_base = {1, static_cast<int>(kOpusRate)};
  // The identification header: version 1, channels, no pre-skip, 48000 Hz, no gain, family 0.
  const uint8_t head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, static_cast<uint8_t>(channels), 0, 0,
                            0x80, 0xBB, 0, 0, 0, 0, 0};
  stream->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(head) + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(stream->codecpar->extradata, head, sizeof(head));
  stream->codecpar->extradata_size = sizeof(head);
  check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "open");
  check(avformat_write_header(output, nullptr), "header");
  AVPacket* packet = av_packet_alloc();
  int64_t pts = 0;
  for (const TBytes& p : packets) {
    check(av_new_packet(packet, static_cast<int>(p.size())), "packet");
    std::memcpy(packet->data, p.data(), p.size());
    packet->pts = packet->dts = pts;
    packet->duration = frameSamples;
    packet->stream_index = 0;
    av_packet_rescale_ts(packet, {1, static_cast<int>(kOpusRate)}, stream->time_base);
    check(av_interleaved_write_frame(output, packet), "write");
    pts += frameSamples;
  }
  av_packet_free(&packet);
  check(av_write_trailer(output), "trailer");
  avio_closep(&output->pb);
  avformat_free_context(output);
}

TBytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string runFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const auto result = quenth::testpeers::RunProgram(command, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 0) << result.Describe();
  return result.output;
}

std::vector<int16_t> ffmpegDecode(const std::filesystem::path& path, const std::string& decoder) {
  const std::string raw = runFfmpeg({"-c:a", decoder, "-i", path.string(), "-f", "s16le", "-"});
  std::vector<int16_t> pcm(raw.size() / sizeof(int16_t));
  if (!pcm.empty()) std::memcpy(pcm.data(), raw.data(), pcm.size() * sizeof(int16_t));
  return pcm;
}

}  // namespace codec_testing
