// The stream's receive queue (intake, buffering, buffer length, play clock, notifications), its
// back buffer (trimming, seeks and steps inside the buffer) and the zero-buffer queue, on a clock
// the test moves.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamQueue.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

using Strings = std::vector<std::string>;
using TimeList = std::vector<uint32_t>;

class ReceiveQueue : public ::testing::Test {
protected:
    ReceiveQueue() : stream(&host), queue(stream.receiveQueue) { queue.SetBufferTime(1000); }

    // A stream that keeps played messages for in-buffer seeks.
    void EnableBackBuffer() {
        stream.hasConnection = true;
        stream.connectionSeeksInBuffer = true;
        stream.inBufferSeek = true;
    }
    // What the feeder does: takes the forward head and keeps a copy in the back buffer.
    void Play(int kind, int count) {
        for (int i = 0; i < count; ++i) {
            TCMessage* message = queue.PopHead(kind);
            ASSERT_NE(message, nullptr);
            queue.AddToBackBuffer(message);
            message->Delete();
        }
    }
    Strings Dispatch() {
        host.statuses.clear();
        host.now += NetStreamQueue::kNotifyIntervalMs;
        queue.DispatchNotifications(&stream);
        return host.statuses;
    }

    StreamTestHost host;
    NetStream stream;
    NetStreamQueue& queue;
};

TEST_F(ReceiveQueue, NewQueueBuffersAndWaitsForAKeyframe) {
    EXPECT_TRUE(queue.buffering);
    EXPECT_TRUE(queue.waitVideoKeyframe);
    queue.Add(Inter(0));
    queue.Add(MakeMessage(9, 10, {0x52, 0}));  // a video info frame passes without ending the wait
    EXPECT_TRUE(queue.waitVideoKeyframe);
    queue.Add(Inter(20));
    queue.Add(Key(40));
    queue.Add(Inter(80));
    EXPECT_EQ(Times(queue.Forward(1)), (TimeList{10, 40, 80}));
    EXPECT_FALSE(queue.waitVideoKeyframe);
}

TEST_F(ReceiveQueue, IntakeRefusals) {
    struct Case {
        const char* name;
        TCMessage* message;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"known PCM", Audio(0), true},
        {"format 9", MakeMessage(8, 0, {0x9F, 1}), false},
        {"format 12", MakeMessage(8, 0, {0xCF, 1}), false},
        {"format 15", MakeMessage(8, 0, {0xFF, 1}), false},
        {"empty audio, any first byte", MakeMessage(8, 0, {}), true},
        {"AAC", AacRaw(0), true},
    };
    for (const Case& c : cases) {
        queue.Clear(false, false);
        queue.Add(c.message);
        EXPECT_EQ(queue.Forward(0).Count(), c.kept ? 1u : 0u) << c.name;
    }
    queue.Clear(false, false);
    stream.audioDisabled = true;
    queue.Add(Audio(0));
    EXPECT_TRUE(queue.Forward(0).Empty());
    queue.SetBufferTime(0);
    queue.Add(Key(0));
    queue.Add(MakeMessage(18, 0, {2, 0, 1, 'x'}));
    EXPECT_TRUE(queue.Forward(1).Empty());
    EXPECT_TRUE(queue.Forward(2).Empty());
}

TEST_F(ReceiveQueue, HoldForRestartAcceptsOnlyTheLastVideoTime) {
    queue.Add(Key(500));
    EXPECT_EQ(queue.lastVideoTime, 500);
    stream.holdForRestart = true;
    queue.Add(Audio(480));
    queue.Add(Key(500));
    EXPECT_EQ(queue.Forward(0).Count(), 0u);
    EXPECT_EQ(queue.Forward(1).Count(), 2u);
    // After a clear without resume nothing comes in until the hold is released.
    queue.Clear(true, false);
    EXPECT_TRUE(stream.holdForRestart);
    queue.Add(Key(500));
    EXPECT_TRUE(queue.Forward(1).Empty());
    stream.holdForRestart = false;
    queue.Add(Key(520));
    EXPECT_EQ(queue.Forward(1).Count(), 1u);
}

