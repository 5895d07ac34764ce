#include "audio_base/testing/PeerResamplers.h"

#include <speex/speex_resampler.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <stdexcept>

namespace audio_testing {
namespace {
// Output frames a block may give beyond its share, for the filters' tails.
constexpr size_t kOutputSlack = 64;

size_t outputRoom(size_t frames, unsigned inRate, unsigned outRate) {
  return frames * outRate / inRate + kOutputSlack;
}
}  // namespace

CSpeexPeerResampler::CSpeexPeerResampler(unsigned channels, unsigned inRate, unsigned outRate, int quality)
    : channels_(channels), inRate_(inRate), outRate_(outRate) {
  int error = 0;
  state_ = speex_resampler_init(channels, inRate, outRate, quality, &error);
  if (state_ == nullptr || error != RESAMPLER_ERR_SUCCESS) throw std::runtime_error("speex_resampler_init");
}

CSpeexPeerResampler::~CSpeexPeerResampler() { speex_resampler_destroy(state_); }

void CSpeexPeerResampler::process(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
  const size_t start = out.size();
  out.resize(start + outputRoom(frames, inRate_, outRate_) * channels_);
  auto inFrames = static_cast<spx_uint32_t>(frames);
  auto outFrames = static_cast<spx_uint32_t>((out.size() - start) / channels_);
  speex_resampler_process_interleaved_int(state_, in, &inFrames, out.data() + start, &outFrames);
  out.resize(start + outFrames * channels_);
}

int CSpeexPeerResampler::latency() const { return speex_resampler_get_input_latency(state_); }

CSwrPeerResampler::CSwrPeerResampler(unsigned channels, unsigned inRate, unsigned outRate)
    : channels_(channels), inRate_(inRate), outRate_(outRate) {
  AVChannelLayout layout;
  av_channel_layout_default(&layout, static_cast<int>(channels));
  if (swr_alloc_set_opts2(&context_, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(outRate), &layout,
                          AV_SAMPLE_FMT_S16, static_cast<int>(inRate), 0, nullptr) < 0 ||
      swr_init(context_) < 0) {
    swr_free(&context_);
    throw std::runtime_error("swr_init");
  }
}

CSwrPeerResampler::~CSwrPeerResampler() { swr_free(&context_); }

void CSwrPeerResampler::process(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
  const size_t start = out.size();
  const size_t room = outputRoom(frames, inRate_, outRate_);
  out.resize(start + room * channels_);
  auto* target = reinterpret_cast<uint8_t*>(out.data() + start);
  const auto* source = reinterpret_cast<const uint8_t*>(in);
  const int produced = swr_convert(context_, &target, static_cast<int>(room), &source, static_cast<int>(frames));
  out.resize(start + static_cast<size_t>(produced > 0 ? produced : 0) * channels_);
}

}  // namespace audio_testing
