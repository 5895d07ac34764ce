// A microphone and the consumer it hands its captured blocks to.
#pragma once

#include "audio_base/MicrophoneMode.h"
#include "bridge_media/MediaMessages.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

class IMicrophone;

class IMicrophoneConsumer {
 public:
  virtual ~IMicrophoneConsumer() = default;
  virtual std::chrono::milliseconds preferredDuration(const IMicrophone*) const { return std::chrono::milliseconds(30); }
  virtual void microphoneInitialized(const IMicrophone* microphone, TMicrophoneMode mode) = 0;
  virtual void microphoneOpened(const IMicrophone*) {}
  // Every delivered block, on the microphone's capture thread; the consumer must not stop the
  // microphone from there.
  virtual void handleAudioBuffer(const IMicrophone* microphone, std::pair<const std::byte* const, size_t> block,
                                 const TMicrophoneMode& mode) = 0;
  // Once when the microphone turns silent, on the capture thread.
  virtual void sendSilencePacket(const IMicrophone*) {}
  virtual void microphoneClosed(const IMicrophone*) {}
};

class IMicrophone {
 public:
  virtual ~IMicrophone() = default;
  virtual unsigned getMicIdx() const = 0;
  virtual void setConsumer(IMicrophoneConsumer* consumer) = 0;
  virtual bool setCodec(TAudioCodec codec) = 0;
  virtual TAudioCodec getCodec() const = 0;
  virtual bool setTargetStreamId(std::string id) = 0;
  virtual std::string getTargetStreamId() const = 0;
  virtual bool initialize(TMicrophoneMode mode) = 0;
  virtual bool open() = 0;
  virtual bool start() = 0;
  virtual bool started() const = 0;
  virtual bool stop() = 0;
  virtual bool pause(bool paused) = 0;
  virtual bool setVolume(int volume) = 0;
  virtual int getVolume() const = 0;
  virtual int activityLevel() const = 0;
  virtual TMicrophoneMode outputMode() const = 0;
  virtual std::wstring name() const = 0;
  virtual unsigned getSilenceLevel() const = 0;
  virtual void setSilenceLevel(unsigned level) = 0;
  virtual std::chrono::milliseconds getSilenceTimeout() const = 0;
  virtual void setSilenceTimeout(std::chrono::milliseconds timeout) = 0;

  // The index that names the system's default input device.
  static constexpr unsigned kDefaultMicrophone = 0xFFFFFFFF;
};
