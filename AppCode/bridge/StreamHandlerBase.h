// The receiving side of one page stream: received video messages wait in a bounded queue and are
// decoded on the stream's own video thread, paced by their timestamps, and each decoded frame
// goes to the page.
//
// Threads: messages arrive on the library's callback thread; commands come from the renderer
// thread; decoding runs on the "VideoDecompress" and "AudioDecompress" threads (the platform's
// "Video decompressor" and "Audio decompressor", shortened to Linux's 15 characters). Locks: the
// audio queue's before the video queue's when both are held (a recorded stream's timeline);
// the player and statistics locks are taken alone. None is held while the page, the decoder or
// the player is called.
#pragma once

#include "bridge/IConnectionHandler.h"

#include "bridge_media/MemoryBitmap.h"
#include "bridge_codecs/AudioDecoder.h"
#include "bridge_videocodecs/VideoDecompressor.h"
#include "media/AudioServices.h"
#include "zmpcommon/bytebuffer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

enum TStreamType : int { kStreamAudio = 0, kStreamVideo = 1 };

class CStreamHandlerBase {
 public:
  // Received video waits in a queue of at most this many messages; a server that sends faster
  // than we decode loses the queue and the stream waits for its next key frame.
  static constexpr size_t kMaxQueuedVideo = 256;
  static constexpr std::chrono::milliseconds kInitialBufferDuration{500};
  // Received audio beyond this many messages drops the oldest.
  static constexpr size_t kMaxQueuedAudio = 512;

  CStreamHandlerBase(std::string streamId, IConnectionHandler* handler, bool offlinePlayback);
  virtual ~CStreamHandlerBase();
  CStreamHandlerBase(const CStreamHandlerBase&) = delete;
  CStreamHandlerBase& operator=(const CStreamHandlerBase&) = delete;

  bool setVolume(int volume);
  void clearBufferedAVData();
  void pauseStream(bool pause);
  std::pair<size_t, size_t> getBufferedAvCount();
  bool dispatchJsonVal(Json::Value&& event);
  // Video messages lost to a full queue.
  uint64_t droppedVideoMessages() const { return droppedVideo_.load(); }
  uint64_t droppedAudioMessages() const { return droppedAudio_.load(); }
  void defaultSpeakerChanged();
  // The mean level (0 to 100) of the last ten decoded audio packets.
  long getActivityLevel() const;
  // Received audio packets decoded so far.
  uint64_t decodedAudioPackets() const { return levelCount_.load(); }

  // Arrival statistics of decoded live audio: gaps between local arrivals and between
  // timestamps, each capped at the initial buffer duration plus a millisecond.
  using TGapHistogram = IConnectionHandler::TGapHistogram;
  std::pair<TGapHistogram, TGapHistogram> getAudioPacketTimeMaps() const;
  // The last packets' (local arrival time, timestamp), oldest first.
  static constexpr size_t kPacketTimeLogSize = 5000;
  using TPacketTime = std::pair<std::chrono::milliseconds, std::chrono::milliseconds>;
  std::vector<TPacketTime> getAudioPacketTimes() const;

 protected:
  using Clock = std::chrono::steady_clock;
  struct TAVData {
    std::chrono::milliseconds timestamp;
    std::shared_ptr<zmp::IByteBuffer> payload;
    std::chrono::milliseconds localTime;
  };

  // Library callback thread.
  void onVideoMessage(std::chrono::milliseconds timestamp, std::shared_ptr<zmp::IByteBuffer>&& payload);
  void onAudioMessage(std::chrono::milliseconds timestamp, std::shared_ptr<zmp::IByteBuffer>&& payload);
  void CleanupVideoThread();
  void CleanupAudioThread();
  bool isLiveStream() const;
  void setStreamName(std::string name);
  std::string streamName() const;
  void setLiveOverride(bool live) { liveOverride_ = live ? kLive : kRecorded; }

  const std::string streamId_;
  IConnectionHandler* const handler_;

