// The output player's stream side: buffering, latency control, pruning, conversion and mixing,
// driven without a real device through the scripted device system.
#include "media_audio/CoreAudioPlayer.h"

#include "AudioDeviceFixture.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {
constexpr unsigned kRate = 48000;
constexpr size_t kBytesPerMs16Mono = kRate * 2 / 1000;

class CoreAudioPlayerTest : public AudioDeviceFixture {
 protected:
  std::unique_ptr<CoreAudioPlayer> makePlayer(bool live, unsigned bits = 16, unsigned channels = 1) {
    auto player = std::make_unique<CoreAudioPlayer>(0, kRate, bits, channels, live);
    EXPECT_TRUE(player->deviceOpen());
    return player;
  }
  // Mixes `ms` milliseconds of 16-bit mono away.
  static void drain(CoreAudioPlayer& player, unsigned ms) {
    std::vector<std::byte> sink(ms * kBytesPerMs16Mono);
    player.getPlayableData(sink.data(), sink.size());
  }
};
}  // namespace

TEST_F(CoreAudioPlayerTest, FirstPacketFollowsHalfASecondOfSilence) {
  auto player = makePlayer(true);
  ASSERT_TRUE(player->start());
  EXPECT_TRUE(player->consumeAudioPacket(7, 0ms, constant16(100, kRate, 1, 10).get()));
  EXPECT_EQ(player->bufferedDuration(7), 510ms);
  EXPECT_EQ(player->bufferedDuration(8), 0ms);
  EXPECT_EQ(player->bufferedDuration(), 0ms);
  EXPECT_EQ(player->totalPruned(7), 0ms);
  EXPECT_EQ(player->streamCount(), 1u);
}

// 300 ms buffered when a packet arrives is an underflow (target 630 ms); 301 ms is not (600 ms).
TEST_F(CoreAudioPlayerTest, UnderflowAtThreeHundredMillisecondsRaisesTheTarget) {
  struct Case {
    unsigned drainMs;
    std::chrono::milliseconds expectedPruned;
  };
  for (const Case& c : {Case{210, 170ms}, Case{209, 201ms}}) {
    auto player = makePlayer(true);
    player->consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 10).get());
    drain(*player, c.drainMs);
    player->consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 500).get());
    EXPECT_EQ(player->totalPruned(1), c.expectedPruned) << "drained " << c.drainMs;
  }
}

TEST_F(CoreAudioPlayerTest, TargetRisesAfterAnUnderflowThenDecays) {
  auto player = makePlayer(true);
  player->consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 10).get());
  drain(*player, 510);
  // Each packet is larger than any target, so what stays buffered is the target itself.
  auto big = constant16(1, kRate, 1, 2000);
  player->consumeAudioPacket(1, 0ms, big.get());
  EXPECT_EQ(player->bufferedDuration(1), 630ms);
  std::chrono::milliseconds expected = 630ms;
  for (int i = 0; i < 33; ++i) {
    player->consumeAudioPacket(1, 0ms, big.get());
    expected += 30ms;
    ASSERT_EQ(player->bufferedDuration(1), expected) << "packet " << i;
  }
  EXPECT_EQ(expected, 1620ms);
  player->consumeAudioPacket(1, 0ms, big.get());  // clears the rising flag
  EXPECT_EQ(player->bufferedDuration(1), 1620ms);
  player->consumeAudioPacket(1, 0ms, big.get());
  EXPECT_EQ(player->bufferedDuration(1), 1619ms);
}

TEST_F(CoreAudioPlayerTest, PrunesTheOldestAudioAboveTheTarget) {
  auto player = makePlayer(true);
  player->consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 10).get());
  // 510 ms buffered + 240 ms = 750 ms against a 600 ms target.
  player->consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 240).get());
  EXPECT_EQ(player->totalPruned(1), 150ms);
  EXPECT_EQ(player->bufferedDuration(1), 600ms);
  player->removeStream(1);
  EXPECT_EQ(player->streamCount(), 0u);
  EXPECT_EQ(player->totalPruned(1), 150ms);  // kept after the stream went
}

TEST_F(CoreAudioPlayerTest, WithoutLiveModeNothingIsPruned) {
  auto player = makePlayer(false);
  for (int i = 0; i < 5; ++i) player->consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 1000).get());
  EXPECT_EQ(player->bufferedDuration(1), 5500ms);
  EXPECT_EQ(player->totalPruned(1), 0ms);
  player->clearBufferedAudio(1);
  EXPECT_EQ(player->bufferedDuration(1), 0ms);
  EXPECT_EQ(player->streamCount(), 1u);
}

