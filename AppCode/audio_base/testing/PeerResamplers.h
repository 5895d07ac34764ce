// The resamplers ours is compared with: speexdsp's and libswresample's, for 16-bit interleaved
// PCM, fed block by block like ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SpeexResamplerState_;
struct SwrContext;

namespace audio_testing {

class CSpeexPeerResampler {
 public:
  CSpeexPeerResampler(unsigned channels, unsigned inRate, unsigned outRate, int quality);
  ~CSpeexPeerResampler();
  CSpeexPeerResampler(const CSpeexPeerResampler&) = delete;
  CSpeexPeerResampler& operator=(const CSpeexPeerResampler&) = delete;

  // Appends the output of `frames` input frames to `out`.
  void process(const int16_t* in, size_t frames, std::vector<int16_t>& out);
  // Input frames by which the output lags.
  int latency() const;

 private:
  SpeexResamplerState_* state_ = nullptr;
  unsigned channels_;
  unsigned inRate_;
  unsigned outRate_;
};

class CSwrPeerResampler {
 public:
  CSwrPeerResampler(unsigned channels, unsigned inRate, unsigned outRate);
  ~CSwrPeerResampler();
  CSwrPeerResampler(const CSwrPeerResampler&) = delete;
  CSwrPeerResampler& operator=(const CSwrPeerResampler&) = delete;

  void process(const int16_t* in, size_t frames, std::vector<int16_t>& out);

 private:
  SwrContext* context_ = nullptr;
  unsigned channels_;
  unsigned inRate_;
  unsigned outRate_;
};

}  // namespace audio_testing
