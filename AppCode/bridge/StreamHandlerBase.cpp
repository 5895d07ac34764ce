#include "bridge/StreamHandlerBase.h"

#include "app_base/Logger.h"
#include "app_base/ProcessClock.h"
#include "app_base/ThreadPriorityManager.h"

#include <fmt/format.h>

#include <pthread.h>

#include <algorithm>
#include <cstring>

using namespace zmp;

namespace {
constexpr const char* kVideoThreadName = "VideoDecompress";
constexpr const char* kAudioThreadName = "AudioDecompress";
constexpr unsigned kDecoderThreadPeriodMs = 5;
constexpr unsigned kNellyAndMp3PlayerRate = 22050;
constexpr int kFullScale = 32767;
constexpr int kPercent = 100;
constexpr std::chrono::milliseconds kPollInterval{10};
constexpr std::chrono::milliseconds kOfflineVideoLead{250};
constexpr long long kLiveDueWithin = 51;
constexpr long long kRecordedDueWithin = 11;
constexpr long long kLateBy = -201;
constexpr std::chrono::nanoseconds kRecentDispatch{29'999'999};
constexpr size_t kLiveBacklog = 15;
constexpr size_t kLiveOverflowWarning = 31;
constexpr unsigned kMinVideoBytes = 3;
constexpr size_t kMinDeliveryBytes = 1280 * 720 * 4;
constexpr size_t kBgraBytes = 4;
constexpr std::chrono::milliseconds kMaxLiveVideoDelay{1500};
constexpr std::chrono::milliseconds kDelayedInQueue{1001};

bool isNelly(TAudioCodec codec) { return codec == kAudioNelly16 || codec == kAudioNelly8 || codec == kAudioNelly; }

// Nellymoser and MP3 play at 22050 Hz, whatever their messages say.
unsigned playerRate(const CSoundDescriptor& descriptor) {
  const TAudioCodec codec = descriptor.codec();
  return isNelly(codec) || codec == kAudioMp3 ? kNellyAndMp3PlayerRate : static_cast<unsigned>(descriptor.rate());
}

long long millisecondsUntil(std::chrono::milliseconds timestamp, std::chrono::steady_clock::time_point reference) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - reference);
  return (timestamp - elapsed).count();
}
}  // namespace

std::atomic<std::chrono::steady_clock::rep> CStreamHandlerBase::firstStreamStart_{0};
std::atomic<long long> CStreamHandlerBase::bufferedAudio_{0};

CStreamHandlerBase::CStreamHandlerBase(std::string streamId, IConnectionHandler* handler, bool offlinePlayback)
    : streamId_(std::move(streamId)), handler_(handler), offlinePlayback_(offlinePlayback) {}

CStreamHandlerBase::~CStreamHandlerBase() {
  CleanupVideoThread();
  CleanupAudioThread();
}

bool CStreamHandlerBase::setVolume(int volume) {
  volume_ = volume;
  if (auto current = player()) current->setVolume(static_cast<unsigned>(volume));
  return true;
}

std::shared_ptr<IAudioPlayer> CStreamHandlerBase::player() const {
  std::lock_guard lock(playerMutex_);
  return player_;
}

void CStreamHandlerBase::defaultSpeakerChanged() {
  auto current = player();
  if (!current) return;
  if (auto speakers = ISpeakerManager::getSpeakerManager()) current->changeOutputDevice(speakers->getDefaultDeviceIdx());
}

long CStreamHandlerBase::getActivityLevel() const {
  const uint64_t count = levelCount_.load();
  if (count == 0) return 0;
  return static_cast<long>(levelSum_.load() / std::min<uint64_t>(count, kLevelWindow));
}

std::chrono::milliseconds CStreamHandlerBase::localTimeNow() {
  std::call_once(firstMessage_, [this] { firstMessageProcessTime_ = GetProcessTime(); });
  return std::chrono::milliseconds(GetProcessTime() - firstMessageProcessTime_.load());
}

void CStreamHandlerBase::setStreamName(std::string name) {
  std::lock_guard lock(nameMutex_);
  streamName_ = std::move(name);
}

std::string CStreamHandlerBase::streamName() const {
  std::lock_guard lock(nameMutex_);
  return streamName_;
}

bool CStreamHandlerBase::isLiveStream() const {
  const TLiveOverride live = liveOverride_.load();
  if (live != kUnset) return live == kLive;
  return handler_ != nullptr && handler_->isLive();
}

