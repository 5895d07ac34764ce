// The display objects that show a stream: the first attached one is the stream's video source,
// and how it shows the frames (its own picture, a StageVideo surface or a presentation plane)
// decides how the decoder is set up.
#include "core/video/NetStream.h"

namespace {

uint8_t ClientModeOf(uint8_t flags) { return (flags & StreamVideoOutput::kOnPresentationPlane) != 0 ? 1 : 0; }

}  // namespace

void NetStream::AttachDisplayObject(StreamVideoOutput* video) {
    if (video == nullptr) return;
    bool restart = false;
    {
        TMutexLocker streamHold(&streamLock);
        std::lock_guard<std::mutex> videos(videoListLock);
        attachedVideos.Append(video);
        const uint8_t flags = attachedVideos.Get(0)->DisplayFlags();
        const bool onStageVideo = (flags & StreamVideoOutput::kOnStageVideo) != 0;
        renderInfoChanged = true;
        // A decoder made for one presentation cannot serve another.
        if (decoder && onStageVideo != stageVideoPresentation) restart = true;
        const uint8_t mode = ClientModeOf(flags);
        if (mode != clientMode) {
            if (decoder) restart = true;
            clientMode = mode;
        }
        stageVideoPresentation = onStageVideo;
    }
    // The feeder is stopped and joined, so no stream lock may be held.
    if (restart) RestartDecoder();
    {
        TMutexLocker streamHold(&streamLock);
        if (currentFrame.HoldsAnything()) {
            const bool onStageVideo = (video->DisplayFlags() & StreamVideoOutput::kOnStageVideo) != 0;
            ShowFrameLocked(video, currentFrame, onStageVideo);
        }
    }
    UpdateSoundOwner();
}

void NetStream::DetachDisplayObject(StreamVideoOutput* video) {
    {
        TMutexLocker streamHold(&streamLock);
        std::lock_guard<std::mutex> videos(videoListLock);
        uint32_t i = 0;
        while (i < attachedVideos.Count() && attachedVideos.Get(i) != video) ++i;
        if (i == attachedVideos.Count()) return;
        // The video source went: the decoder places its picture nowhere.
        if (i == 0 && decoder) decoder->SetDisplayRect(DisplayRect{}, 0);
        attachedVideos.Remove(i);
    }
    UpdateSoundOwner();
}

SoundTimeline* NetStream::SoundOwnerTimeline() {
    SoundTimeline* owner = nullptr;
    {
        std::lock_guard<std::mutex> videos(videoListLock);
        if (attachedVideos.Count() > 0) owner = attachedVideos.Get(0)->SoundOwner();
    }
    if (owner == nullptr && m_host) owner = m_host->SoundTimelineOf(this);
    return owner;
}

void NetStream::KeepOrDropLastPicture(bool deleteStream, uint32_t flags) {
    std::lock_guard<std::mutex> videos(videoListLock);
    if (attachedVideos.Count() == 0) return;
    const bool keep = !deleteStream && (flags & kFlagConnectionGone) == 0 && attachedVideos.Get(0)->HasParent();
    if (keep) return;
    for (uint32_t i = 0; i < attachedVideos.Count(); ++i) attachedVideos.Get(i)->DropPicture();
}

void NetStream::UpdateSoundOwner() { receiveQueue.SetSoundOwner(SoundOwnerTimeline()); }

void NetStream::SetSoundTransform(const SoundXform& values) {
    if (!soundTransform) soundTransform = std::make_unique<SoundXform>();
    *soundTransform = values;
    receiveQueue.SetSoundTransform(*soundTransform);
}

void NetStream::ChooseRenderMode(StreamVideoOutput* video) {
    int32_t renderMode = StreamDescription::kRenderFrames;
    streamDescription.displayFlags[0] = 0;
    if (video) {
        const uint8_t flags = video->DisplayFlags();
        renderInfoChanged = true;
        streamDescription.displayFlags[0] = flags;
        stageVideoPresentation = (flags & StreamVideoOutput::kOnStageVideo) != 0;
        if (stageVideoPresentation) {
            renderMode = StreamDescription::kRenderPlane;
            video->RedrawView();
        } else {
            video->MarkForRedraw();
        }
    }
    // A transition's new stream is presented through the stream like the old one.
    if (transitionRestart) renderMode = StreamDescription::kRenderFrames;
    streamDescription.renderMode = renderMode;
    // The client is set up once; later attachments keep its mode in step (AttachDisplayObject).
    if (!decoderClientReady) {
        decoderClientReady = true;
        clientMode = video != nullptr && video->HasPresentationPlane() ? ClientModeOf(video->DisplayFlags()) : 0;
    }
}
