// Messages, media samples, the decoder's sample buffer and the shared video utilities.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/video/AVDecoder.h"
#include "core/video/MediaSample.h"
#include "core/video/VideoDataBuffer.h"
#include "core/video/VideoUtils.h"
#include "platform/PlayerTrace.h"

namespace {

TEST(TCMessage, HeaderFieldsRoundTripAndCloneCopiesPayloadAndFlags) {
    TCMessage* message = MakeMessage(TCMessage::kTypeVideo | TCMessage::kFilterBit, 0x12345678, {1, 2, 3});
    message->SetStreamId(0xABCDEF);
    message->SetFlags(3);
    EXPECT_EQ(message->Type(), 41);
    EXPECT_EQ(message->Kind(), TCMessage::kKindVideo);
    EXPECT_EQ(message->Timestamp(), 0x12345678u);
    EXPECT_EQ(message->StreamId(), 0xABCDEFu);
    EXPECT_EQ(message->PayloadByte(3), 0);  // past the end reads as 0
    TCMessage* copy = message->Clone();
    EXPECT_TRUE(copy->SameContent(*message));
    EXPECT_EQ(copy->Flags(), 3);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(copy->priorTime, -1);
    message->Delete();
    copy->Delete();
}

TEST(TCMessage, KindsAndSizeLimit) {
    EXPECT_EQ(TCMessage::KindOfType(8), 0);
    EXPECT_EQ(TCMessage::KindOfType(40), 0);
    EXPECT_EQ(TCMessage::KindOfType(9), 1);
    EXPECT_EQ(TCMessage::KindOfType(23), 3);
    EXPECT_EQ(TCMessage::KindOfType(18), 2);
    EXPECT_EQ(TCMessage::KindOfType(20), 2);
    TraceCapture trace;
    TCMessage message(4);
    EXPECT_FALSE(message.Resize(TCMessage::kMaxLength + 1));
    EXPECT_TRUE(trace.Saw("ERROR: Exceeded maximum TCMessage size of 16MB.\n"));
    EXPECT_EQ(message.Length(), 4u);
    EXPECT_EQ(TCMessage::Create(8, 0, 0, nullptr, TCMessage::kMaxLength + 1), nullptr);
}

TEST(MediaSample, PresentationTimeAndAvcPacketTests) {
    MediaSample avc(kSampleVideo, AvcKey(1000, -60));
    EXPECT_EQ(avc.GetPresentationTime(), 940);
    MediaSample marker(kSampleEmptyAudio, nullptr);
    marker.timestamp = 77;
    EXPECT_EQ(marker.GetPresentationTime(), 77);

    TCMessage* header = AvcConfig(0);
    TCMessage* end = MakeMessage(9, 0, {0x17, 2, 0, 0, 0});
    TCMessage* frame = AvcInter(0);
    EXPECT_TRUE(IsAvcPacket(header, -1));
    EXPECT_TRUE(IsAvcPacket(end, -1));
    EXPECT_FALSE(IsAvcPacket(frame, -1));
    EXPECT_TRUE(IsAvcPacket(frame, 1));
    EXPECT_EQ(FirstPayloadByte(nullptr), 0);
    for (TCMessage* m : {header, end, frame}) m->Delete();
}

TEST(MediaSample, LastReleaseFreesMessageOrOwnPayload) {
    auto* decoded = new MediaSample(kSampleAudio, nullptr);
    decoded->payload = static_cast<uint8_t*>(std::malloc(64));
    decoded->ownsPayload = 1;
    decoded->length = 64;
    EXPECT_EQ(decoded->AddRef(), 2);
    EXPECT_EQ(decoded->Release(), 1);
    EXPECT_EQ(decoded->Release(), 0);  // ASan would report a leak of the payload otherwise
    auto* marker = new MediaSample(kSampleEmptyAudio, nullptr);
    EXPECT_EQ(marker->Release(), 0);
    auto* wrapped = new MediaSample(kSampleVideo, Key(5));
    EXPECT_EQ(wrapped->length, 3u);
    EXPECT_EQ(wrapped->Release(), 0);
}

MediaSample* Sample(int32_t time, int32_t kind, int32_t type = kSampleVideo) {
    auto* sample = new MediaSample(type, nullptr);
    sample->timestamp = time;
    sample->frameKind = kind;
    sample->length = 10;
    return sample;
}

std::vector<int32_t> Drain(VideoDataBuffer& buffer) {
    std::vector<int32_t> times;
    while (MediaSample* sample = buffer.PopFront()) {
        times.push_back(sample->timestamp);
        sample->Release();
    }
    return times;
}

TEST(VideoDataBuffer, PopForTimeSkipsToTheNewestDueKeyframe) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> entries;  // time, frame kind
        int32_t time;
        int32_t returned;
        int32_t dropped;
        std::vector<int32_t> left;
    };
    const std::vector<Case> cases = {
        {"earlier than all", {{100, 2}, {140, 1}}, 50, 100, 0, {140}},
        {"K P P K P P all due", {{0, 1}, {40, 2}, {80, 2}, {120, 1}, {160, 2}, {200, 2}}, 1000, 120, 3, {160, 200}},
        {"due between frames", {{0, 1}, {40, 2}, {80, 1}, {120, 2}}, 90, 80, 2, {120}},
        {"configuration stops the walk", {{0, 1}, {40, 2}, {80, 4}, {120, 1}}, 500, 80, 2, {120}},
        {"no keyframe: the front", {{0, 2}, {40, 2}, {80, 2}}, 60, 0, 0, {40, 80}},
    };
    for (const Case& c : cases) {
        VideoDataBuffer buffer;
        for (auto [time, kind] : c.entries) buffer.Push(Sample(time, kind));
        int32_t dropped = -1;
        MediaSample* sample = buffer.PopForTime(c.time, &dropped);
        ASSERT_NE(sample, nullptr) << c.name;
        EXPECT_EQ(sample->timestamp, c.returned) << c.name;
        EXPECT_EQ(dropped, c.dropped) << c.name;
        sample->Release();
        EXPECT_EQ(buffer.GetTotalBytes(), int32_t(c.left.size()) * 10) << c.name;
        EXPECT_EQ(Drain(buffer), c.left) << c.name;
    }
    VideoDataBuffer empty;
    int32_t dropped = -1;
    EXPECT_EQ(empty.PopForTime(0, &dropped), nullptr);
    EXPECT_EQ(dropped, 0);
}