bool CStreamHandlerBase::dispatchJsonVal(Json::Value&& event) {
  if (handler_ == nullptr) return false;
  return handler_->dispatchJsonVal(std::move(event));
}

void CStreamHandlerBase::clearBufferedAVData() {
  if (auto current = player()) current->clearBufferedAudio();
  {
    std::lock_guard lock(audioMutex_);
    audioQueue_.clear();
  }
  std::lock_guard lock(videoMutex_);
  videoQueue_.clear();
  keyFrameWait_ = true;
}

void CStreamHandlerBase::pauseStream(bool pause) {
  const auto now = Clock::now();
  if (auto current = player()) current->pause(pause);
  {
    std::lock_guard lock(audioMutex_);
    if (!pause && audioReference_ != Clock::time_point{}) {
      audioReference_ += std::chrono::duration_cast<std::chrono::microseconds>(now - pauseStart_);
    }
    audioPaused_ = pause;
  }
  audioCondition_.notify_one();
  {
    std::lock_guard lock(videoMutex_);
    Clock::duration shift{};
    if (pause) {
      pauseStart_ = now;
    } else {
      shift = std::chrono::duration_cast<std::chrono::microseconds>(now - pauseStart_);
    }
    videoPaused_ = pause;
    if (videoReference_ != Clock::time_point{}) videoReference_ += shift;
  }
  videoCondition_.notify_one();
}

std::pair<size_t, size_t> CStreamHandlerBase::getBufferedAvCount() {
  std::scoped_lock lock(audioMutex_, videoMutex_);
  return {audioQueue_.size(), videoQueue_.size()};
}

void CStreamHandlerBase::onVideoMessage(std::chrono::milliseconds timestamp, std::shared_ptr<zmp::IByteBuffer>&& payload) {
  const auto localTime = localTimeNow();
  checkForewardSeek(timestamp, kStreamVideo);
  EnsureVideoThread();
  {
    std::lock_guard lock(videoMutex_);
    if (videoStop_) return;
    if (videoQueue_.size() >= kMaxQueuedVideo) {
      // Behind by a whole queue: what is queued is dropped and decoding starts again at the next
      // key frame, so that memory stays bounded.
      droppedVideo_ += videoQueue_.size();
      videoQueue_.clear();
      keyFrameWait_ = true;
    }
    videoQueue_.push_back({timestamp, std::move(payload), localTime});
  }
  videoCondition_.notify_one();
}

void CStreamHandlerBase::checkForewardSeek(std::chrono::milliseconds timestamp, TStreamType type) {
  if (!isLiveStream()) {
    checkRecordedTimeline(timestamp, type);
    return;
  }
  if (type != kStreamVideo) return;
  // Live video is shown as late as the audio it belongs to is heard.
  const auto current = player();
  const std::chrono::milliseconds buffered =
      current ? current->bufferedDuration() : std::chrono::milliseconds(bufferedAudio_.load());
  const std::chrono::milliseconds target =
      buffered < kInitialBufferDuration ? kInitialBufferDuration : std::min(buffered, kMaxLiveVideoDelay);
  const auto now = Clock::now();
  std::lock_guard lock(videoMutex_);
  if (timestamp.count() < 0) {
    CLogger::logString(kLogWarning,
                       fmt::format("Invalid timestamp stream id {}, timestamp: {} ", streamName(), timestamp.count()));
  } else {
    videoReference_ = now + (target - timestamp);
  }
  if (videoQueue_.size() >= kLiveOverflowWarning) {
    CLogger::logString(kLogWarning,
                       fmt::format("video overflows stream id {}, size: {} ", streamName(), videoQueue_.size()));
  }
}

// A recorded stream's first message starts both clocks; a timestamp that goes back in either kind
// (a seek, a new recording) starts them again from what is queued next.
void CStreamHandlerBase::checkRecordedTimeline(std::chrono::milliseconds timestamp, TStreamType type) {
  const auto now = Clock::now();
  bool reset = false;
  {
    std::scoped_lock lock(audioMutex_, videoMutex_);
    std::chrono::milliseconds& last = type == kStreamVideo ? lastRecordedVideo_ : lastRecordedAudio_;
    if (timelineStarted_ && timestamp < last) {
      reset = true;
    } else if (!timelineStarted_) {
      timelineStarted_ = true;
      audioReference_ = now;
      videoReference_ = now + (offlinePlayback_ ? kOfflineVideoLead : kInitialBufferDuration);
    } else {
      last = timestamp;
    }
  }
  if (!reset) return;
  clearBufferedAVData();
  {
    std::scoped_lock lock(audioMutex_, videoMutex_);
    audioReference_ = now;
    videoReference_ = now;
    lastRecordedAudio_ = std::chrono::milliseconds(0);
    lastRecordedVideo_ = std::chrono::milliseconds(0);
  }
  CLogger::logString(kLogDebug, fmt::format("Reset Player timeline for stream id {}, timestamp: {} ", streamName(),
                                            timestamp.count()));
}

