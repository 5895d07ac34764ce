#pragma once

#include <algorithm>
#include <cstdint>

#include "mediasdk/engine/MediaTime.h"

namespace mediasdk {

// Where the send has got to on the sink's timeline and how the next batch joins it: the latest
// times sent (all streams, sound, pictures), the time offset from media time to timeline time, the
// shift the gap markers sent since the last seek added to the timeline, the send epoch the samples
// carry, whether the next batch re-anchors (and whether like after a seek), whether the next
// picture must be a key frame, a skipped segment's retry, the program time of the last batch and
// the audio-only profile's alternation of video jump corrections.
// The worker's: a seek's application and the trick cycle place it under the streamer's state
// lock, and the send corrects the offset under it; every other call is the worker's alone.
class SendTimeline {
public:
    // The latest times sent; kNoTime before the first placing.
    int64_t position() const { return m_position; }
    int64_t audioPosition() const { return m_audioPosition; }
    int64_t videoPosition() const { return m_videoPosition; }
    // The position a sample at time of the stream is measured against (audio, video, or
    // anything else). A stream that has sent nothing since the placing is measured against the
    // span from the placing to the latest time of any: sound that starts after the pictures has
    // not jumped, nor has sound that a batch of pictures alone went ahead of.
    int64_t reference(bool audio, bool video, int64_t time) const {
        const bool sent = audio ? m_audioSent : video ? m_videoSent : true;
        if (sent) return audio ? m_audioPosition : video ? m_videoPosition : m_position;
        if (m_placed == kNoTime || m_position == kNoTime) return m_position;
        return std::clamp(time, std::min(m_placed, m_position), std::max(m_placed, m_position));
    }
    // Where the other medium of an audio or a video sample got to; kNoTime when it has sent
    // nothing since the placing.
    int64_t otherPosition(bool audio) const {
        const bool sent = audio ? m_videoSent : m_audioSent;
        return sent ? (audio ? m_videoPosition : m_audioPosition) : kNoTime;
    }
    // Every position at time: where the download was placed (a load, trick play's start).
    void place(int64_t time) {
        m_position = m_audioPosition = m_videoPosition = m_placed = time;
        m_audioSent = m_videoSent = false;
        m_audioLast = m_videoLast = kNoTime;
    }
    // A seek's landing found by the period manager: the send starts there afresh, re-anchors on
    // the next batch from a key frame, and the gaps sent before no longer count.
    void placeForSeek(int64_t time) {
        place(time);
        m_awaitKeyFrame = m_resyncPending = true;
        m_timelineShift = 0;
    }
    // The first download of a presentation: placed at time, anchored by the first batch.
    void placeForLoad(int64_t time) {
        place(time);
        m_resyncPending = m_resyncFromLoad = true;
    }
    // Every position moves by delta (a seek's landing inside its batch).
    void moveBy(int64_t delta) {
        m_audioPosition += delta;
        m_videoPosition += delta;
        m_position += delta;
        if (m_placed != kNoTime) m_placed += delta;
    }
    // Notes a sample sent at the timeline time: the positions never go back.
    void advance(int64_t time, bool audio, bool video);
    // The shortest step between two samples of the medium sent so far (its frame length), 0
    // before two were sent: a jump lands one step after the last sample, never on its time.
    int64_t step(bool audio, bool video) const { return audio ? m_audioStep : video ? m_videoStep : 0; }
    // Sound alone: the picture position follows the sound's.
    void followAudio() { m_videoPosition = m_audioPosition; }
    void setVideoPosition(int64_t time) { m_videoPosition = time; }
    void moveVideo(int64_t delta) { m_videoPosition += delta; }
    // Where trick play's burst got to.
    void setPositions(int64_t position, int64_t audioPosition) {
        m_position = position;
        m_audioPosition = audioPosition;
    }

    // Timeline time = media time + offset.
    int64_t timeOffset() const { return m_timeOffset; }
    void setTimeOffset(int64_t offset) { m_timeOffset = offset; }
    // A jump corrected in the media: what follows moves with it.
    void correctOffset(int64_t delta) { m_timeOffset += delta; }
    // The time offset a batch starting at firstTime is sent with: the one a re-anchoring gives it.
    int64_t offsetFor(int64_t firstTime) const { return m_resyncPending ? m_position - firstTime : m_timeOffset; }
    // Media time on the sink's timeline, the gap markers' shift included, and back.
    int64_t presentationTime(int64_t mediaTime) const { return mediaTime + m_timeOffset + m_timelineShift; }
    int64_t mediaTime(int64_t presentationTime) const { return presentationTime - m_timeOffset - m_timelineShift; }

