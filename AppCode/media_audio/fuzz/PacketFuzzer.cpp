// Decoded packets reach the output player as the decoders describe them: any rate, channel count,
// sample type and length, for any stream. Each input is a run of packets into a live player on
// the scripted devices, mixed and rendered after every packet.
#include "media_audio/CoreAudioPlayer.h"
#include "media_audio/SpeakerManager.h"

#include "audio_base/AudioLog.h"
#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "bridge_media/AudioPacket.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {
// Per packet: rate (4 bytes, little-endian), channels, sample type, stream, length in 16-byte units.
constexpr size_t kHeaderBytes = 8;
constexpr size_t kLengthUnit = 16;
constexpr std::array<unsigned, 3> kPlayerBits = {16, 32, 24};

struct TSetup {
  std::shared_ptr<CScriptedAudioDevices> devices = std::make_shared<CScriptedAudioDevices>();
  std::array<std::unique_ptr<CoreAudioPlayer>, kPlayerBits.size()> players;
  TSetup() {
    devices->addDevice(CScriptedAudioDevices::output(1, "Speakers"));
    devices->changeDefault(TAudioScope::kOutput, 1);
    IAudioDeviceSystem::install(devices);
    for (size_t i = 0; i < kPlayerBits.size(); ++i) {
      players[i] = std::make_unique<CoreAudioPlayer>(0, 48000, kPlayerBits[i], 1 + i % 2, true);
      players[i]->start();
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSetup setup;
  if (size < 1) return 0;
  CoreAudioPlayer& player = *setup.players[data[0] % kPlayerBits.size()];
  ++data;
  --size;
  std::array<std::byte, 128> block{};
  while (size >= kHeaderBytes) {
    uint32_t rate = 0;
    std::memcpy(&rate, data, sizeof rate);
    const unsigned channels = data[4];
    const auto type = static_cast<TAudioSampleType>(data[5] % 8);
    const uint64_t stream = data[6] % 4;
    size_t length = static_cast<size_t>(data[7]) * kLengthUnit;
    data += kHeaderBytes;
    size -= kHeaderBytes;
    length = std::min(length, size);
    auto packet = IAudioPacket::createFromBuffer(reinterpret_cast<const std::byte*>(data), length, rate, channels, type,
                                                 packingInterleaved);
    player.consumeAudioPacket(stream, std::chrono::milliseconds(0), packet.get());
    player.getPlayableData(block.data(), block.size());
    setup.devices->advance(std::chrono::milliseconds(3));
    if (stream == 3) player.removeStream(stream);
    data += length;
    size -= length;
  }
  setup.devices->clearRendered();
  return 0;
}