void CStreamHandlerBase::EnsureVideoThread() {
  std::lock_guard lock(videoMutex_);
  if (videoThread_.joinable() || videoStop_) return;
  const bool live = isLiveStream();
  videoThread_ = std::thread([this, live] {
    pthread_setname_np(pthread_self(), kVideoThreadName);
    CThreadPriorityManager priority(kDecoderThreadPeriodMs, kThreadPriorityRealtime);
    // Nothing may leave the thread: a fault in one frame ends this stream's video, logged.
    try {
      if (live) {
        LiveVideoDecompressorThread();
      } else {
        RecVideoDecompressorThread();
      }
    } catch (const std::exception& error) {
      CLogger::logString(kLogError, fmt::format("{} failed: {}", "VideoDecompressorThread", error.what()));
    }
  });
}

void CStreamHandlerBase::CleanupVideoThread() {
  std::thread thread;
  {
    std::lock_guard lock(videoMutex_);
    videoStop_ = true;
    thread = std::move(videoThread_);
  }
  videoCondition_.notify_all();
  if (thread.joinable()) thread.join();
  std::lock_guard lock(videoMutex_);
  videoQueue_.clear();
}

// The front message once it is due (or any front message when `live` and the queue is behind);
// none on stop.
std::optional<CStreamHandlerBase::TAVData> CStreamHandlerBase::nextDue(bool live) {
  std::unique_lock lock(videoMutex_);
  for (;;) {
    videoCondition_.wait(lock, [&] { return videoStop_ || (!videoQueue_.empty() && (live || !videoPaused_)); });
    if (videoStop_) return std::nullopt;
    const TAVData& front = videoQueue_.front();
    const long long due = millisecondsUntil(front.timestamp, videoReference_);
    if (live) {
      if (front.timestamp.count() < 0 || due < kLiveDueWithin || videoQueue_.size() > kLiveBacklog) break;
    } else if (due < kRecordedDueWithin) {
      if (due <= kLateBy && Clock::now() - lastDispatch_ <= kRecentDispatch && !offlinePlayback_) {
        // The clock slows down to the frames instead of skipping them.
        videoReference_ += std::chrono::milliseconds(-due);
      }
      lastDispatch_ = Clock::now();
      break;
    }
    videoCondition_.wait_for(lock, kPollInterval, [&] { return videoStop_; });
  }
  TAVData data = std::move(videoQueue_.front());
  videoQueue_.pop_front();
  return data;
}

void CStreamHandlerBase::LiveVideoDecompressorThread() {
  while (auto data = nextDue(true)) {
    if (data->payload && data->payload->Size() != 0) HandleVideoMessage(data->timestamp, data->payload->Release());
  }
}

void CStreamHandlerBase::RecVideoDecompressorThread() {
  {
    std::lock_guard lock(videoMutex_);
    lastDispatch_ = Clock::now();
  }
  while (auto data = nextDue(false)) {
    if (data->payload && data->payload->Size() >= kMinVideoBytes) {
      HandleVideoMessage(data->timestamp, data->payload->Release());
    }
  }
}