TEST(VideoDataBuffer, FlushKeepsOnlyTheNewestCodecChangeAndSpanIsNewestMinusOldest) {
    VideoDataBuffer buffer;
    buffer.Push(Sample(10, 1));
    buffer.Push(Sample(20, 0, kSampleVideoCodecChange));
    buffer.Push(Sample(30, 2));
    buffer.Push(Sample(40, 0, kSampleAudioCodecChange));
    buffer.Push(Sample(50, 2));
    EXPECT_EQ(buffer.GetSpan(), 40);
    buffer.Flush(true);
    EXPECT_EQ(buffer.GetTotalBytes(), 10);
    EXPECT_EQ(buffer.GetSpan(), 0);
    EXPECT_EQ(Drain(buffer), std::vector<int32_t>{40});
    buffer.Push(Sample(1, 1));
    buffer.Flush(false);
    EXPECT_EQ(buffer.Count(), 0);
    EXPECT_EQ(buffer.GetTotalBytes(), 0);
}

TEST(VideoUtils, SoundFlagsAndFormats) {
    TraceCapture trace;
    EXPECT_EQ(SoundFlagsFromFormat(44100, 2, 2), 15);
    EXPECT_EQ(SoundFlagsFromFormat(5512, 1, 1), 0);
    EXPECT_EQ(SoundFlagsFromFormat(5513, 1, 1), 0);
    EXPECT_EQ(SoundFlagsFromFormat(11025, 2, 1), 6);
    EXPECT_FALSE(trace.Saw("Assert failed"));
    EXPECT_EQ(SoundFlagsFromFormat(48000, 2, 2), 15);
    EXPECT_TRUE(trace.Saw("Assert failed"));
    AudioFormat format;
    FormatFromSoundFlags(0x0B, &format);  // 22050 Hz, 16-bit, stereo
    EXPECT_EQ(format.rate, 22050u);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bytesPerSample, 2);
}

TEST(VideoUtils, SamplesInPacket) {
    MediaSample pcm(kSampleAudio, nullptr);
    pcm.length = 4097;
    pcm.headerSize = 1;
    AudioFormat stereo16{44100, 2, 2};
    EXPECT_EQ(SamplesInPacket(0x00, pcm, stereo16), 1024);
    EXPECT_EQ(SamplesInPacket(0x30, pcm, stereo16), 1024);
    EXPECT_EQ(SamplesInPacket(0x10, pcm, AudioFormat{22050, 1, 2}), 1024);
    EXPECT_EQ(SamplesInPacket(0x40, pcm, stereo16), 4096 * 4);
    EXPECT_EQ(SamplesInPacket(0x70, pcm, stereo16), 640);
    EXPECT_EQ(SamplesInPacket(0xB0, pcm, stereo16), 2560);
    for (uint32_t format : {0x20u, 0x90u, 0xA0u, 0xC0u, 0x01u}) EXPECT_EQ(SamplesInPacket(format, pcm, stereo16), -1);
    EXPECT_EQ(SamplesInPacket(0x00, pcm, AudioFormat{}), -1);  // no frame size: no division by zero
}

