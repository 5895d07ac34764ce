// A track: a source followed by its pipes (converter, encoder, packetizer). Frames the source
// raises run through the pipes on the raising thread; the resulting RTP payloads go to the packet
// sink, which the upstream connection sets while it sends.
#pragma once

#include "webrtc/MediaPipe.h"
#include "webrtc/MediaSource.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace webrtc {

class MediaTrack {
 public:
  using PacketSink = std::function<void(const RtpPayload&)>;
  virtual ~MediaTrack() = default;
  MediaTrack& next(std::shared_ptr<IMediaPipe> pipe);
  void setPacketSink(PacketSink sink);
  void requestKeyFrame();
  void setMaxBitrate(int kbps);
  // Runs one unit through all pipes and hands the payloads to the packet sink.
  void push(MediaUnit&& unit);

 protected:
  MediaTrack() = default;
  // Lets the source's frames reach this track while both exist.
  template <typename Source, typename Frame>
  static void connect(const std::shared_ptr<Source>& source, const std::shared_ptr<MediaTrack>& track) {
    std::weak_ptr<MediaTrack> weak = track;
    source->setFrameSink([weak](Frame&& frame) {
      if (auto self = weak.lock()) self->push(MediaUnit(std::move(frame)));
    });
  }

 private:
  std::mutex pipesMutex_;  // serialises the pipes, which keep codec state
  std::vector<std::shared_ptr<IMediaPipe>> pipes_;
  std::mutex sinkMutex_;
  std::shared_ptr<PacketSink> sink_;
};

class AudioTrack : public MediaTrack {
 public:
  static std::shared_ptr<AudioTrack> create(std::shared_ptr<AudioSource> source);
  const std::shared_ptr<AudioSource>& source() const { return source_; }

 private:
  explicit AudioTrack(std::shared_ptr<AudioSource> source) : source_(std::move(source)) {}
  std::shared_ptr<AudioSource> source_;
};

class VideoTrack : public MediaTrack {
 public:
  static std::shared_ptr<VideoTrack> create(std::shared_ptr<VideoSource> source);
  const std::shared_ptr<VideoSource>& source() const { return source_; }

 private:
  explicit VideoTrack(std::shared_ptr<VideoSource> source) : source_(std::move(source)) {}
  std::shared_ptr<VideoSource> source_;
};

// What an upstream sends of a track; the video stream carries the send bitrate limit.
class AudioStream {
 public:
  explicit AudioStream(std::shared_ptr<AudioTrack> track) : track_(std::move(track)) {}
  const std::shared_ptr<AudioTrack>& track() const { return track_; }

 private:
  std::shared_ptr<AudioTrack> track_;
};

class VideoStream {
 public:
  explicit VideoStream(std::shared_ptr<VideoTrack> track) : track_(std::move(track)) {}
  const std::shared_ptr<VideoTrack>& track() const { return track_; }
  // Kilobits a second; 0 means no limit of the client's own.
  void setMaxSendBitrate(int kbps);
  int maxSendBitrate() const;

 private:
  std::shared_ptr<VideoTrack> track_;
  mutable std::mutex mutex_;
  int maxSendBitrate_ = 0;
};

}  // namespace webrtc