void CStreamHandlerBase::HandleVideoMessage(std::chrono::milliseconds timestamp, zmp::IByteBuffer::Block data) {
  CVideoMessage message(timestamp, {data.first, data.second}, true);
  const TVideoCodec codec = message.codec();
  if (!videoDecoder_ || !videoDecoder_->supportsCodec(codec)) {
    videoDecoder_ = IVideoDecompressor::createVideoDeCompressor(codec);
    if (!videoDecoder_) return;
    std::lock_guard lock(videoMutex_);
    keyFrameWait_ = true;
  }
  {
    std::lock_guard lock(videoMutex_);
    if (keyFrameWait_ && !message.isKeyFrame()) return;
    keyFrameWait_ = false;
  }
  if (!videoDecoder_->decompressVideo(std::move(message))) return;
  if (isLiveStream()) {
    if (lastDelivered_ && *lastDelivered_ == timestamp) return;
    lastDelivered_ = timestamp;
  }
  frameBitmap_.copyBitmap(videoDecoder_->getBitmap());
  const CSize size = frameBitmap_.size();
  if (size.cx <= 0 || size.cy <= 0) return;
  if (frameBitmap_.bitsPerPixel() == 32) {
    frameBitmap_.prepareForCef();
  } else {
    frameBitmap_.interchangeRedBlue();
  }
  TVideoFramePixels& buffer = deliveryBuffers_[deliveryIndex_];
  const size_t needed = std::max(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy) * kBgraBytes, kMinDeliveryBytes);
  if (!buffer) buffer = std::make_shared<CBuffer<std::byte>>(needed);
  const auto [pixels, bytes] = frameBitmap_.rawBuffer();
  buffer->clear();
  if (buffer->append(pixels, bytes) && handler_ != nullptr && handler_->dispatchVideoImage(streamId_, size, buffer)) {
    // The page copies the delivered buffer later; the next frame goes into the other one.
    deliveryIndex_ = 1 - deliveryIndex_;
  }
}

void CStreamHandlerBase::onAudioMessage(std::chrono::milliseconds timestamp, std::shared_ptr<zmp::IByteBuffer>&& payload) {
  const auto localTime = localTimeNow();
  checkForewardSeek(timestamp, kStreamAudio);
  EnsureAudioThread();
  {
    std::lock_guard lock(audioMutex_);
    if (audioStop_) return;
    if (audioQueue_.size() >= kMaxQueuedAudio) {
      // Behind: the oldest audio goes first, so that memory stays bounded and the newest plays.
      audioQueue_.pop_front();
      ++droppedAudio_;
    }
    audioQueue_.push_back({timestamp, std::move(payload), localTime});
  }
  audioCondition_.notify_one();
}

void CStreamHandlerBase::EnsureAudioThread() {
  std::lock_guard lock(audioMutex_);
  if (audioThread_.joinable() || audioStop_) return;
  const bool live = isLiveStream();
  audioThread_ = std::thread([this, live] {
    pthread_setname_np(pthread_self(), kAudioThreadName);
    CThreadPriorityManager priority(kDecoderThreadPeriodMs, kThreadPriorityNormal);
    try {
      if (live) {
        LiveAudioDecompressorThread();
      } else {
        RecAudioDecompressorThread();
      }
    } catch (const std::exception& error) {
      CLogger::logString(kLogError, fmt::format("{} failed: {}", "AudioDecompressorThread", error.what()));
    }
  });
}

void CStreamHandlerBase::CleanupAudioThread() {
  std::thread thread;
  {
    std::lock_guard lock(audioMutex_);
    audioStop_ = true;
    thread = std::move(audioThread_);
  }
  audioCondition_.notify_all();
  if (thread.joinable()) thread.join();
  {
    std::lock_guard lock(audioMutex_);
    audioQueue_.clear();
  }
  std::shared_ptr<IAudioPlayer> released;
  {
    std::lock_guard lock(playerMutex_);
    released = std::move(player_);
  }
  if (released) released->stopRequested();
}

