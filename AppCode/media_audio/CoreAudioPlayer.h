// The output player: one output device, any number of streams mixed into it. Producers push
// decoded PCM per stream id; each stream is converted to the player's source format and rate and
// buffered, and in live mode its buffered latency follows an adaptive target (it jumps up after
// an underflow and decays slowly; older audio is pruned). The device's thread pulls mixed audio
// in small blocks through a converter to the device's format, feeds the echo canceller and the
// recording tap.
//
// Lock order: deviceMutex (opening, stopping, device changes) before consumeLock (packet
// consumption) before bufferLock (stream buffers, pruned totals). The device's thread takes
// bufferLock and writerMutex only; a stream is stopped (its callback finished) before its
// converter goes, and never while bufferLock is held.
#pragma once

#include "media/AudioServices.h"
#include "media_audio/PlaybackConverter.h"

#include "audio_base/Buffer.h"
#include "audiodevices/AudioDeviceSystem.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class IAudioPacket;

class CoreAudioPlayer final {
 public:
  using TStreamId = uint64_t;
  using milliseconds = std::chrono::milliseconds;

  // Opens the speaker of the speaker manager's list; playback starts with start().
  CoreAudioPlayer(unsigned speakerIndex, unsigned sampleRate, unsigned bitsPerSample, unsigned channelCount,
                  bool liveMode);
  ~CoreAudioPlayer();
  CoreAudioPlayer(const CoreAudioPlayer&) = delete;
  CoreAudioPlayer& operator=(const CoreAudioPlayer&) = delete;

  virtual bool changeOutputDevice(unsigned speakerIndex);
  virtual void feedEchoCanceller(bool feed);
  virtual bool setInitialBufferDuration(milliseconds duration);
  virtual milliseconds getInitialBufferDuration();
  virtual void setLiveMode(bool live);
  virtual bool getLiveMode();
  virtual void setNativeStreamMode(bool native);
  virtual bool setPlaybackRate(double rate);
  virtual double getPlaybackRate();
  virtual bool start();
  virtual bool stop();
  virtual bool pause(bool paused);
  virtual bool running();
  virtual unsigned getSampleRate();
  virtual unsigned getBitsPerSample();
  virtual unsigned getChannelCount();
  virtual TAudioSampleType audioSampleType();
  virtual milliseconds bufferedDuration();
  virtual milliseconds bufferedDuration(TStreamId stream);
  virtual milliseconds totalPruned(TStreamId stream);
  virtual void clearBufferedAudio(TStreamId stream);
  virtual unsigned getVolume();
  virtual void setVolume(unsigned volume);
  virtual void setNonVoipStream(TStreamId stream);
  virtual bool isSampleTypeAgnostic();
  virtual bool consumeAudioPacket(TStreamId stream, milliseconds duration, const IAudioPacket* packet);
  virtual void removeStream(TStreamId stream);
  virtual size_t streamCount();
  virtual bool setOfflinePlaybackMode(bool offline);
  virtual std::shared_ptr<IAudioWriterInput> getaudioWriterInput();
  virtual void compressAndWriteAudio(bool write);
  virtual void stopRequested();

  bool initialize(std::optional<unsigned> speakerIndex);
  bool selectDevice(std::optional<unsigned> speakerIndex);
  // Mixes every stream into `buffer` (zeroed first); the bytes mixed.
  size_t getPlayableData(std::byte* buffer, size_t byteCount);

  bool deviceOpen() const { return deviceOpen_; }
  TAudioSampleType deviceSampleType() const { return deviceSampleType_; }
  unsigned deviceSampleRate() const { return deviceSampleRate_; }
  unsigned deviceChannelCount() const { return deviceChannelCount_; }
  bool feedsEchoCanceller() const { return feedEchoCanceller_; }

  // The presentation time, in device frames, of the next block the recording tap appends.
  static std::atomic<int64_t> framesAlreadyWritten;

  static constexpr milliseconds kRaiseSpan{1000};
  static constexpr milliseconds kRaiseStep{30};
  static constexpr milliseconds kDecayStep{1};
  static constexpr milliseconds kUnderflowLevel{300};
  static constexpr milliseconds kLatencyHeadroom{100};
  static constexpr unsigned kEchoCancellerDeviceRate = 48000;
  // Streams with fewer unread samples wait for more.
  static constexpr size_t kMinMixSamples = 64;
  // Packets outside these are refused.
  static constexpr unsigned kMinPacketRate = 1000;
  static constexpr unsigned kMaxPacketRate = 384000;
  static constexpr unsigned kMaxPacketChannels = 8;

 private:
  // The per-stream conversion to the source format: the packet's format and rate it was made for.
  struct TStreamConversion {
    TAudioDescr input;
    std::unique_ptr<IAudioReformatter> reformatter;
    std::unique_ptr<IAudioResampler> resampler;
    CBuffer<std::byte> reformatted{0};
    CBuffer<std::byte> resampled{0};
  };

  void chooseConversion(TStreamId stream, const IAudioPacket& packet);
  void appendToStream(TStreamId stream, const std::byte* data, size_t size);
  void updateUnderflow(TStreamId stream);
  void controlLatency(TStreamId stream);
  milliseconds bufferedMilliseconds(const CBuffer<std::byte>& buffer) const;
  template <typename T>
  size_t mix(T* out, size_t samples);
  TAudioStatus render(std::byte* out, size_t frames);
  static void pullMixed(void* player, std::byte* block, size_t bytes);
  void closeDevice();

  std::atomic<bool> deviceOpen_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> running_{false};
  double playbackRate_ = 1.0;
  std::atomic<unsigned> volume_{100};
  size_t bytesPerFrame_ = 0;
  size_t bytesPerSecond_ = 0;
  std::recursive_mutex bufferLock_;
  std::map<TStreamId, CBuffer<std::byte>> streamBuffers_;
  std::map<TStreamId, milliseconds> prunedTotals_;
  std::atomic<bool> liveMode_;
  milliseconds baseLatency_;
  std::map<TStreamId, milliseconds> latencyTargets_;
  std::map<TStreamId, bool> underflowFlags_;
  std::recursive_mutex consumeLock_;
  std::map<TStreamId, std::unique_ptr<TStreamConversion>> resamplers_;
  TAudioDeviceId deviceId_ = kNoAudioDevice;
  std::atomic<bool> skipNextPrune_{false};
  milliseconds initialBufferDuration_;
  unsigned deviceIndex_ = 0;
  bool deviceSelected_ = false;
  unsigned sampleRate_;
  unsigned bitsPerSample_;
  unsigned channelCount_;
  std::atomic<TAudioSampleType> deviceSampleType_{sampleFloat};
  std::atomic<unsigned> deviceSampleRate_{0};
  std::atomic<unsigned> deviceChannelCount_{0};
  std::atomic<bool> feedEchoCanceller_{true};
  std::recursive_mutex deviceMutex_;
  std::unique_ptr<IAudioOutputStream> stream_;
  std::unique_ptr<CPlaybackConverter> converter_;
  TAudioStreamFormat deviceFormat_;
  std::mutex writerMutex_;
  std::shared_ptr<IAudioWriterInput> writerInput_;
  std::atomic<bool> paused_{false};
  std::map<TStreamId, bool> risingFlags_;
  std::atomic<bool> offlinePlaybackMode_{false};
  std::atomic<bool> offlinePlaybackModeSet_{false};
  std::atomic<bool> compressAndWrite_{false};
  std::atomic<TStreamId> nonVoipStream_{0};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> nativeStreamMode_{false};
};