TEST_F(ReceiveQueue, BufferFullAtBufferTimeAndOneMessageIsOneMillisecond) {
    stream.timeFrozen = true;
    stream.frozenTime = NetStreamQueue::kNone;
    queue.Add(Key(100));
    EXPECT_EQ(queue.GetBufferLength(false), 1u);
    EXPECT_TRUE(queue.buffering);
    queue.Add(Inter(1099));
    EXPECT_TRUE(queue.buffering);
    EXPECT_EQ(host.resumes, 0);
    queue.Add(Inter(1100));
    EXPECT_FALSE(queue.buffering);
    EXPECT_EQ(queue.bufferFullTime, host.now);
    EXPECT_EQ(host.resumes, 1);
    EXPECT_EQ(host.wakes, 1);
    EXPECT_EQ(queue.GetLatestQueuedTime(), 1100u);
    EXPECT_EQ(queue.GetKindBytes(1), 9.0);
}

// Messages arrive on the connection's thread while the player's frame step moves the play clock:
// the intake measures the buffer against the play position under the queue's lock alone.
TEST_F(ReceiveQueue, IntakeOnAnotherThreadMeasuresAgainstTheClockTheFrameStepMoves) {
    queue.SetBufferTime(1000000);
    std::atomic<bool> delivered{false};
    std::thread network([&] {
        queue.Add(Key(0));
        for (uint32_t t = 1; t <= 2000; ++t) queue.Add(Inter(t));
        delivered = true;
    });
    while (!delivered) stream.Update();
    network.join();
    EXPECT_TRUE(queue.buffering);
    EXPECT_EQ(queue.GetLatestQueuedTime(), 2000u);
}

// Messages still arrive on the connection's thread while script closes the stream and plays it
// again: what the close resets, the intake reads under the queue's lock.
TEST_F(ReceiveQueue, IntakeOnAnotherThreadWhileTheStreamClosesAndReplays) {
    std::atomic<bool> delivered{false};
    std::thread network([&] {
        for (uint32_t t = 0; t <= 2000; ++t) queue.Add(t % 50 == 0 ? Key(t) : Inter(t));
        delivered = true;
    });
    uint32_t closes = 0;
    // At least one close, however soon the other thread is done.
    do {
        stream.Close(false);
        stream.SetBufferTime(closes++ % 2 == 0 ? 500 : 1000);
    } while (!delivered);
    network.join();
    EXPECT_GT(closes, 0u);
    EXPECT_NE(queue.bufferTime, 0u);
}

TEST_F(ReceiveQueue, EmptyAudioEndsBufferingOnlyForLiveStreamsWithFortyMilliseconds) {
    stream.timeFrozen = true;
    stream.frozenTime = NetStreamQueue::kNone;
    queue.Add(Audio(0));
    queue.Add(MakeMessage(8, 39, {}));
    EXPECT_TRUE(queue.buffering);
    queue.isPlayStream = true;
    queue.Add(MakeMessage(8, 40, {}));
    EXPECT_TRUE(queue.buffering);
    queue.isPlayStream = false;
    queue.Add(MakeMessage(8, 41, {}));
    EXPECT_FALSE(queue.buffering);
}

TEST_F(ReceiveQueue, EndOfStreamEndsBufferingWithWhatIsQueued) {
    queue.Add(Key(0));
    queue.MarkEndOfStream();
    EXPECT_TRUE(queue.notifyFlush);
    queue.CheckBufferFull(nullptr);
    EXPECT_FALSE(queue.buffering);
}

TEST_F(ReceiveQueue, EmptyIsNeverRecordedBeforeTheFirstFull) {
    stream.streamDescription.audioCodec = 0;
    queue.buffering = false;
    queue.StartBuffering();
    EXPECT_EQ(queue.bufferEmptyTime, NetStreamQueue::kNone);
    EXPECT_TRUE(queue.buffering);
    queue.Add(Key(0));
    queue.Add(Inter(1000));
    EXPECT_EQ(Dispatch(), (Strings{"NetStream.Buffer.Full status"}));
    EXPECT_TRUE(queue.fullSent);
    queue.StartBuffering();
    EXPECT_EQ(Dispatch(), (Strings{"NetStream.Buffer.Empty status"}));
}

