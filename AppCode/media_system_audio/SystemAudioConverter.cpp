#include "media_system_audio/SystemAudioConverter.h"

#include <optional>

namespace {
constexpr unsigned kMaxSourceChannels = 32;
constexpr double kMaxSourceRate = 768000;

std::optional<TAudioSampleType> sampleTypeOf(const TAudioStreamFormat& format) {
  return sampleTypeOfPcm(format.isFloat, format.bitsPerChannel);
}
}  // namespace

std::unique_ptr<CSystemAudioConverter> CSystemAudioConverter::create(const TAudioStreamFormat& source,
                                                                     TAudioStatus& status) {
  const auto type = sampleTypeOf(source);
  const auto rate = static_cast<unsigned>(source.sampleRate);
  if (!type || source.channels == 0 || source.channels > kMaxSourceChannels || source.sampleRate < 1 ||
      source.sampleRate > kMaxSourceRate || rate != source.sampleRate) {
    status = kAudioErrBadFormat;
    return nullptr;
  }
  auto reformatter =
      IAudioReformatter::createReformatter(*type, static_cast<int>(source.channels), sampleInt16, kOutputChannels);
  std::unique_ptr<IAudioResampler> resampler;
  if (rate != kOutputRate) {
    resampler = IAudioResampler::createResampler(sampleInt16, packingInterleaved, kOutputChannels, rate, kOutputRate);
  }
  status = kAudioOk;
  return std::unique_ptr<CSystemAudioConverter>(
      new CSystemAudioConverter(source, std::move(reformatter), std::move(resampler)));
}

CSystemAudioConverter::CSystemAudioConverter(const TAudioStreamFormat& source,
                                             std::unique_ptr<IAudioReformatter> reformatter,
                                             std::unique_ptr<IAudioResampler> resampler)
    : source_(source), reformatter_(std::move(reformatter)), resampler_(std::move(resampler)) {}

bool CSystemAudioConverter::convert(const std::byte* data, size_t length, std::vector<std::byte>& out) {
  out.clear();
  const size_t frameBytes = source_.bytesPerFrame();
  length -= length % frameBytes;
  if (data == nullptr || length == 0) return length == 0;
  if (!reformatter_->manipulate({data, length}, &mono_)) return false;
  CBuffer<std::byte>* result = &mono_;
  if (resampler_) {
    if (!resampler_->manipulate({mono_.data(), mono_.unread()}, &resampled_)) return false;
    result = &resampled_;
  }
  out.assign(result->data(), result->data() + result->unread());
  return true;
}
