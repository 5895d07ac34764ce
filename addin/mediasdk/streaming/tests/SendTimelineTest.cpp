// The send's timeline: a load or a seek places it and the next batch re-anchors where the sound
// got to; gap markers shift it until a seek or a new load; epochs count whole-file restarts; the
// key-frame wait drops pictures only; the positions never go back.
#include <gtest/gtest.h>

#include <vector>

#include "mediasdk/streaming/SendTimeline.h"

using namespace mediasdk;

namespace {

constexpr int64_t kS = 1'000'000'000;

}  // namespace

TEST(SendTimelineTest, ALoadOrASeekPlacesTheSendAndTheNextBatchReanchorsWhereTheSoundGotTo) {
    SendTimeline timeline;
    EXPECT_EQ(timeline.position(), kNoTime);
    timeline.placeForLoad(10 * kS);
    EXPECT_TRUE(timeline.resyncPending());
    EXPECT_FALSE(timeline.resyncFromSeek());
    // Before the re-anchoring the batch is announced with the offset it is going to get.
    EXPECT_EQ(timeline.offsetFor(2 * kS), 8 * kS);
    timeline.continuePictures();
    timeline.beginRetry();  // a segment skipped on failure: retried until the next anchoring
    timeline.reanchor(2 * kS);
    EXPECT_FALSE(timeline.retrying());
    EXPECT_FALSE(timeline.resyncPending());
    EXPECT_TRUE(timeline.awaitingKeyFrame());
    EXPECT_EQ(timeline.timeOffset(), 8 * kS);
    EXPECT_EQ(timeline.offsetFor(5 * kS), 8 * kS);  // anchored: the offset no longer follows the batch

    timeline.advance(14 * kS, true, false);
    timeline.advance(13 * kS, false, true);
    timeline.addShift(kS);
    timeline.continuePictures();
    timeline.placeForSeek(30 * kS);
    for (int64_t at : {timeline.position(), timeline.audioPosition(), timeline.videoPosition()}) EXPECT_EQ(at, 30 * kS);
    EXPECT_TRUE(timeline.resyncPending());
    EXPECT_FALSE(timeline.resyncFromSeek());  // the applied seek alone lets the send search back
    EXPECT_TRUE(timeline.awaitingKeyFrame());
    EXPECT_EQ(timeline.shift(), 0);  // the gaps sent before the seek are behind it
    // The landing inside the batch moves every position; the batch's first sample goes there.
    timeline.moveBy(kS / 2);
    EXPECT_EQ(timeline.videoPosition(), 30 * kS + kS / 2);
    timeline.reanchor(20 * kS);
    EXPECT_EQ(timeline.timeOffset(), 10 * kS + kS / 2);
    EXPECT_EQ(timeline.presentationTime(20 * kS), 30 * kS + kS / 2);
}

TEST(SendTimelineTest, GapMarkersShiftTheTimelineAcrossReanchoringAndSplicesUntilASeekOrANewLoad) {
    SendTimeline timeline;
    timeline.placeForLoad(0);
    timeline.reanchor(0);
    timeline.advance(10 * kS, true, false);
    // The next period starts 2 s after the sound ends: one marker fills it, and only once.
    EXPECT_EQ(timeline.gapTo(12 * kS), 2 * kS);
    timeline.addShift(timeline.gapTo(12 * kS));
    EXPECT_EQ(timeline.gapTo(12 * kS), 0);
    EXPECT_EQ(timeline.presentationTime(5 * kS), 7 * kS);
    EXPECT_EQ(timeline.mediaTime(7 * kS), 5 * kS);

    // A change of period re-anchors as after a seek; the shift stays, so the period's end limit
    // and the next gap are still measured past it.
    timeline.requestResync(true);
    timeline.requestResync(false);  // a later plain request keeps the seek-like one
    EXPECT_TRUE(timeline.resyncFromSeek());
    timeline.advance(12 * kS, true, false);
    timeline.reanchor(0);
    EXPECT_FALSE(timeline.resyncFromSeek());
    EXPECT_EQ(timeline.shift(), 2 * kS);
    EXPECT_EQ(timeline.timeOffset(), 12 * kS);
    EXPECT_EQ(timeline.presentationTime(kS), 15 * kS);
    EXPECT_EQ(timeline.gapTo(14 * kS), 0);

    // A spliced set continues the pictures: no key-frame wait, the offset and the shift kept.
    timeline.continuePictures();
    EXPECT_TRUE(timeline.admitPicture(false, true));
    EXPECT_EQ(timeline.timeOffset(), 12 * kS);
    EXPECT_EQ(timeline.shift(), 2 * kS);

    // A corrected jump moves what follows; a new load forgets offset and shift, not the positions.
    timeline.correctOffset(-kS);
    EXPECT_EQ(timeline.presentationTime(kS), 14 * kS);
    timeline.beginRetry();
    timeline.resetForLoad();
    EXPECT_FALSE(timeline.retrying());
    EXPECT_EQ(timeline.shift(), 0);
    EXPECT_EQ(timeline.timeOffset(), 0);
    EXPECT_EQ(timeline.audioPosition(), 12 * kS);
    EXPECT_TRUE(timeline.awaitingKeyFrame());
}

