#include "webrtc/MediaTrack.h"

namespace webrtc {

MediaTrack& MediaTrack::next(std::shared_ptr<IMediaPipe> pipe) {
  std::lock_guard lock(pipesMutex_);
  pipes_.push_back(std::move(pipe));
  return *this;
}

void MediaTrack::setPacketSink(PacketSink sink) {
  std::lock_guard lock(sinkMutex_);
  sink_ = sink ? std::make_shared<PacketSink>(std::move(sink)) : nullptr;
}

void MediaTrack::requestKeyFrame() {
  std::lock_guard lock(pipesMutex_);
  for (auto& pipe : pipes_) pipe->requestKeyFrame();
}

void MediaTrack::setMaxBitrate(int kbps) {
  std::lock_guard lock(pipesMutex_);
  for (auto& pipe : pipes_) pipe->setMaxBitrate(kbps);
}

void MediaTrack::push(MediaUnit&& unit) {
  std::vector<MediaUnit> units;
  units.push_back(std::move(unit));
  {
    std::lock_guard lock(pipesMutex_);
    for (auto& pipe : pipes_) {
      std::vector<MediaUnit> out;
      for (auto& u : units) pipe->process(std::move(u), [&out](MediaUnit&& made) { out.push_back(std::move(made)); });
      units.swap(out);
    }
  }
  std::shared_ptr<PacketSink> sink;
  {
    std::lock_guard lock(sinkMutex_);
    sink = sink_;
  }
  if (!sink) return;
  for (auto& u : units) {
    if (auto* payload = std::get_if<RtpPayload>(&u)) (*sink)(*payload);
  }
}

std::shared_ptr<AudioTrack> AudioTrack::create(std::shared_ptr<AudioSource> source) {
  std::shared_ptr<AudioTrack> track(new AudioTrack(source));
  connect<AudioSource, AudioFrame>(source, track);
  return track;
}

std::shared_ptr<VideoTrack> VideoTrack::create(std::shared_ptr<VideoSource> source) {
  std::shared_ptr<VideoTrack> track(new VideoTrack(source));
  connect<VideoSource, VideoFrame>(source, track);
  return track;
}

void VideoStream::setMaxSendBitrate(int kbps) {
  {
    std::lock_guard lock(mutex_);
    maxSendBitrate_ = kbps;
  }
  if (track_) track_->setMaxBitrate(kbps);
}

int VideoStream::maxSendBitrate() const {
  std::lock_guard lock(mutex_);
  return maxSendBitrate_;
}

}  // namespace webrtc
