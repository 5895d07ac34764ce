#include "bridge_codecs/AudioEncoder.h"

#include <gsl/narrow>

#include <array>
#include <cstring>

namespace {
// The sound format of each codec value 0 to 13, in the header byte's top four bits.
constexpr std::array<int, 14> kSoundFormatBits = {64, 80, 96, 176, 112, 128, 16, 48, 0, 32, 160, 192, 224, 240};
// The header's rate bits by the codec mode's rate index 0 to 3; 48000 Hz goes with 44100's code.
constexpr std::array<int, 4> kRateBits = {4, 8, 12, 12};
constexpr int kStereoBit = 1;
constexpr int kSixteenBitsBit = 2;
constexpr int kSixteenBits = 16;
constexpr int kBitsPerByte = 8;

int headerFor(TAudioCodec codec, const TMicrophoneMode& mode) {
  int header = codec >= 0 && static_cast<size_t>(codec) < kSoundFormatBits.size() ? kSoundFormatBits[static_cast<size_t>(codec)] : 0;
  if (mode.stereo) header |= kStereoBit;
  if (mode.rateIndex >= 0 && static_cast<size_t>(mode.rateIndex) < kRateBits.size()) header |= kRateBits[static_cast<size_t>(mode.rateIndex)];
  if (mode.bitsPerSample == kSixteenBits) header |= kSixteenBitsBit;
  return header;
}

TAudioSampleType sampleTypeOf(const TMicrophoneMode& mode) {
  switch (mode.bitsPerSample) {
    case 8: return sampleInt8;
    case 16: return sampleInt16;
    default: return sampleFloat;
  }
}
}  // namespace

unsigned CAudioEncoder::inputBytesPerSample() const {
  return input.bitsPerSample > 0 ? static_cast<unsigned>(input.bitsPerSample) / kBitsPerByte : 0;
}

size_t CAudioEncoder::unitOfInput(const std::array<size_t, kMicrophoneRates.size()>& framesByRateIndex,
                                  size_t available) const {
  if (input.rateIndex < 0 || static_cast<size_t>(input.rateIndex) >= framesByRateIndex.size()) return 0;
  const size_t need = framesByRateIndex[static_cast<size_t>(input.rateIndex)] * inputFrameBytes();
  return available >= need ? need : 0;
}

bool CAudioEncoder::init(const TMicrophoneMode& mode) {
  if (initialised && mode == input) return true;
  const std::optional<TMicrophoneMode> wanted = initInternal(mode);
  if (!wanted) return initialised;
  input = mode;
  coded = *wanted;
  header = headerFor(codec(), coded);
  const unsigned inRate = rateFromIndex(input.rateIndex);
  const unsigned outRate = rateFromIndex(coded.rateIndex);
  if (inRate != outRate) {
    resampler = IAudioResampler::createResampler(sampleTypeOf(input), packingInterleaved,
                                                 static_cast<int>(channelCount(input)), inRate, outRate);
  }
  initialised = true;
  return true;
}

size_t CAudioEncoder::encode(TAudioBlockView block, CBuffer<std::byte>& output) {
  output.clear();
  if (!initialised || block.second == 0) return 0;
  const size_t need = requiredData(block.second);
  if (need == 0 || need > block.second) return 0;
  work.clear();
  if (resampler) {
    resampler->manipulate({block.first, need}, &work);
  } else {
    work.assign(block.first, need);
  }
  if (work.unread() == 0) return 0;
  std::pair<std::byte*, size_t> codedBytes{nullptr, 0};
  encodeInternal({work.data(), work.unread()}, codedBytes);
  output.setSize(1 + codedBytes.second);
  output.bytes[0] = static_cast<std::byte>(gsl::narrow<uint8_t>(header));
  if (codedBytes.second != 0) std::memcpy(output.bytes.get() + 1, codedBytes.first, codedBytes.second);
  return need;
}
