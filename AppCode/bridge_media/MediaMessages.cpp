#include "bridge_media/MediaMessages.h"

#include <algorithm>
#include <array>
#include <cwctype>

namespace {
constexpr std::array<TAudioCodec, 16> kFormatToCodec = {
    kAudioPcmPlatform, kAudioAdpcm, kAudioMp3,  kAudioPcmLE, kAudioNelly16, kAudioNelly8, kAudioNelly,  kAudioG711A,
    kAudioG711U,       kAudioUnknown, kAudioAac, kAudioSpeex, kAudioOpus,   kAudioUnknown, kAudioMp3_8k, kAudioDeviceSpecific};
constexpr std::array<int, 4> kRateTable = {5512, 11025, 22050, 44100};
}  // namespace

std::pair<bool, TVideoCodec> codecFromStr(const std::wstring& name) {
  std::wstring lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  static const std::pair<const wchar_t*, TVideoCodec> kNames[] = {
      {L"sorenson", kVideoSorenson}, {L"vp6", kVideoVp6}, {L"vp8", kVideoVp8}, {L"vp8asvp6", kVideoVp8AsVp6}};
  for (const auto& [text, codec] : kNames) {
    if (lower == text) return {true, codec};
  }
  return {false, kVideoNone};
}

TAudioCodec CSoundDescriptor::codec() const { return kFormatToCodec[static_cast<size_t>(format())]; }

int CSoundDescriptor::rate() const {
  switch (format()) {
    case 5: return 8000;
    case 11: return 16000;
    case 12: return 48000;
    default: return kRateTable[static_cast<size_t>((header_ >> 2) & 3)];
  }
}

bool CSoundDescriptor::operator==(const CSoundDescriptor& other) const {
  return codec() == other.codec() && rate() == other.rate() && (header_ & 1) == (other.header_ & 1) &&
         is16Bit() == other.is16Bit();
}

CAudioMessage::CAudioMessage(std::chrono::milliseconds timestamp, std::pair<std::byte*, size_t> raw, bool owns)
    : timestamp_(timestamp),
      data_(raw.first),
      length_(raw.first != nullptr ? raw.second : 0),
      descriptor_(length_ != 0 ? static_cast<int>(static_cast<uint8_t>(data_[0])) : 0),
      owns_(owns) {}

CAudioMessage::~CAudioMessage() {
  if (owns_) delete[] data_;
}

size_t CAudioMessage::headerBytes() const {
  const TAudioCodec c = codec();
  if (c > kAudioOpus) return 0;
  return c == kAudioAac ? 2 : 1;
}

std::byte* CAudioMessage::audioData() const {
  const size_t header = headerBytes();
  return header == 0 || length_ <= header ? nullptr : data_ + header;
}

size_t CAudioMessage::audioDataLen() const {
  const size_t header = headerBytes();
  return header == 0 || length_ <= header ? 0 : length_ - header;
}

CVideoMessage::CVideoMessage(std::chrono::milliseconds timestamp, std::pair<std::byte*, size_t> raw, bool owns)
    : timestamp_(timestamp), data_(raw.first), length_(raw.first != nullptr ? raw.second : 0), owns_(owns) {}

CVideoMessage::~CVideoMessage() {
  if (owns_) delete[] data_;
  timestamp_ = std::chrono::milliseconds(0);
  data_ = nullptr;
  length_ = 0;
  owns_ = true;
}

TVideoCodec CVideoMessage::codec() const {
  if (length_ == 0) return kVideoNone;
  const int id = static_cast<uint8_t>(data_[0]) & 0x0F;
  if (id > 9) return kVideoNone;
  if (id != kVideoVp6) return static_cast<TVideoCodec>(id);
  if (length_ < 2) return kVideoNone;
  switch (static_cast<uint8_t>(data_[1])) {
    case 2: return kVideoVp8AsVp6;
    // Any other byte is the size adjustment of a VP6 frame whose size is not a whole number of
    // macroblocks (1366 wide, for one).
    default: return kVideoVp6;
  }
}

size_t CVideoMessage::headerBytes() const {
  switch (codec()) {
    case kVideoSorenson:
    case kVideoVp6:
    case kVideoVp6Alpha:
    case kVideoVp8:
    case kVideoCodecId9: return 1;
    case kVideoAvc: return 5;
    case kVideoVp8AsVp6: return 2;
    default: return 0;
  }
}

std::byte* CVideoMessage::videoData() const {
  const size_t header = headerBytes();
  return header == 0 || length_ <= header ? nullptr : data_ + header;
}

size_t CVideoMessage::videoDataLen() const {
  const size_t header = headerBytes();
  return header == 0 || length_ <= header ? 0 : length_ - header;
}