TEST_F(ReceiveQueue, NotificationsOrderAndInterval) {
    queue.notifyPause = queue.notifyUnpause = true;
    queue.RequestSeekNotify(2500);
    queue.RequestStepNotify();
    queue.notifyPlayStop = true;
    queue.bufferEmptyTime = 50;
    queue.bufferFullTime = 50;  // equal times: Full first
    EXPECT_EQ(Dispatch(),
              (Strings{"NetStream.Pause.Notify status", "NetStream.Unpause.Notify status",
                       "NetStream.Seek.Notify status Seeking 2500;client-inBufferSeek", "NetStream.Step.Notify status",
                       "NetStream.Play.Start status", "NetStream.Play.Stop status", "NetStream.Buffer.Full status",
                       "NetStream.Buffer.Empty status", "NetStream.Buffer.Flush status"}));
    EXPECT_TRUE(stream.serverPlayStarted);
    EXPECT_TRUE(stream.serverPlayStopped);
    EXPECT_TRUE(queue.notifyPlayStop);  // stays set for the next start

    queue.bufferEmptyTime = 10;
    queue.bufferFullTime = 20;
    EXPECT_EQ(Dispatch(), (Strings{"NetStream.Buffer.Empty status", "NetStream.Buffer.Full status"}));
    queue.notifyPause = true;
    host.now += 99;
    host.statuses.clear();
    queue.DispatchNotifications(&stream);
    EXPECT_TRUE(host.statuses.empty());
    host.now += 1;
    queue.DispatchNotifications(&stream);
    EXPECT_EQ(host.statuses, (Strings{"NetStream.Pause.Notify status"}));
}

TEST_F(ReceiveQueue, ClearKeepsAvcConfigurationsOnlyForOlderMovies) {
    for (int32_t version : {15, 14}) {
        host.version = version;
        stream.StoreVideoConfig(nullptr);
        queue.Add(AvcKey(0));
        queue.Add(AvcConfig(10));
        queue.Add(AvcConfig(20));
        queue.Clear(false, false);
        EXPECT_TRUE(queue.Forward(1).Empty());
        if (version >= 15) {
            EXPECT_EQ(stream.videoConfig, nullptr);
        } else {
            ASSERT_NE(stream.videoConfig, nullptr);
            EXPECT_EQ(stream.videoConfig->timestamp, 20);
        }
    }
}

TEST_F(ReceiveQueue, ClearWithResumeKeepsTheListsAndConvertsThePlayedSamples) {
    queue.Add(Key(0));
    queue.SoundRecord().format = 0x0A;  // 22050 Hz
    queue.SoundRecord().sampleCount = 100;
    queue.buffering = false;
    queue.Clear(false, true);
    EXPECT_EQ(queue.audioSamplesPlayed, 200);
    EXPECT_EQ(queue.Forward(1).Count(), 1u);
    EXPECT_EQ(queue.bufferFullTime, host.now);
    EXPECT_FALSE(queue.buffering);
}

TEST_F(ReceiveQueue, ClearFromCutsEveryKindAndEndsAvcSequences) {
    queue.Add(AvcKey(0));
    queue.Add(AvcInter(40));
    queue.Add(AvcInter(80));
    queue.Add(Audio(30));
    queue.Add(Audio(70));
    queue.ClearFrom(50, true);
    EXPECT_EQ(Times(queue.Forward(0)), (TimeList{30}));
    EXPECT_EQ(Times(queue.Forward(1)), (TimeList{0, 40, 50}));
    const TCMessage* end = queue.Forward(1).tail;
    EXPECT_TRUE(IsAvcPacket(end, kAvcEndOfSequence));
    EXPECT_EQ(end->Flags() & 0x02, 0x02);
    EXPECT_EQ(queue.lastVideoTime, -1);
    EXPECT_TRUE(queue.dropEarlyAudio);
    // Audio earlier than the last played audio is dropped now, except AAC headers.
    stream.lastAudioTs = 60;
    queue.Add(Audio(55));
    queue.Add(AacHeader(56));
    EXPECT_EQ(Times(queue.Forward(0)), (TimeList{30, 56}));
    queue.Add(Audio(61));
    EXPECT_FALSE(queue.dropEarlyAudio);
}

TEST_F(ReceiveQueue, KindLengthSkipsTheStartMarker) {
    queue.Add(MakeMessage(9, 1, {0x52, 0}));
    EXPECT_EQ(queue.GetKindLength(1), 1.0);
    queue.Add(Key(200));
    queue.Add(Inter(500));
    EXPECT_EQ(queue.GetKindLength(1), 300.0);
    EXPECT_EQ(queue.GetKindLength(0), 0.0);
}