    // What the gap markers sent since the last seek or trick anchor added to the timeline.
    int64_t shift() const { return m_timelineShift; }
    void addShift(int64_t gap) { m_timelineShift += gap; }
    void clearShift() { m_timelineShift = 0; }
    // The gap a marker must fill for the sound to continue at the timeline time.
    int64_t gapTo(int64_t timelineTime) const { return timelineTime - m_audioPosition - m_timelineShift; }

    // The samples of one send epoch carry it in their marker id.
    int32_t epoch() const { return m_sendEpoch; }
    // Whole-file segments start a new epoch, anchored afresh by their batch.
    void beginEpoch() {
        ++m_sendEpoch;
        m_resyncPending = true;
    }

    // Whether the next batch re-anchors the offset, and whether it does so as after a seek (a gap
    // marker to the set's start, a backward key-frame search allowed, no picture before the sound).
    bool resyncPending() const { return m_resyncPending; }
    bool resyncFromSeek() const { return m_resyncFromSeek; }
    // Whether the next batch is a load's first: it starts with the first of its media, so that
    // pictures before a late sound (or sound before late pictures) are kept.
    bool resyncFromLoad() const { return m_resyncFromLoad; }
    void requestResync(bool likeSeek) {
        if (likeSeek) m_resyncFromSeek = true;
        m_resyncPending = true;
    }
    // The next batch re-anchors and starts at a key frame (the download placed elsewhere).
    void resyncAtKeyFrame() { m_awaitKeyFrame = m_resyncPending = true; }
    // Re-anchors: the batch's sample at anchor (media time) goes where the sound got to. Any
    // retry of a skipped segment ends, and the next picture sent is a key frame.
    void reanchor(int64_t anchor) {
        m_retrying = false;
        // Pictures alone have no sound position: they go on from the latest sent.
        m_timeOffset = (m_audioSent || m_position == kNoTime ? m_audioPosition : m_position) - anchor;
        m_resyncPending = m_resyncFromSeek = m_resyncFromLoad = false;
        m_awaitKeyFrame = true;
    }
    // A cycle that failed: no re-anchoring waits, and the next picture sent is a key frame.
    void afterFailure() {
        m_awaitKeyFrame = true;
        m_resyncPending = m_resyncFromLoad = false;
    }

    // Pictures before the next key frame are not sent.
    bool awaitingKeyFrame() const { return m_awaitKeyFrame; }
    void awaitKeyFrame() { m_awaitKeyFrame = true; }
    // The picture stream continues without a wait (a failover, a spliced set, a profile that
    // could not be played).
    void continuePictures() { m_awaitKeyFrame = false; }
    // A picture to send: false when it must be dropped because it comes before the key frame
    // awaited (a key frame ends the wait; configurations and markers pass).
    bool admitPicture(bool keyFrame, bool frame) {
        if (!m_awaitKeyFrame) return true;
        if (keyFrame) {
            m_awaitKeyFrame = false;
            return true;
        }
        return !frame;
    }

    // A segment skipped on failure: the next batch is re-anchored without a gap marker and, with
    // separate renditions, without jump correction, until a track completes a segment again.
    bool retrying() const { return m_retrying; }
    void beginRetry() { m_retrying = true; }
    void endRetry() { m_retrying = false; }

    // An audio-only profile corrects the video's jumps in every other batch only; true when this
    // batch's are corrected.
    bool takeVideoCorrection(bool audioOnlyProfile);

    // The program time (seconds) of the last batch sent, for a failover's alignment.
    void noteProgramTime(bool known, double seconds) {
        m_programTimeKnown = known;
        m_programTime = seconds;
    }
    bool programTimeKnown() const { return m_programTimeKnown; }
    double programTime() const { return m_programTime; }

    // What one presentation's cycles carried over goes before the next load. The positions, the
    // epoch and a pending re-anchoring stay: the load places them.
    void resetForLoad();

private:
    int64_t m_position = kNoTime;
    int64_t m_placed = kNoTime;
    int64_t m_audioPosition = kNoTime;
    int64_t m_videoPosition = kNoTime;
    int64_t m_audioLast = kNoTime;  // the time of the last sample sent, in send order
    int64_t m_videoLast = kNoTime;
    int64_t m_audioStep = 0;
    int64_t m_videoStep = 0;
    int64_t m_timeOffset = 0;
    int64_t m_timelineShift = 0;
    int32_t m_sendEpoch = 0;
    bool m_resyncPending = false;
    bool m_resyncFromSeek = false;
    bool m_resyncFromLoad = false;
    bool m_audioSent = false;
    bool m_videoSent = false;
    bool m_awaitKeyFrame = true;
    bool m_retrying = false;
    bool m_videoCorrectionSkipped = false;
    bool m_programTimeKnown = false;
    double m_programTime = 0.0;
};

}  // namespace mediasdk
