// Playback sessions and their registry of output players.
#include "media_audio/AudioPlayerSession.h"
#include "media_audio/CoreAudioPlayer.h"
#include "media_audio/MediaAudioServices.h"

#include "AudioDeviceFixture.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {
class AudioPlayerSessionTest : public AudioDeviceFixture {};
}  // namespace

TEST_F(AudioPlayerSessionTest, SessionsShareOnePlayerWhileAnyLives) {
  auto first = std::make_unique<CAudioPlayerSession>(48000, 16, 1, true);
  auto second = std::make_unique<CAudioPlayerSession>(22050, 16, 2, true);
  EXPECT_EQ(first->sessionId(), 1u);
  EXPECT_EQ(second->sessionId(), 2u);
  ASSERT_EQ(first->player(), second->player());
  EXPECT_TRUE(first->player()->running());
  // The second session's format does not change the player's.
  EXPECT_EQ(second->getSampleRate(), 48000u);
  EXPECT_TRUE(second->isSampleTypeAgnostic());
  EXPECT_EQ(devices->startedStreams(TAudioScope::kOutput), 1u);

  // Both feed the same player as streams of their own ids; the other rate is resampled.
  first->consumeAudioPacket(0ms, constant16(1000, 48000, 1, 100).get());
  second->consumeAudioPacket(0ms, constant16(1000, 22050, 2, 100).get());
  EXPECT_EQ(first->player()->streamCount(), 2u);
  EXPECT_EQ(first->bufferedDuration(), 600ms);
  EXPECT_TRUE(logged("Creating resampler: Rate:22050->48000, channels:2->1, sampleType:1->1 for streamId:2"));

  std::weak_ptr<CoreAudioPlayer> player = first->player();
  first.reset();
  EXPECT_FALSE(player.expired());
  EXPECT_EQ(player.lock()->streamCount(), 1u);
  second.reset();
  EXPECT_TRUE(player.expired());
  EXPECT_EQ(devices->startedStreams(TAudioScope::kOutput), 0u);

  // The next session makes a fresh player.
  CAudioPlayerSession third(48000, 16, 1, true);
  EXPECT_EQ(third.sessionId(), 3u);
  EXPECT_TRUE(third.player()->running());
}

TEST_F(AudioPlayerSessionTest, WithEchoCancellingOffEverySessionHasItsOwnPlayer) {
  setUseAec(L"false");
  auto one = std::make_unique<CAudioPlayerSession>(48000, 16, 1, true);
  auto two = std::make_unique<CAudioPlayerSession>(48000, 16, 1, true);
  auto three = std::make_unique<CAudioPlayerSession>(48000, 16, 1, true);
  EXPECT_TRUE(logged("AEC is off"));
  EXPECT_TRUE(logged("AudioSession using AudioPlayer at index: 3"));
  EXPECT_NE(one->player(), two->player());
  EXPECT_NE(two->player(), three->player());
  std::weak_ptr<CoreAudioPlayer> second = two->player();
  two.reset();
  EXPECT_TRUE(second.expired());
  EXPECT_TRUE(one->player()->running());
  EXPECT_TRUE(three->player()->running());
  // Once off, it stays off for the process.
  setUseAec(L"");
  CAudioPlayerSession four(48000, 16, 1, true);
  EXPECT_NE(four.player(), one->player());
}

TEST_F(AudioPlayerSessionTest, ACapitalFalseKeepsEchoCancellingOn) {
  setUseAec(L"False");
  CAudioPlayerSession one(48000, 16, 1, true);
  CAudioPlayerSession two(48000, 16, 1, true);
  EXPECT_EQ(one.player(), two.player());
  EXPECT_FALSE(logged("AEC is off"));
}

TEST_F(AudioPlayerSessionTest, APlayerThatNeverStartedIsReplaced) {
  devices->removeDevice(kSpeakers);
  CAudioPlayerSession broken(48000, 16, 1, true);
  EXPECT_FALSE(broken.player()->running());
  // Refused by the closed player, yet the session reports the packet taken.
  EXPECT_TRUE(broken.consumeAudioPacket(0ms, constant16(1, 48000, 1, 10).get()));
  devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
  CAudioPlayerSession working(48000, 16, 1, true);
  EXPECT_NE(working.player(), broken.player());
  EXPECT_TRUE(working.player()->running());
  EXPECT_FALSE(broken.player()->running());
}

TEST_F(AudioPlayerSessionTest, PlayerWideCallsReachTheSharedPlayer) {
  installMediaAudioServices();
  auto one = IAudioPlayer::createAudioPlayer(48000, 16, 1, true);
  auto two = IAudioPlayer::createAudioPlayer(48000, 16, 1, true);
  ASSERT_TRUE(one && two);
  ASSERT_NE(ISpeakerManager::getSpeakerManager(), nullptr);
  EXPECT_EQ(ISpeakerManager::getSpeakerManager()->getSpeakerName(0), L"Speakers (Built-in)");
  EXPECT_TRUE(one->setPlaybackRate(1.5));
  EXPECT_EQ(two->getPlaybackRate(), 1.5);
  one->setVolume(40);
  EXPECT_EQ(two->getVolume(), 40u);
  EXPECT_TRUE(two->setInitialBufferDuration(800ms));
  EXPECT_EQ(one->getInitialBufferDuration(), 800ms);
  // A stopped player refuses packets; the session still reports them taken.
  EXPECT_TRUE(one->stop());
  EXPECT_TRUE(two->consumeAudioPacket(0ms, constant16(1, 48000, 1, 10).get()));
  EXPECT_EQ(two->bufferedDuration(), 0ms);
  one.reset();
  two.reset();
  setAudioServiceFactories({});
}
