// The device side of the output player: opening the output stream, the render path, the echo
// canceller feed, the recording tap, device changes, start and stop.
#include "media_audio/CoreAudioPlayer.h"
#include "media_audio/RecorderAudioTap.h"

#include "media_audio/AudioDeviceLog.h"
#include "media_audio/AudioSettings.h"
#include "media_audio/SpeakerManager.h"

#include "echo_canceller/EchoCanceller.h"

namespace {
// The format flags of the log lines.
constexpr unsigned kFormatFlagIsFloat = 1;
constexpr unsigned kFormatFlagIsSignedInteger = 4;
constexpr unsigned kFormatFlagIsPacked = 8;
constexpr unsigned kEchoCancellerBits = 16;

unsigned formatFlags(const TAudioStreamFormat& format) {
  return (format.isFloat ? kFormatFlagIsFloat : kFormatFlagIsSignedInteger) | kFormatFlagIsPacked;
}

std::optional<TAudioSampleType> sampleTypeOf(const TAudioStreamFormat& format) {
  return sampleTypeOfPcm(format.isFloat, format.bitsPerChannel);
}
}  // namespace

CoreAudioPlayer::CoreAudioPlayer(unsigned speakerIndex, unsigned sampleRate, unsigned bitsPerSample,
                                 unsigned channelCount, bool liveMode)
    : liveMode_(liveMode),
      baseLatency_(IAudioPlayer::initialBufferDuration + kLatencyHeadroom),
      initialBufferDuration_(IAudioPlayer::initialBufferDuration),
      sampleRate_(sampleRate),
      bitsPerSample_(bitsPerSample),
      channelCount_(channelCount) {
  if (!CAudioSettings::useEchoCanceller()) feedEchoCanceller_ = false;
  std::lock_guard lock(deviceMutex_);
  deviceOpen_ = initialize(speakerIndex);
  if (deviceOpen_) {
    deviceIndex_ = speakerIndex;
    deviceSelected_ = true;
  }
}

CoreAudioPlayer::~CoreAudioPlayer() { stop(); }

bool CoreAudioPlayer::initialize(std::optional<unsigned> speakerIndex) {
  std::lock_guard lock(deviceMutex_);
  if (!selectDevice(speakerIndex)) return false;
  bytesPerFrame_ = static_cast<size_t>(channelCount_) * bitsPerSample_ / 8;
  bytesPerSecond_ = static_cast<size_t>(sampleRate_) * bytesPerFrame_;
  auto speakers = CSpeakerManager::getInstance();
  audioLog(TAudioLogLevel::kInfo, "Initializing Speaker Device: {}",
           logName(speakers->getSpeakerName(speakerIndex.value_or(speakers->getDefaultDeviceIdx()))));
  return true;
}

bool CoreAudioPlayer::selectDevice(std::optional<unsigned> speakerIndex) {
  std::lock_guard lock(deviceMutex_);
  auto speakers = CSpeakerManager::getInstance();
  const unsigned index = speakerIndex.value_or(speakers->getDefaultDeviceIdx());
  deviceId_ = speakers->getSpeakerId(index);
  if (deviceId_ == kNoAudioDevice) return false;
  if (stream_) return true;
  auto fail = [this](std::string text) {
    CAudioLog::write(TAudioLogLevel::kWarning, text);
    stop();
    return false;
  };

  auto system = IAudioDeviceSystem::get();
  if (!system) {
    audioLog(TAudioLogLevel::kWarning, "Failed to find speaker");
    return false;
  }
  if (system->openOutput(deviceId_, stream_) != kAudioOk || !stream_) {
    audioLog(TAudioLogLevel::kWarning, "Failed to open speaker");
    stream_.reset();
    return false;
  }
  // The echo canceller works best at this rate; the device may refuse.
  if (feedEchoCanceller_) system->setNominalRate(deviceId_, kEchoCancellerDeviceRate);

  TAudioStreamFormat format;
  if (stream_->deviceFormat(format) != kAudioOk) return fail("Cannot determine supported speaker format");
  audioLog(TAudioLogLevel::kInfo, "Speaker device format: Rate: {}, Channels: {}, Bits: {}, Bytes per frame: {}, formatFlags: {}",
           static_cast<unsigned>(format.sampleRate), format.channels, format.bitsPerChannel, format.bytesPerFrame(),
           formatFlags(format));
  deviceFormat_ = format;

  bool formatSet = false;
  if (liveMode_ || nativeStreamMode_) {
    if (feedEchoCanceller_) {
      const TAudioStreamFormat aec{format.sampleRate, 1, kEchoCancellerBits, false};
      audioLog(TAudioLogLevel::kInfo,
               "Speaker device format for AEC: Rate: {}, Channels: {}, Bits: {}, Bytes per frame: {}, formatFlags: {}",
               static_cast<unsigned>(format.sampleRate), 1, kEchoCancellerBits, aec.bytesPerFrame(),
               kFormatFlagIsSignedInteger | kFormatFlagIsPacked);
      if (TAudioStatus status = stream_->setFormat(aec); status != kAudioOk) {
        audioLog(TAudioLogLevel::kInfo, "Cannot set speaker format for AEC: {}", status);
        feedEchoCanceller_ = false;
      } else {
        audioLog(TAudioLogLevel::kInfo, "Successfully set speaker format for AEC");
        deviceSampleType_ = sampleInt16;
        deviceFormat_ = aec;
        formatSet = true;
      }
    }
  } else {
    feedEchoCanceller_ = false;
  }
  if (!formatSet) {
    if (TAudioStatus status = stream_->setFormat(deviceFormat_); status != kAudioOk) {
      return fail(fmt::format("Cannot set speaker format: {}", status));
    }
    if (deviceFormat_.isFloat) {
      audioLog(TAudioLogLevel::kInfo, "Speaker device format: FloatSamples");
    } else {
      audioLog(TAudioLogLevel::kInfo, "Speaker device format: SignedInteger samples");
    }
    if (auto type = sampleTypeOf(deviceFormat_)) deviceSampleType_ = *type;
  }

  if (stream_->setRenderCallback([this](std::byte* out, size_t frames) { return render(out, frames); }) != kAudioOk) {
    audioLog(TAudioLogLevel::kInfo, "Failed to set speaker callback");
    stop();
    return false;
  }

  const TAudioDescr source{audioSampleType(), sampleRate_, static_cast<int>(channelCount_)};
  const TAudioDescr device{deviceSampleType_, static_cast<unsigned>(deviceFormat_.sampleRate),
                           static_cast<int>(deviceFormat_.channels)};
  converter_ = CPlaybackConverter::create(source, device);
  if (!converter_) return fail("Unable to create speaker converter");
  deviceSampleRate_ = static_cast<unsigned>(deviceFormat_.sampleRate);
  deviceChannelCount_ = deviceFormat_.channels;
  audioLog(TAudioLogLevel::kInfo, "Created Speaker converter for Desired Format: Rate: {}, Channels: {}, Bits: {}, Bytes per frame: {}",
           sampleRate_, channelCount_, bitsPerSample_, channelCount_ * bitsPerSample_ / 8);

  {
    std::lock_guard writer(writerMutex_);
    writerInput_ = createAudioWriterInput();
  }
  if (stream_->start() != kAudioOk) return fail("Failed to start audio playback");
  stopped_ = false;
  audioLog(TAudioLogLevel::kInfo, "Core audio playback successfully opened via Speaker: {}",
           logName(speakers->getSpeakerName(index)));
  return true;
}