TEST_F(CoreAudioPlayerTest, ZeroVolumeRefusesOrPausesByMode) {
  auto offline = makePlayer(false);
  offline->setVolume(0);
  EXPECT_FALSE(offline->consumeAudioPacket(1, 0ms, constant16(1, kRate, 1, 10).get()));
  EXPECT_EQ(offline->streamCount(), 0u);

  auto live = makePlayer(true);
  live->consumeAudioPacket(1, 0ms, constant16(500, kRate, 1, 10).get());
  live->setVolume(0);
  EXPECT_TRUE(live->consumeAudioPacket(1, 0ms, constant16(500, kRate, 1, 10).get()));
  std::vector<std::byte> out(128, std::byte{1});
  EXPECT_EQ(live->getPlayableData(out.data(), out.size()), 0u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::byte b) { return b == std::byte{0}; }));
  live->setVolume(100);
  EXPECT_EQ(live->getPlayableData(out.data(), out.size()), 128u);
}

TEST_F(CoreAudioPlayerTest, MixingSaturatesAtTheSampleLimits) {
  struct Case {
    unsigned bits;
    int64_t a;
    int64_t b;
    int64_t sum;
  };
  const Case cases[] = {{16, 30000, 10000, 32767},
                        {16, -30000, -10000, -32768},
                        {16, 0, 32767, 32767},
                        {16, 1200, -200, 1000},
                        {32, 2000000000, 2000000000, 2147483647},
                        {32, -2000000000, -2000000000, -2147483648LL}};
  for (const Case& c : cases) {
    auto player = makePlayer(false, c.bits);
    const TAudioSampleType type = c.bits == 16 ? sampleInt16 : sampleInt32;
    const size_t size = c.bits / 8;
    for (auto [stream, value] : {std::pair{1u, c.a}, std::pair{2u, c.b}}) {
      std::vector<std::byte> bytes(CoreAudioPlayer::kMinMixSamples * size);
      for (size_t i = 0; i < CoreAudioPlayer::kMinMixSamples; ++i) {
        if (c.bits == 16) {
          const auto v = static_cast<int16_t>(value);
          std::memcpy(bytes.data() + i * size, &v, size);
        } else {
          const auto v = static_cast<int32_t>(value);
          std::memcpy(bytes.data() + i * size, &v, size);
        }
      }
      auto p = IAudioPacket::createFromBuffer(bytes.data(), bytes.size(), kRate, 1, type, packingInterleaved);
      ASSERT_TRUE(player->consumeAudioPacket(stream, 0ms, p.get()));
    }
    // Past the half second of silence both streams start with.
    std::vector<std::byte> silence(kRate / 2 * size);
    ASSERT_EQ(player->getPlayableData(silence.data(), silence.size()), silence.size());
    std::vector<std::byte> out(CoreAudioPlayer::kMinMixSamples * size);
    ASSERT_EQ(player->getPlayableData(out.data(), out.size()), out.size());
    int64_t mixed = 0;
    if (c.bits == 16) {
      int16_t v;
      std::memcpy(&v, out.data(), sizeof v);
      mixed = v;
    } else {
      int32_t v;
      std::memcpy(&v, out.data(), sizeof v);
      mixed = v;
    }
    EXPECT_EQ(mixed, c.sum) << c.bits << " bits: " << c.a << " + " << c.b;
  }
}

TEST_F(CoreAudioPlayerTest, AStreamShortOfSixtyFourSamplesWaits) {
  auto player = makePlayer(false);
  player->consumeAudioPacket(1, 0ms, constant16(1000, kRate, 1, 100).get());
  player->consumeAudioPacket(2, 0ms, constant16(3000, kRate, 1, 100).get());
  drain(*player, 600);  // both streams empty now
  player->consumeAudioPacket(1, 0ms, packet16(std::vector<int16_t>(63, 5000), kRate).get());
  player->consumeAudioPacket(2, 0ms, packet16(std::vector<int16_t>(64, 7000), kRate).get());
  std::vector<int16_t> out(64);
  ASSERT_EQ(player->getPlayableData(reinterpret_cast<std::byte*>(out.data()), 128), 128u);
  EXPECT_EQ(out[0], 7000);
  player->consumeAudioPacket(1, 0ms, packet16({5000}, kRate).get());
  ASSERT_EQ(player->getPlayableData(reinterpret_cast<std::byte*>(out.data()), 128), 128u);
  EXPECT_EQ(out[0], 5000);
  EXPECT_EQ(player->bufferedDuration(1), 0ms);
}