TEST(SendTimelineTest, AnEpochBeginsWithEveryWholeFileRestartAndOutlivesSeeksAndLoads) {
    SendTimeline timeline;
    EXPECT_EQ(timeline.epoch(), 0);
    timeline.placeForLoad(0);
    timeline.reanchor(0);
    timeline.beginEpoch();
    EXPECT_EQ(timeline.epoch(), 1);
    EXPECT_TRUE(timeline.resyncPending());  // the restarted file anchors afresh
    EXPECT_FALSE(timeline.resyncFromSeek());
    timeline.placeForSeek(5 * kS);
    timeline.resetForLoad();
    EXPECT_EQ(timeline.epoch(), 1);  // the presenter tells old samples from new ones by it
    timeline.beginEpoch();
    EXPECT_EQ(timeline.epoch(), 2);
}

TEST(SendTimelineTest, TheKeyFrameWaitDropsPicturesBeforeTheKeyFrameAndNothingElse) {
    struct Step {
        bool keyFrame;
        bool frame;
        bool admitted;
    };
    const std::vector<Step> steps = {
        {false, true, false},                      // a picture before the key frame cannot be decoded
        {false, false, true},                      // a configuration or marker passes and the wait goes on
        {false, true, false}, {true, true, true},  // the key frame ends the wait
        {false, true, true},
    };
    SendTimeline timeline;
    ASSERT_TRUE(timeline.awaitingKeyFrame());  // nothing sent yet: the first picture is a key frame
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(timeline.admitPicture(steps[i].keyFrame, steps[i].frame), steps[i].admitted) << i;

    // A failed cycle waits for a key frame again and drops its pending re-anchoring; a seek-like
    // one stays for the next request.
    timeline.requestResync(true);
    timeline.afterFailure();
    EXPECT_FALSE(timeline.resyncPending());
    EXPECT_TRUE(timeline.resyncFromSeek());
    EXPECT_FALSE(timeline.admitPicture(false, true));
    timeline.resyncAtKeyFrame();
    EXPECT_TRUE(timeline.resyncPending());
    EXPECT_TRUE(timeline.awaitingKeyFrame());
}

TEST(SendTimelineTest, PositionsNeverGoBackAndEachStreamKeepsItsOwn) {
    SendTimeline timeline;
    timeline.advance(4 * kS, false, false);  // the first sample sets the position from nothing
    EXPECT_EQ(timeline.position(), 4 * kS);
    timeline.place(kS);
    timeline.advance(3 * kS, true, false);
    timeline.advance(2 * kS, true, false);  // a late sound sample does not move the sound back
    timeline.advance(5 * kS, false, true);
    timeline.advance(6 * kS, false, false);  // a marker moves only the overall position
    EXPECT_EQ(timeline.reference(true, false, 0), 3 * kS);
    EXPECT_EQ(timeline.reference(false, true, 0), 5 * kS);
    EXPECT_EQ(timeline.reference(false, false, 0), 6 * kS);
    // Sound alone: the picture position follows the sound's.
    timeline.followAudio();
    EXPECT_EQ(timeline.videoPosition(), 3 * kS);
}

// A stream with nothing sent since the placing is measured against the span from the placing
// to the latest time sent: a segment's pictures sent ahead of its sound do not make the sound's
// first sample a jump back, nor does sound that starts after the pictures make a jump forward.
TEST(SendTimelineTest, AStreamNotYetSentIsMeasuredAgainstTheSpanSinceThePlacing) {
    SendTimeline timeline;
    timeline.place(10 * kS);
    timeline.advance(12 * kS, false, true);
    struct Case {
        int64_t time;
        int64_t reference;
    };
    for (const Case& c :
         {Case{10 * kS, 10 * kS}, Case{11 * kS, 11 * kS}, Case{15 * kS, 12 * kS}, Case{7 * kS, 10 * kS}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(timeline.reference(true, false, c.time), c.reference);
    }
    // Once sent, a stream is measured against its own latest time.
    timeline.advance(10 * kS, true, false);
    EXPECT_EQ(timeline.reference(true, false, 15 * kS), 10 * kS);
    EXPECT_EQ(timeline.reference(false, true, 15 * kS), 12 * kS);
}

TEST(SendTimelineTest, AnAudioOnlyProfileCorrectsVideoJumpsInEveryOtherBatch) {
    struct Batch {
        bool audioOnly;
        bool corrected;
    };
    const std::vector<Batch> batches = {
        {false, true}, {true, false}, {true, true},
        {true, false}, {false, true},  // the batch after an uncorrected one is corrected whatever its profile
        {false, true},
    };
    SendTimeline timeline;
    for (size_t i = 0; i < batches.size(); ++i)
        EXPECT_EQ(timeline.takeVideoCorrection(batches[i].audioOnly), batches[i].corrected) << i;
}
