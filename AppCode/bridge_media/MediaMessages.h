// Codec numbers and the first bytes of RTMP audio and video messages (the ZLV tag header layout).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

enum TAudioCodec : int32_t {
  kAudioNelly16 = 0,
  kAudioNelly8 = 1,
  kAudioNelly = 2,
  kAudioSpeex = 3,
  kAudioG711A = 4,
  kAudioG711U = 5,
  kAudioAdpcm = 6,
  kAudioPcmLE = 7,
  kAudioPcmPlatform = 8,
  kAudioMp3 = 9,
  kAudioAac = 10,
  kAudioOpus = 11,
  kAudioMp3_8k = 12,
  kAudioDeviceSpecific = 13,
  kAudioRawPcm = 14,
  kAudioUnknown = 15,
};

// 1, 3, 6 and 9 are header codec ids that no component handles.
enum TVideoCodec : int32_t {
  kVideoNone = 0,
  kVideoCodecId1 = 1,
  kVideoSorenson = 2,
  kVideoCodecId3 = 3,
  kVideoVp6 = 4,
  kVideoVp6Alpha = 5,
  kVideoCodecId6 = 6,
  kVideoAvc = 7,
  kVideoVp8 = 8,
  kVideoCodecId9 = 9,
  kVideoVp8AsVp6 = 10,
};

// The page's codec names, letter case ignored: "sorenson", "vp6", "vp8", "vp8asvp6".
std::pair<bool, TVideoCodec> codecFromStr(const std::wstring& name);

// The audio header byte.
class CSoundDescriptor {
 public:
  explicit CSoundDescriptor(int header = 0) : header_(header & 0xFF) {}
  TAudioCodec codec() const;
  int rate() const;
  int channels() const { return 1 + (header_ & 1); }
  int bitPerSample() const { return is16Bit() ? 16 : 8; }
  bool operator==(const CSoundDescriptor& other) const;

 private:
  int format() const { return header_ >> 4; }
  bool is16Bit() const { return format() == 12 || (header_ & 2) != 0; }
  int header_;
};

class CAudioMessage {
 public:
  CAudioMessage(std::chrono::milliseconds timestamp, std::pair<std::byte*, size_t> raw, bool owns);
  ~CAudioMessage();
  CAudioMessage(const CAudioMessage&) = delete;
  CAudioMessage& operator=(const CAudioMessage&) = delete;

  std::byte* rawData() const { return data_; }
  size_t rawLen() const { return length_; }
  const CSoundDescriptor& soundDescr() const { return descriptor_; }
  TAudioCodec codec() const { return descriptor_.codec(); }
  std::chrono::milliseconds timestamp() const { return timestamp_; }
  // The codec payload behind the header bytes; none for codecs 12 to 15 and short messages.
  std::byte* audioData() const;
  size_t audioDataLen() const;

 private:
  size_t headerBytes() const;
  std::chrono::milliseconds timestamp_;
  std::byte* data_;
  size_t length_;
  CSoundDescriptor descriptor_;
  bool owns_;
};

class CVideoMessage {
 public:
  CVideoMessage(std::chrono::milliseconds timestamp, std::pair<std::byte*, size_t> raw, bool owns);
  ~CVideoMessage();
  CVideoMessage(const CVideoMessage&) = delete;
  CVideoMessage& operator=(const CVideoMessage&) = delete;

  TVideoCodec codec() const;
  bool isKeyFrame() const { return length_ != 0 && (static_cast<uint8_t>(data_[0]) >> 4) == 1; }
  std::byte* videoData() const;
  size_t videoDataLen() const;
  std::chrono::milliseconds timestamp() const { return timestamp_; }

 private:
  size_t headerBytes() const;
  std::chrono::milliseconds timestamp_;
  std::byte* data_;
  size_t length_;
  bool owns_;
};
