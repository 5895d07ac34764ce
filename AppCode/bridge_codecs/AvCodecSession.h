// One FFmpeg audio decoder or encoder with its packet and frame, freed together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

class CAvCodecSession {
 public:
  // The decoder of that name (else of that codec id), for `channels` at `rate`; empty when FFmpeg
  // has none or cannot open it. `sampleFormat` is the format asked for (an AVSampleFormat, or -1).
  static std::unique_ptr<CAvCodecSession> openDecoder(const char* name, int codecId, int rate, int channels,
                                                      int sampleFormat);
  // The encoder for that codec id taking `sampleFormat` at `rate`.
  static std::unique_ptr<CAvCodecSession> openEncoder(int codecId, int sampleFormat, int rate, int channels);
  ~CAvCodecSession();
  CAvCodecSession(const CAvCodecSession&) = delete;
  CAvCodecSession& operator=(const CAvCodecSession&) = delete;

  // Decodes one packet and hands every frame it gives to `sink`. 0, or FFmpeg's error.
  int decode(const uint8_t* data, size_t size, const std::function<void(const AVFrame&)>& sink);
  // Encodes `samples` (one frame of the encoder's frame size, in its sample format) and hands
  // every packet it gives to `sink`. 0, or FFmpeg's error.
  int encode(const void* samples, int frames, const std::function<void(const uint8_t*, size_t)>& sink);

  // Splits a byte stream into the codec's frames, keeping a partial frame for the next call; for
  // every whole frame calls `frame`. Needs a session opened with a parser.
  bool hasParser() const { return parser != nullptr; }
  void parse(const uint8_t* bytes, size_t size, const std::function<void(const uint8_t*, size_t)>& sink);

  AVCodecContext* codec() const { return context; }

 private:
  CAvCodecSession() = default;

  AVCodecContext* context = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> parseInput;
};