TEST_F(CoreAudioPlayerTest, OtherBitDepthsMixSilence) {
  for (unsigned bits : {8u, 24u}) {
    auto player = makePlayer(false, bits);
    EXPECT_EQ(player->audioSampleType(), sampleInt8);
    std::vector<std::byte> bytes(960, std::byte{0x40});
    auto p = IAudioPacket::createFromBuffer(bytes.data(), bytes.size(), kRate, 1, sampleInt8, packingInterleaved);
    player->consumeAudioPacket(1, 0ms, p.get());
    std::vector<std::byte> out(128, std::byte{1});
    EXPECT_EQ(player->getPlayableData(out.data(), out.size()), 0u);
    EXPECT_EQ(out[0], std::byte{0});
  }
}

TEST_F(CoreAudioPlayerTest, MatchingPacketsAreAppendedUnchanged) {
  auto player = makePlayer(false);
  std::vector<int16_t> ramp(256);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i * 100 - 9000);
  player->consumeAudioPacket(1, 0ms, packet16(ramp, kRate).get());
  drain(*player, 500);
  std::vector<int16_t> out(ramp.size());
  player->getPlayableData(reinterpret_cast<std::byte*>(out.data()), out.size() * 2);
  EXPECT_EQ(out, ramp);
  EXPECT_FALSE(logged("Creating resampler: Rate:48000->48000, channels:1->1, sampleType:1->1 for streamId:1"));
}

TEST_F(CoreAudioPlayerTest, OtherRatesAndChannelCountsAreConvertedFirst) {
  auto player = makePlayer(false);
  // 100 ms of 44.1 kHz stereo becomes 100 ms of 48 kHz mono.
  player->consumeAudioPacket(3, 0ms, constant16(2000, 44100, 2, 100).get());
  EXPECT_TRUE(logged("Creating resampler: Rate:44100->48000, channels:2->1, sampleType:1->1 for streamId:3"));
  EXPECT_NEAR(static_cast<double>(player->bufferedDuration(3).count()), 600.0, 1.0);
  drain(*player, 500);
  std::vector<int16_t> out(64);
  player->getPlayableData(reinterpret_cast<std::byte*>(out.data()), 128);
  EXPECT_EQ(out[10], 2000);
  // A second packet of the same kind keeps the converter.
  logLines.clear();
  player->consumeAudioPacket(3, 0ms, constant16(2000, 44100, 2, 100).get());
  EXPECT_TRUE(logLines.empty());
  // Playing twice as fast converts to half the rate.
  EXPECT_FALSE(player->setPlaybackRate(0));
  EXPECT_FALSE(player->setPlaybackRate(-1));
  EXPECT_FALSE(player->setPlaybackRate(1.0));
  EXPECT_TRUE(player->setPlaybackRate(2.0));
  player->consumeAudioPacket(4, 0ms, constant16(1, kRate, 1, 10).get());
  EXPECT_TRUE(logged("Creating resampler: Rate:48000->24000, channels:1->1, sampleType:1->1 for streamId:4"));
}

TEST_F(CoreAudioPlayerTest, APartialFrameIsDroppedSoChannelsStayInPlace) {
  auto player = makePlayer(false, 16, 2);
  player->consumeAudioPacket(1, 0ms, packet16({7, 8, 9}, kRate, 2).get());  // a frame and a half
  std::vector<int16_t> frames;
  for (int i = 0; i < 64; ++i) frames.insert(frames.end(), {100, 200});
  player->consumeAudioPacket(1, 0ms, packet16(frames, kRate, 2).get());
  std::vector<std::byte> silence(kRate / 2 * 4);
  player->getPlayableData(silence.data(), silence.size());
  std::vector<int16_t> out(4);
  ASSERT_EQ(player->getPlayableData(reinterpret_cast<std::byte*>(out.data()), 8), 8u);
  EXPECT_EQ(out, (std::vector<int16_t>{7, 8, 100, 200}));
}

TEST_F(CoreAudioPlayerTest, ImplausiblePacketFormatsAreRefused) {
  auto player = makePlayer(true);
  for (auto [rate, channels] : {std::pair{1u, 1u}, std::pair{999u, 1u}, std::pair{400000u, 1u}, std::pair{48000u, 9u}}) {
    EXPECT_FALSE(player->consumeAudioPacket(1, 0ms, constant16(1, rate, channels, 10).get())) << rate << "/" << channels;
  }
  EXPECT_EQ(player->streamCount(), 0u);
  EXPECT_TRUE(player->consumeAudioPacket(1, 0ms, constant16(1, 8000, 2, 10).get()));
}