TEST(VideoUtils, ContainsStringStaysInsideTheLength) {
    const uint8_t bytes[] = {'x', 'o', 'n', 'M', 'e', 't', 'a'};
    EXPECT_TRUE(ContainsString(bytes, 7, "Meta"));
    EXPECT_FALSE(ContainsString(bytes, 6, "Meta"));
    EXPECT_FALSE(ContainsString(bytes, 0, "x"));
    EXPECT_FALSE(ContainsString(bytes, -3, "x"));
}

TEST(VideoUtils, PtrArrayGrowsByDoublingAndShifts) {
    int items[6] = {};
    PtrArray<int> array;
    array.Append(&items[0]);
    EXPECT_EQ(array.Capacity(), 1u);
    for (int i = 1; i < 4; ++i) array.Append(&items[i]);
    EXPECT_EQ(array.Capacity(), 4u);
    array.Insert(4, &items[4]);
    EXPECT_EQ(array.Capacity(), 8u);
    array.Insert(0, &items[5]);
    EXPECT_EQ(array.Count(), 6u);
    EXPECT_EQ(array.Get(0), &items[5]);
    EXPECT_EQ(array.Get(1), &items[0]);
    array.Remove(0);
    EXPECT_EQ(array.Get(0), &items[0]);
    TraceCapture trace;
    array.Remove(99);
    EXPECT_EQ(array.Get(99), nullptr);
    EXPECT_TRUE(trace.Saw("Assert failed"));
}

TEST(DecoderInterface, NullDecoderRefusesAndListenerStores) {
    auto* null = new NullDecoder;
    SupportedCodecs lists;
    EXPECT_TRUE(null->GetSupportedCodecs(nullptr, &lists));
    EXPECT_EQ(lists.audioCount + lists.videoCount, 0);
    StreamDescription description;
    AudioFormat format;
    EXPECT_FALSE(null->Open(&description, &format, 0));
    EXPECT_FALSE(null->QueueSample(nullptr, true));
    EXPECT_FALSE(null->GetFrame(0, nullptr, true));
    EXPECT_FALSE(null->CanSwitchCodec(&description, &format));
    EXPECT_EQ(null->Release(), 0);

    DecoderListener listener;
    int events = 0;
    listener.SetCallbacks(&events, nullptr, [](void* context) { ++*static_cast<int*>(context); });
    listener.OnState(3);
    EXPECT_EQ(listener.state.load(), 3);
    EXPECT_EQ(events, 0);
    listener.OnState(1);
    listener.OnState(2);
    EXPECT_EQ(events, 2);
    AudioFormat changed{22050, 1, 2};
    listener.OnAudioFormat(5, &changed);
    EXPECT_TRUE(listener.audioFormatPending.load());
    EXPECT_EQ(listener.NewAudioFormat().rate, 22050u);
    EXPECT_EQ(listener.NewAudioFormat().bytesPerSample, 2);
    listener.OnFirstFrame();
    EXPECT_TRUE(listener.firstFrameDecoded.load());
    listener.Reset();
    EXPECT_FALSE(listener.firstFrameDecoded.load());
    EXPECT_TRUE(listener.clockResetAllowed.load());
}

}  // namespace

namespace {

TEST(MessageTests, InfoFramesAndBigEndian) {
    TCMessage* info = MakeMessage(9, 0, {0x50, 1});
    TCMessage* filtered = MakeMessage(41, 0, {0x50, 1});
    TCMessage* shortInfo = MakeMessage(9, 0, {0x50});
    EXPECT_TRUE(IsVideoInfoFrame(info));
    EXPECT_FALSE(IsVideoInfoFrame(filtered));
    EXPECT_FALSE(IsVideoInfoFrame(shortInfo));
    for (TCMessage* m : {info, filtered, shortInfo}) m->Delete();
    const uint8_t bytes[6] = {0xAA, 0xBB, 1, 2, 3, 4};
    EXPECT_EQ(ReadBigEndian(bytes, 6), 0x01020304u);
    EXPECT_EQ(ReadBigEndian(bytes, 3), 0xAABB01u);
    EXPECT_EQ(ReadBigEndian(bytes, 0), 0u);
    uint8_t out[6] = {9, 9, 9, 9, 9, 9};
    WriteBigEndian(out, 0x01020304u, 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 0, 1, 2, 3, 4}));
    WriteBigEndian(out, 0x0A0B, 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x0B);
}

}  // namespace