TEST_F(ReceiveQueue, PlayClockWithoutAudioStartsFromItsOffsetAndCatchesUp) {
    stream.streamDescription.audioCodec = int32_t(kNoCodec);
    stream.time = 2.5;
    EXPECT_EQ(queue.GetPlayTime(), 2500);
    queue.clockStart = host.now;
    queue.clockOffset = 400;
    host.now += 250;
    EXPECT_EQ(queue.GetPlayTime(), 650);
    // A buffer past bufferTimeMax steps the clock 1 ms per level period.
    stream.bufferTimeMax = 500;
    queue.SetBufferTime(100);
    stream.timeFrozen = true;
    stream.frozenTime = NetStreamQueue::kNone;
    queue.Add(Key(0));
    queue.Add(Inter(2000));  // x = 1500 > 2c = 800: level 16
    EXPECT_EQ(queue.GetCatchUpLevel(), 16u);
    queue.lastCatchUpTime = host.now;
    host.now += 15;
    EXPECT_EQ(queue.GetPlayTime(), 665);
    host.now += 1;
    EXPECT_EQ(queue.GetPlayTime(), 667);
    queue.isPlayStream = true;  // recorded content never catches up
    EXPECT_EQ(queue.GetCatchUpLevel(), 0u);
}

TEST_F(ReceiveQueue, BufferLengthCountsThePlayhead) {
    stream.time = 0.5;
    stream.lastVideoTs = 700;
    EXPECT_EQ(queue.GetBufferLength(true), 200u);
    EXPECT_EQ(queue.GetBufferLength(false), 0u);
    queue.Add(Key(900));
    EXPECT_EQ(queue.GetBufferLength(true), 400u);
    stream.playbackEnded = true;
    EXPECT_EQ(queue.GetBufferLength(true), 1u);
}

class BackBuffer : public ReceiveQueue {
protected:
    BackBuffer() { EnableBackBuffer(); }
};

TEST_F(BackBuffer, DuplicatesAndOlderMessagesAreRefusedAtIntake) {
    queue.Add(Key(100));
    queue.Add(Key(100));
    queue.Add(Inter(90));
    EXPECT_EQ(Times(queue.Forward(1)), (TimeList{100}));
}

TEST_F(BackBuffer, SeekBetweenKeyframesStartsAtTheEarlierOneBehindACopyOfItsConfiguration) {
    stream.streamDescription.audioCodec = 0xA0;
    stream.timeFrozen = true;
    stream.frozenTime = 0;
    queue.Add(AvcConfig(0));
    queue.Add(AvcKey(0));
    queue.Add(AvcInter(40));
    queue.Add(AvcKey(80));
    queue.Add(AvcInter(120));
    queue.Add(AvcInter(160));
    queue.Add(AacHeader(0));
    queue.Add(AacRaw(0));
    queue.Add(AacRaw(100));
    queue.Add(AacRaw(150));
    queue.Add(Data(0, "onMetaData"));
    Play(1, 4);
    Play(0, 2);
    Play(2, 1);
    EXPECT_EQ(Times(queue.Back(1)), (TimeList{0, 0, 40, 80}));
    ASSERT_TRUE(queue.SeekInBuffer(130));
    EXPECT_DOUBLE_EQ(stream.time, 0.13);
    EXPECT_EQ(Times(queue.Back(1)), (TimeList{0, 0, 40}));
    ASSERT_EQ(queue.Forward(1).Count(), 4u);
    const TCMessage* config = queue.Forward(1).head;
    EXPECT_TRUE(IsAvcSequenceHeader(config));
    EXPECT_EQ(config->Timestamp(), 80u);
    EXPECT_EQ(config->priorTime, 0);
    // Audio: the marker, a copy of the header stamped with the target, then the first due frame.
    EXPECT_EQ(Times(queue.Forward(0)), (TimeList{130, 130, 150}));
    EXPECT_EQ(queue.Forward(0).head->Length(), 0u);
    EXPECT_TRUE(IsAacSequenceHeader(queue.Forward(0).head->next));
    // Data: the metadata in force, stamped with the target.
    ASSERT_EQ(queue.Forward(2).Count(), 1u);
    EXPECT_EQ(queue.Forward(2).head->Timestamp(), 130u);
    EXPECT_EQ(queue.Forward(2).head->priorTime, 0);

    // Played again, the copies enter the back buffer under their prior times or not at all.
    Play(1, 1);
    EXPECT_EQ(Times(queue.Back(1)), (TimeList{0, 0, 40}));
}