// Live audio is decoded as it comes, stamped with its arrival. A gap longer than the start-up
// buffer, with nothing left to play, is filled with that much silence so that the player starts
// again behind a buffer instead of running dry at every packet.
void CStreamHandlerBase::LiveAudioDecompressorThread() {
  std::chrono::milliseconds previousTimestamp{0};
  std::chrono::milliseconds previousLocal{0};
  for (;;) {
    TAVData data;
    {
      std::unique_lock lock(audioMutex_);
      audioCondition_.wait(lock, [&] { return audioStop_ || (!audioPaused_ && !audioQueue_.empty()); });
      if (audioStop_) return;
      if (previousLocal.count() == 0) {
        previousTimestamp = audioQueue_.front().timestamp;
        previousLocal = audioQueue_.front().localTime;
      }
      data = std::move(audioQueue_.front());
      audioQueue_.pop_front();
    }
    if (!data.payload || data.payload->Size() == 0) continue;
    const zmp::IByteBuffer::Block bytes = data.payload->Release();
    CAudioMessage message(data.localTime, {bytes.first, bytes.second}, true);
    if (message.rawLen() == 0 || !IAudioDecoder::isSupportedCodec(message.codec()) ||
        IAudioDecoder::isRateChangeMsg(message)) {
      continue;
    }
    const std::chrono::milliseconds gap = data.localTime - previousLocal;
    if (gap.count() > 0 && gap > kInitialBufferDuration && kInitialBufferDuration.count() > 0) {
      const auto current = player();
      if (!current || current->bufferedDuration().count() == 0) {
        const CSoundDescriptor& descriptor = message.soundDescr();
        sendSilencePacketOfDuration(data.localTime - kInitialBufferDuration, kInitialBufferDuration, sampleInt16,
                                    static_cast<unsigned>(descriptor.rate()),
                                    static_cast<unsigned>(descriptor.channels()), packingInterleaved);
      }
    }
    const std::chrono::milliseconds delay(GetProcessTime() - (firstMessageProcessTime_.load() + data.localTime.count()));
    if (delay >= kDelayedInQueue) {
      const std::string name = streamName();
      if (auto speakers = ISpeakerManager::getSpeakerManager()) speakers->incrementDelayedSoundPacket(name);
      CLogger::logString(kLogDebug,
                         fmt::format("audio packet for stream id {} delayed in decode queue for {}ms", name, delay.count()));
    }
    HandleAudioMessage(std::move(message));
    countLiveArrival(data.localTime, data.timestamp, previousLocal, previousTimestamp);
    previousLocal = data.localTime;
    previousTimestamp = data.timestamp;
  }
}

void CStreamHandlerBase::countLiveArrival(std::chrono::milliseconds localTime, std::chrono::milliseconds timestamp,
                                          std::chrono::milliseconds previousLocal,
                                          std::chrono::milliseconds previousTimestamp) {
  constexpr std::chrono::milliseconds kCap = kInitialBufferDuration + std::chrono::milliseconds(1);
  std::lock_guard lock(statisticsMutex_);
  ++localGaps_[std::min(localTime - previousLocal, kCap)];
  ++timestampGaps_[std::min(timestamp - previousTimestamp, kCap)];
  packetTimes_[nextPacketTime_] = {localTime, timestamp};
  nextPacketTime_ = (nextPacketTime_ + 1) % kPacketTimeLogSize;
}

// Recorded audio is decoded when its timestamp is due (MP3 at once: its decoder keeps its own
// pace). Recorded streams start without the start-up silence of live ones.
void CStreamHandlerBase::RecAudioDecompressorThread() {
  initialDelay_ = true;
  for (;;) {
    TAVData data;
    {
      std::unique_lock lock(audioMutex_);
      for (;;) {
        audioCondition_.wait(lock, [&] { return audioStop_ || (!audioPaused_ && !audioQueue_.empty()); });
        if (audioStop_) return;
        if (mp3_ || millisecondsUntil(audioQueue_.front().timestamp, audioReference_) < kRecordedDueWithin) break;
        audioCondition_.wait_for(lock, kPollInterval, [&] { return audioStop_; });
      }
      data = std::move(audioQueue_.front());
      audioQueue_.pop_front();
    }
    if (!data.payload || data.payload->Size() == 0) continue;
    const zmp::IByteBuffer::Block bytes = data.payload->Release();
    HandleAudioMessage(CAudioMessage(data.timestamp, {bytes.first, bytes.second}, true));
  }
}