TAudioStatus CoreAudioPlayer::render(std::byte* out, size_t frames) {
  converter_->fill(out, frames, &CoreAudioPlayer::pullMixed, this);
  const size_t bytes = frames * static_cast<size_t>(deviceChannelCount_) * bytesPerSample(deviceSampleType_);
  if (feedEchoCanceller_) {
    if (auto canceller = IEchoCanceller::getEchoCanceller()) {
      canceller->handlePlaybackAudio({out, bytes}, deviceSampleType_, deviceSampleRate_, deviceChannelCount_);
    }
  }
  if (compressAndWrite_ || CRecorderAudioTap::recording()) {
    std::shared_ptr<IAudioWriterInput> writer;
    {
      std::lock_guard lock(writerMutex_);
      writer = writerInput_;
    }
    if (writer) {
      const int64_t presentation = framesAlreadyWritten.fetch_add(static_cast<int64_t>(frames));
      writer->appendSamples({out, bytes},
                            {deviceSampleType_, deviceSampleRate_, static_cast<int>(deviceChannelCount_)},
                            presentation, frames);
    }
  }
  return kAudioOk;
}

void CoreAudioPlayer::pullMixed(void* player, std::byte* block, size_t bytes) {
  static_cast<CoreAudioPlayer*>(player)->getPlayableData(block, bytes);
}

bool CoreAudioPlayer::changeOutputDevice(unsigned speakerIndex) {
  std::lock_guard lock(deviceMutex_);
  if (deviceSelected_ && speakerIndex == deviceIndex_) return false;
  auto speakers = CSpeakerManager::getInstance();
  audioLog(TAudioLogLevel::kInfo, "Changing Speaker Device to Device: {}", logName(speakers->getSpeakerName(speakerIndex)));
  stop();
  deviceOpen_ = initialize(speakerIndex);
  if (!deviceOpen_) return false;
  deviceIndex_ = speakerIndex;
  deviceSelected_ = true;
  if (auto system = IAudioDeviceSystem::get()) system->setDefaultDevice(TAudioScope::kOutput, deviceId_);
  return true;
}

void CoreAudioPlayer::feedEchoCanceller(bool feed) { feedEchoCanceller_ = feed; }

bool CoreAudioPlayer::start() {
  if (!deviceOpen_) return true;
  stopped_ = false;
  running_ = true;
  skipNextPrune_ = true;
  return true;
}

bool CoreAudioPlayer::stop() {
  stopped_ = true;
  std::lock_guard lock(deviceMutex_);
  if (deviceOpen_ && stream_) audioLog(TAudioLogLevel::kInfo, "Stopping audio playback");
  closeDevice();
  return true;
}

void CoreAudioPlayer::closeDevice() {
  // The stream stops first, so the render path no longer runs when the converter goes.
  if (stream_) {
    stream_->stop();
    stream_.reset();
  }
  converter_.reset();
}

bool CoreAudioPlayer::running() { return running_; }

std::shared_ptr<IAudioWriterInput> CoreAudioPlayer::getaudioWriterInput() {
  framesAlreadyWritten = 0;
  std::lock_guard lock(writerMutex_);
  return writerInput_;
}

void CoreAudioPlayer::compressAndWriteAudio(bool write) { compressAndWrite_ = write; }