TEST_F(BackBuffer, AMetadataTestWithoutASecurityContextIsTraced) {
    stream.streamDescription.audioCodec = int32_t(kNoCodec);
    queue.Add(Key(0));
    queue.Add(Inter(40));
    queue.Add(Data(0, "onMetaData"));
    for (const bool context : {true, false}) {
        host.securityContext = context;
        TraceCapture trace;
        ASSERT_TRUE(queue.SeekInBuffer(40));
        EXPECT_EQ(trace.Saw("SecurityContext is NULL"), !context);
    }
}

TEST_F(BackBuffer, SeekRangeEndsAtTheLastQueuedVideo) {
    stream.streamDescription.audioCodec = int32_t(kNoCodec);
    queue.Add(Key(0));
    queue.Add(Inter(40));
    EXPECT_FALSE(queue.SeekInBuffer(41));
    ASSERT_TRUE(queue.SeekInBuffer(40));
    EXPECT_TRUE(queue.Forward(0).Empty());  // no audio: no empty audio marker
    EXPECT_EQ(Times(queue.Forward(1)), (TimeList{0, 40}));
}

TEST_F(BackBuffer, TrimmingCutsAtAKeyframeAndKeepsTheConfiguration) {
    stream.backBufferTime = 100;
    stream.timeFrozen = true;
    stream.frozenTime = NetStreamQueue::kNone;
    queue.Add(AvcConfig(0));
    queue.Add(AvcKey(0));
    for (uint32_t t = 40; t < 200; t += 40) queue.Add(AvcInter(t));
    queue.Add(AvcKey(200));
    queue.Add(AvcInter(240));
    queue.Add(AvcKey(400));
    Play(1, 9);
    const TimeList back = Times(queue.Back(1));
    ASSERT_FALSE(back.empty());
    EXPECT_TRUE(IsKeyframePicture(queue.Back(1).head));
    EXPECT_EQ(back.front(), 200u);
    ASSERT_NE(queue.savedVideoConfig, nullptr);
    EXPECT_EQ(queue.savedVideoConfig->Timestamp(), 0u);
    EXPECT_EQ(queue.GetBackBufferCount(), 3u);
    EXPECT_EQ(queue.GetBackBufferLength(), 200.0);
}

TEST_F(BackBuffer, StepsFindTheTargetFrame) {
    stream.streamDescription.audioCodec = int32_t(kNoCodec);
    stream.streamDescription.videoCodec = 2;
    queue.Add(Key(0));
    for (uint32_t t = 40; t <= 600; t += 40) queue.Add(Inter(t));
    Play(1, 16);
    EXPECT_EQ(queue.Back(1).Count(), 16u);
    stream.lastFrameTime = 320;
    EXPECT_EQ(queue.Step(0), -1);
    EXPECT_EQ(queue.Step(1), 360);
    EXPECT_EQ(queue.Step(3), 440);
    EXPECT_EQ(queue.Step(-1), 280);
    EXPECT_EQ(queue.Step(-7), 40);  // two skipped in arrival order, then the 5th collected
    EXPECT_EQ(queue.Step(-9), -1);  // runs off the start
    EXPECT_EQ(queue.Step(20), -1);
}

TEST(OnMetaData, FirstAmfValueOnly) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{2, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}, true},
        {{2, 0, 10, 'O', 'N', 'm', 'e', 't', 'a', 'd', 'a', 't', 'a', 3}, true},
        {{2, 0, 11, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}, false},  // length past the end
        {{2, 0, 9, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't'}, false},
        {{0x0C, 0, 0, 0, 10, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}, true},
        {{0, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}, false},
        {{2}, false},
    };
    for (const Case& c : cases) {
        TCMessage* message = TCMessage::Create(18, 0, 0, c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(NetStreamQueue::IsOnMetaData(message), c.expected) << c.bytes.size();
        message->Delete();
    }
}