 private:
  void checkForewardSeek(std::chrono::milliseconds timestamp, TStreamType type);
  void checkRecordedTimeline(std::chrono::milliseconds timestamp, TStreamType type);
  void EnsureVideoThread();
  void LiveVideoDecompressorThread();
  void RecVideoDecompressorThread();
  void HandleVideoMessage(std::chrono::milliseconds timestamp, zmp::IByteBuffer::Block data);
  std::optional<TAVData> nextDue(bool live);
  void EnsureAudioThread();
  void LiveAudioDecompressorThread();
  void RecAudioDecompressorThread();
  void countLiveArrival(std::chrono::milliseconds localTime, std::chrono::milliseconds timestamp,
                        std::chrono::milliseconds previousLocal, std::chrono::milliseconds previousTimestamp);
  void HandleAudioMessage(CAudioMessage&& message);
  void sendSilencePacketOfDuration(std::chrono::milliseconds end, std::chrono::milliseconds duration,
                                   TAudioSampleType type, unsigned rate, unsigned channels, TSamplePacking packing);
  bool createAudioPlayer(const CSoundDescriptor& descriptor);
  std::shared_ptr<IAudioPlayer> player() const;
  std::chrono::milliseconds localTimeNow();

  const bool offlinePlayback_;
  mutable std::mutex nameMutex_;
  std::string streamName_;
  // The play command's choice; unset: the connection's.
  enum TLiveOverride : int { kUnset, kLive, kRecorded };
  std::atomic<TLiveOverride> liveOverride_{kUnset};
  std::atomic<int> volume_{100};
  std::atomic<long long> firstMessageProcessTime_{0};
  std::atomic<uint64_t> droppedVideo_{0};
  std::atomic<uint64_t> droppedAudio_{0};
  std::once_flag firstMessage_;

  // Guarded by the audio mutex.
  std::mutex audioMutex_;
  std::condition_variable audioCondition_;
  bool audioStop_ = false;
  bool audioPaused_ = false;
  std::list<TAVData> audioQueue_;
  Clock::time_point audioReference_{};
  std::chrono::milliseconds lastRecordedAudio_{0};
  std::thread audioThread_;

  // The audio thread's own.
  std::unique_ptr<IAudioDecoder> audioDecoder_;
  bool mp3_ = false;
  // The format the current player was made for (rate, bits per sample, channels).
  std::array<unsigned, 3> playerFormat_{};
  static constexpr size_t kLevelWindow = 10;
  std::array<uint32_t, kLevelWindow> levels_{};
  std::atomic<uint64_t> levelCount_{0};
  std::atomic<uint64_t> levelSum_{0};
  // Whether this stream has had its start-up silence (or needs none).
  bool initialDelay_ = false;
  std::vector<std::byte> silence_;

  // Written by the audio thread, copied by the page's statistics calls.
  mutable std::mutex statisticsMutex_;
  TGapHistogram localGaps_;
  TGapHistogram timestampGaps_;
  std::array<TPacketTime, kPacketTimeLogSize> packetTimes_{};
  size_t nextPacketTime_ = 0;

  // Shared by every stream of the process: when the first of them started playing audio (zero
  // until then), and the buffered audio of the player that last played a later stream's packet.
  static std::atomic<Clock::rep> firstStreamStart_;
  static std::atomic<long long> bufferedAudio_;

  // The player is made on the audio thread and used by the page's calls as well.
  mutable std::mutex playerMutex_;
  std::shared_ptr<IAudioPlayer> player_;

  // Guarded by the video mutex.
  std::mutex videoMutex_;
  std::condition_variable videoCondition_;
  bool videoStop_ = false;
  bool videoPaused_ = false;
  // An inter frame has nothing to be decoded against until a key frame has come.
  bool keyFrameWait_ = true;
  std::list<TAVData> videoQueue_;
  Clock::time_point videoReference_{};
  Clock::time_point pauseStart_{};
  std::chrono::milliseconds lastRecordedVideo_{0};
  bool timelineStarted_ = false;
  std::thread videoThread_;

  // The video thread's own.
  std::unique_ptr<IVideoDecompressor> videoDecoder_;
  CMemoryBitmap frameBitmap_{640, 480, 32};
  size_t deliveryIndex_ = 0;
  std::array<TVideoFramePixels, 2> deliveryBuffers_;
  std::optional<std::chrono::milliseconds> lastDelivered_;
  Clock::time_point lastDispatch_{};
};