void CStreamHandlerBase::HandleAudioMessage(CAudioMessage&& message) {
  if (message.rawLen() == 0 || !IAudioDecoder::isSupportedCodec(message.codec()) ||
      IAudioDecoder::isRateChangeMsg(message)) {
    return;
  }
  const CSoundDescriptor& descriptor = message.soundDescr();
  if (!audioDecoder_ || !audioDecoder_->supportsCodec(descriptor)) {
    audioDecoder_ = IAudioDecoder::createDecoder(descriptor);
    if (descriptor.codec() == kAudioMp3) mp3_ = true;
  }
  if (!audioDecoder_) return;
  auto packet = audioDecoder_->decode(message);
  if (!packet) return;

  // The level: the largest 16-bit sample of the packet, as a percentage of full scale.
  int peak = 0;
  const auto* samples = reinterpret_cast<const int16_t*>(packet->audioData());
  for (size_t i = 0; i + 1 < packet->size(); i += 2) peak = std::max<int>(peak, samples[i / 2]);
  const auto level = static_cast<uint32_t>((peak * kPercent + kFullScale - 1) / kFullScale);
  const uint64_t count = levelCount_.load();
  uint32_t& slot = levels_[count % kLevelWindow];
  levelSum_ = levelSum_.load() - slot + level;
  slot = level;
  levelCount_ = count + 1;

  if (!player()) {
    if (createAudioPlayer(descriptor)) defaultSpeakerChanged();
  } else if (playerFormat_ != std::array<unsigned, 3>{playerRate(descriptor), static_cast<unsigned>(descriptor.bitPerSample()),
                                                       static_cast<unsigned>(descriptor.channels())}) {
    // The stream changed its sound format: a player for the new one.
    createAudioPlayer(descriptor);
  }
  const auto current = player();
  if (!current) return;
  const std::chrono::milliseconds timestamp(message.timestamp().count());
  const auto now = Clock::now();
  Clock::rep unset = 0;
  if (firstStreamStart_.compare_exchange_strong(unset, now.time_since_epoch().count())) {
    // The first stream of the process to play plays at once.
    initialDelay_ = true;
  } else {
    bufferedAudio_ = current->bufferedDuration().count();
    if (!initialDelay_) {
      // Every later stream starts behind as much silence as the first has played, up to the
      // start-up buffer, so that streams started together stay together.
      initialDelay_ = true;
      const auto sinceFirst = std::chrono::duration_cast<std::chrono::milliseconds>(
          now - Clock::time_point(Clock::duration(firstStreamStart_.load())));
      const auto lead = std::min(sinceFirst, kInitialBufferDuration);
      if (lead.count() > 0) {
        sendSilencePacketOfDuration(timestamp, lead, packet->sampleType(), packet->rate(), packet->channels(),
                                    packet->samplePacking());
      }
    }
  }
  current->consumeAudioPacket(timestamp, packet.get());
}

void CStreamHandlerBase::sendSilencePacketOfDuration(std::chrono::milliseconds end, std::chrono::milliseconds duration,
                                                     TAudioSampleType type, unsigned rate, unsigned channels,
                                                     TSamplePacking packing) {
  const auto current = player();
  if (!current) return;
  const auto frames = static_cast<size_t>((static_cast<uint64_t>(rate) * static_cast<uint64_t>(duration.count()) + 999) / 1000);
  const size_t bytes = channels * bytesPerSample(type) * frames;
  if (bytes == 0) return;
  silence_.assign(bytes, std::byte{0});
  auto packet = IAudioPacket::createFromNonOwningBuffer(silence_.data(), bytes, rate, channels, type, packing);
  current->consumeAudioPacket(end - duration, packet.get());
}

std::pair<CStreamHandlerBase::TGapHistogram, CStreamHandlerBase::TGapHistogram>
CStreamHandlerBase::getAudioPacketTimeMaps() const {
  std::lock_guard lock(statisticsMutex_);
  return {localGaps_, timestampGaps_};
}

std::vector<CStreamHandlerBase::TPacketTime> CStreamHandlerBase::getAudioPacketTimes() const {
  std::lock_guard lock(statisticsMutex_);
  std::vector<TPacketTime> times;
  times.reserve(kPacketTimeLogSize);
  for (size_t i = 0; i < kPacketTimeLogSize; ++i) times.push_back(packetTimes_[(nextPacketTime_ + i) % kPacketTimeLogSize]);
  return times;
}

bool CStreamHandlerBase::createAudioPlayer(const CSoundDescriptor& descriptor) {
  const TAudioCodec codec = descriptor.codec();
  CLogger::logString(kLogInfo,
                     fmt::format("Codec used is {}", isNelly(codec) ? "nelly" : codec == kAudioOpus ? "opus" : ""));
  const unsigned rate = playerRate(descriptor);
  const bool live = isLiveStream();
  std::shared_ptr<IAudioPlayer> created = IAudioPlayer::createAudioPlayer(
      rate, static_cast<unsigned>(descriptor.bitPerSample()), static_cast<unsigned>(descriptor.channels()), live);
  if (!created) return false;
  created->setLiveMode(live);
  created->setVolume(static_cast<unsigned>(volume_.load()));
  created->pause(false);
  created->start();
  playerFormat_ = {rate, static_cast<unsigned>(descriptor.bitPerSample()), static_cast<unsigned>(descriptor.channels())};
  std::shared_ptr<IAudioPlayer> previous;
  {
    std::lock_guard lock(playerMutex_);
    previous = std::move(player_);
    player_ = std::move(created);
  }
  return true;
}