TEST(DirectQueue, DueMessagesAndTimelineRestarts) {
    StreamTestHost host;
    NetStream stream(&host);
    NetStreamDirectQueue& queue = stream.directQueue;
    queue.Add(Key(100));
    queue.Add(Inter(140));
    queue.Add(Key(50));  // earlier than the tail: the old timeline goes
    EXPECT_EQ(queue.Head(1)->Timestamp(), 50u);
    EXPECT_EQ(queue.Tail(1)->Timestamp(), 50u);
    queue.Clear();
    queue.Add(Disposable(10));
    queue.Add(Disposable(20));
    queue.Add(Disposable(30));
    queue.Add(Key(40));
    queue.Add(Disposable(50));
    queue.Add(Disposable(90));
    EXPECT_EQ(queue.TakeDue(1, 5), nullptr);
    TCMessage* taken = queue.TakeDue(1, 60);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Timestamp(), 40u);  // three due disposable frames deleted
    taken->Delete();
    taken = queue.TakeDue(1, 60);  // a due disposable frame whose successor is not due
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->Timestamp(), 50u);
    taken->Delete();
    queue.Add(Audio(5));
    taken = queue.TakeDue(0, NetStreamQueue::kNone);
    ASSERT_NE(taken, nullptr);
    taken->Delete();

    stream.holdForRestart = true;
    queue.Add(Key(500));
    EXPECT_EQ(queue.Tail(1)->Timestamp(), 90u);
    stream.serverPlayStarted = true;
    queue.Add(Key(500));
    EXPECT_EQ(queue.Tail(1)->Timestamp(), 500u);
    EXPECT_NE(queue.lastAddTime, 0);
}

std::atomic<uint64_t> g_directMicros{0};
uint64_t DirectMicros() { return g_directMicros.load(); }

// The quiet time that lets a zero-buffer stream start counts from the last message in, not from a
// cleared stamp, and across the tick count's wrap.
TEST(DirectQueue, QuietTimeCountsFromTheLastMessageIn) {
    SetMonotonicSourceForTesting(&DirectMicros);
    SetTickBaseForTesting(0);
    StreamTestHost host;
    NetStream stream(&host);
    NetStreamDirectQueue& queue = stream.directQueue;
    EXPECT_EQ(queue.MillisecondsSinceActivity(), 0);
    g_directMicros = 5'000'000;
    queue.Add(Key(100));
    g_directMicros = 5'300'000;
    EXPECT_EQ(queue.MillisecondsSinceActivity(), 300);
    queue.Clear();
    EXPECT_EQ(queue.MillisecondsSinceActivity(), 0);
    const uint64_t wrapMicros = (uint64_t(1) << 31) * 1000;
    g_directMicros = wrapMicros - 100'000;
    queue.Add(Key(200));
    g_directMicros = wrapMicros + 200'000;
    EXPECT_EQ(queue.MillisecondsSinceActivity(), 300);
    SetMonotonicSourceForTesting(nullptr);
}

}  // namespace

namespace {

class SendQueue : public ::testing::Test {
protected:
    SendQueue() : stream(&host), queue(stream.sendQueue) {
        queue.SetLimit(1000);
        queue.SetStreamId(5);
    }
    // Queues audio and video every 100 ms from `from` to `to` inclusive (video from a keyframe).
    void Fill(uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; t += 100) {
            queue.Add(t == from ? Key(t) : Inter(t));
            queue.Add(Audio(t));
        }
    }
    Strings Dispatch() {
        host.statuses.clear();
        host.now += NetStreamSendQueue::kNotifyIntervalMs;
        queue.DispatchNotifications(&stream);
        return host.statuses;
    }

    StreamTestHost host;
    NetStream stream;
    NetStreamSendQueue& queue;
};

TEST_F(SendQueue, LimitsAndDisabledQueue) {
    queue.SetLimit(1);
    EXPECT_EQ(queue.limit, 500u);
    queue.SetLimit(0);
    EXPECT_FALSE(queue.IsEnabled());
    queue.Add(Key(0));
    EXPECT_EQ(queue.GetDuration(), 0u);
    EXPECT_EQ(queue.GetSource(2), nullptr);
    uint32_t id = 0, time = 0;
    EXPECT_EQ(queue.GetSource(1)->pull(queue.GetSource(1), &id, &time), nullptr);
}

