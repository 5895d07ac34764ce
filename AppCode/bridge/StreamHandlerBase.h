// The receiving side of one page stream: received video messages wait in a bounded queue and are
// decoded on the stream's own video thread, paced by their timestamps, and each decoded frame
// goes to the page.
//
// Threads: messages arrive on the library's callback thread; commands come from the renderer
// thread; decoding runs on the "VideoDecompress" thread (the platform's name "Video
// decompressor", shortened to Linux's 15 characters). One lock, the video queue's; it is never
// held while the page or the decoder is called.
#pragma once

#include "bridge/IConnectionHandler.h"

#include "bridge_media/MemoryBitmap.h"
#include "bridge_videocodecs/VideoDecompressor.h"
#include "zmpcommon/bytebuffer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

enum TStreamType : int { kStreamAudio = 0, kStreamVideo = 1 };

class CStreamHandlerBase {
 public:
  // Received video waits in a queue of at most this many messages; a server that sends faster
  // than we decode loses the queue and the stream waits for its next key frame.
  static constexpr size_t kMaxQueuedVideo = 256;
  static constexpr std::chrono::milliseconds kInitialBufferDuration{500};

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

 protected:
  using Clock = std::chrono::steady_clock;
  struct TAVData {
    std::chrono::milliseconds timestamp;
    std::shared_ptr<IByteBuffer> payload;
    std::chrono::milliseconds localTime;
  };

  // Library callback thread.
  void onVideoMessage(std::chrono::milliseconds timestamp, std::shared_ptr<IByteBuffer>&& payload);
  void CleanupVideoThread();
  bool isLiveStream() const;
  void setStreamName(std::string name);
  std::string streamName() const;
  void setLiveOverride(bool live) { liveOverride_ = live ? kLive : kRecorded; }

  const std::string streamId_;
  IConnectionHandler* const handler_;

 private:
  void checkForewardSeek(std::chrono::milliseconds timestamp);
  void EnsureVideoThread();
  void LiveVideoDecompressorThread();
  void RecVideoDecompressorThread();
  void HandleVideoMessage(std::chrono::milliseconds timestamp, IByteBuffer::Block data);
  std::optional<TAVData> nextDue(bool live);

  const bool offlinePlayback_;
  mutable std::mutex nameMutex_;
  std::string streamName_;
  // The play command's choice; unset: the connection's.
  enum TLiveOverride : int { kUnset, kLive, kRecorded };
  std::atomic<TLiveOverride> liveOverride_{kUnset};
  std::atomic<int> volume_{100};
  std::atomic<bool> firstMessageSeen_{false};
  long long firstMessageProcessTime_ = 0;
  std::atomic<uint64_t> droppedVideo_{0};

  // Guarded by the video mutex.
  std::mutex videoMutex_;
  std::condition_variable videoCondition_;
  bool videoStop_ = false;
  bool videoPaused_ = false;
  bool keyFrameWait_ = false;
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