TEST_F(SendQueue, DropsGrowWithTheQueuedSpan) {
    struct Case {
        const char* name;
        uint32_t queuedTo;
        TCMessage* next;
        uint32_t videoLeft;
        bool audioKept;
    };
    const std::vector<Case> cases = {
        {"disposable refused past the limit", 1200, Disposable(1250), 13, true},
        {"inter kept past the limit", 1200, Inter(1250), 14, true},
        {"video dropped past 1.5 limits", 1600, Inter(1650), 0, true},
        {"keyframe after the video drop", 1600, Key(1650), 1, true},
        {"audio goes past 2 limits", 2100, Key(2150), 1, false},
    };
    for (const Case& c : cases) {
        queue.Clear();
        Fill(0, c.queuedTo);
        queue.Add(c.next);
        EXPECT_EQ(queue.List(1).Count(), c.videoLeft) << c.name;
        EXPECT_EQ(queue.List(0).Empty(), !c.audioKept) << c.name;
        EXPECT_NE(queue.bufferFullTime, NetStreamQueue::kNone) << c.name;
    }
}

TEST_F(SendQueue, AfterClearTheFirstVideoIsAKeyframeAndPullTakesTheHead) {
    queue.Add(Inter(0));
    queue.Add(Key(40));
    queue.Add(Inter(80));
    EXPECT_EQ(Times(queue.List(1)), (TimeList{40, 80}));
    uint32_t id = 0, time = 0;
    StreamMessageSource* source = queue.GetSource(1);
    TCMessage* pulled = source->pull(source, &id, &time);
    ASSERT_NE(pulled, nullptr);
    EXPECT_EQ(time, 40u);
    EXPECT_EQ(id, 1u);
    pulled->Delete();
    queue.Add(Audio(60));
    uint32_t earliest = 0;
    EXPECT_EQ(queue.GetEarliest(&earliest), 0);
    EXPECT_EQ(earliest, 60u);
    queue.Add(Inter(60));  // equal times: audio wins
    EXPECT_EQ(queue.GetEarliest(&earliest), 0);
}

TEST_F(SendQueue, BufferEventsInTheOrderTheyAroseOncePerSecond) {
    Fill(0, 1100);
    queue.Add(Audio(1150));  // past the limit: Full pending
    while (TCMessage* m = queue.TakeNext(0)) m->Delete();
    while (TCMessage* m = queue.TakeNext(1)) m->Delete();  // empty now: Empty pending, later
    EXPECT_EQ(Dispatch(), (Strings{"NetStream.Buffer.Full status", "NetStream.Buffer.Empty status"}));
    host.statuses.clear();
    queue.bufferFullTime = 1;
    host.now += 999;
    queue.DispatchNotifications(&stream);
    EXPECT_TRUE(host.statuses.empty());
}

}  // namespace

namespace {

TEST(QueueBounds, APeerFasterThanPlaybackStopsBeingQueued) {
    StreamTestHost host;
    NetStream stream(&host);
    stream.receiveQueue.SetBufferTime(1000);
    stream.receiveQueue.buffering = false;
    const uint32_t size = 4u * 1024 * 1024;
    std::vector<uint8_t> payload(size, 0x22);
    payload[0] = 0x12;
    const uint32_t fit = uint32_t(NetStreamQueue::kMaxQueuedBytes / size);
    for (uint32_t i = 0; i <= fit; ++i) {
        stream.receiveQueue.Add(TCMessage::Create(9, i * 40, 1, payload.data(), size));
    }
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), fit);
    EXPECT_EQ(stream.receiveQueue.QueuedBytes(), uint64_t(fit) * size);
    // Taking one makes room for one.
    TCMessage* taken = stream.receiveQueue.PopHead(1);
    taken->Delete();
    stream.receiveQueue.Add(TCMessage::Create(9, 10000, 1, payload.data(), size));
    EXPECT_EQ(stream.receiveQueue.Forward(1).Count(), fit);

    for (uint32_t i = 0; i <= fit; ++i)
        stream.RouteToDirectQueue(TCMessage::Create(9, i * 40, 1, payload.data(), size));
    EXPECT_EQ(stream.directQueue.QueuedBytes(), uint64_t(fit) * size);
}

}  // namespace
