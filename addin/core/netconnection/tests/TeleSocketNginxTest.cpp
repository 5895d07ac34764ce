// A stream on a real connection: nginx's RTMP module on a free loopback port between our stream
// and ffmpeg, which publishes what we play and reads back what we publish.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/netconnection/TeleSocket.h"
#include "core/netconnection/testing/StreamTestPlayer.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/NetStream.h"
#include "core/video/StreamController.h"
#include "core/video/StreamJitterAudio.h"
#include "core/video/TCMessage.h"
#include "platform/PlayerTrace.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";
// Sorenson video and the speech codec: both have decoders of ours.
constexpr uint8_t kSorensonKey = 0x12;
constexpr int kSorensonCodec = 2;
constexpr int kSpeechFormat = 6;

using Player = StreamTestPlayer;
using Connection = StatusConnection;

class StreamOverNginx : public ::testing::Test {
protected:
    void SetUp() override {
        NginxRtmpOptions options;
        RtmpApplication live("live");
        live.record = "all";
        options.applications = {live};
        server = std::make_unique<NginxRtmpServer>(options);
        QUENTH_START_PEER(server->Start());
        ASSERT_TRUE(connection.Connect(server->Url("live")));
        ASSERT_TRUE(PumpUntil([&] {
            return std::find(connection.statuses.begin(), connection.statuses.end(), "NetConnection.Connect.Success") !=
                   connection.statuses.end();
        })) << ::testing::PrintToString(connection.statuses);
        connection.AddStream(&stream);
        ASSERT_TRUE(PumpUntil([&] { return connection.StreamReady(&stream); }));
        ASSERT_NE(stream.EnsureController()->AsTeleStream(), nullptr);
    }
    void TearDown() override {
        stream.StopFeeder();
        connection.RemoveStream(&stream);
    }
    // Runs the player's loop (the connection's pump and the stream's frame step) until `done`
    // holds; the bound only turns a lost event into a failure.
    template <typename Done>
    bool PumpUntil(Done done, std::chrono::seconds bound = 60s, bool frameStep = true) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            connection.WaitForMessages(20);
            connection.Pump();
            if (frameStep) stream.Update();
        }
        return true;
    }
    // ffmpeg publishes its test source of that many seconds to stream "x"; the connection is
    // pumped until the server ends the stream once the publisher has gone. The player's frame
    // step stays out of it: what the connection delivered waits in the receive queue.
    void PublishTestSourceUntilItEnds(double seconds);
    // A script command without a responder.
    void Call(const char* name, StreamValues arguments = {}) {
        StreamCall call;
        call.values = {SolValue::Of(SolValue::kNull), SolValue::String(name), SolValue::Of(SolValue::kUndefined)};
        for (auto& argument : arguments) call.values.push_back(std::move(argument));
        stream.Call(&call);
    }

    Player player;
    Connection connection{&player};
    NetStream stream{&connection};
    std::unique_ptr<NginxRtmpServer> server;
};

// The tags of a file in the container ffmpeg writes for RTMP: a 9-byte header, then tags of an
// 11-byte header, a body and the 4-byte size of the tag before.
struct Tag {
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> body;
};
std::vector<Tag> ReadTags(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Tag> tags;
    size_t at = 13;
    while (at + 11 <= bytes.size()) {
        const uint32_t length = uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const uint32_t time = uint32_t(bytes[at + 7]) << 24 | uint32_t(bytes[at + 4]) << 16 |
                              uint32_t(bytes[at + 5]) << 8 | bytes[at + 6];
        if (at + 11 + length + 4 > bytes.size()) break;
        tags.push_back(
            {bytes[at], time, std::vector<uint8_t>(bytes.begin() + at + 11, bytes.begin() + at + 11 + length)});
        at += 11 + length + 4;
    }
    return tags;
}

std::vector<std::string> FfmpegSource(double seconds) {
    const std::string duration = std::to_string(seconds);
    return {"-f",   "lavfi",      "-i",  "testsrc=size=160x120:rate=15:duration=" + duration,
            "-f",   "lavfi",      "-i",  "sine=frequency=440:sample_rate=22050:duration=" + duration,
            "-c:v", "flv1",       "-g",  "15",
            "-c:a", "nellymoser", "-ac", "1",
            "-ar",  "22050"};
}

void StreamOverNginx::PublishTestSourceUntilItEnds(double seconds) {
    std::vector<std::string> arguments{kFfmpeg, "-hide_banner", "-loglevel", "error", "-re"};
    for (const std::string& a : FfmpegSource(seconds)) arguments.push_back(a);
    for (const std::string& a : {std::string("-f"), std::string("flv"), server->Url("live", "x")}) {
        arguments.push_back(a);
    }
    std::atomic<bool> published{false};
    ProgramResult publisher;
    std::thread run([&] {
        publisher = RunProgram(arguments, 60s);
        published = true;
        connection.WakeCoreLoop();
    });
    const bool ended = PumpUntil(
        [&] {
            TMutexLocker hold(&stream.receiveQueue.Lock());
            return published.load() && stream.receiveQueue.endOfStream;
        },
        60s, false);
    // The publisher's thread ends before a failure leaves the test.
    run.join();
    ASSERT_TRUE(ended);
    ASSERT_EQ(publisher.exit_code, 0) << publisher.Describe();
}

TEST_F(StreamOverNginx, PlaysWhatFfmpegPublishes) {
    stream.SetBufferTime(100);
    Call("play", {SolValue::String("x")});
    ASSERT_TRUE(PumpUntil([&] { return player.Saw("NetStream.Play.Start status"); }))
        << ::testing::PrintToString(player.statuses);

    ASSERT_NO_FATAL_FAILURE(PublishTestSourceUntilItEnds(4));

    TMutexLocker hold(&stream.receiveQueue.Lock());
    const MessageList& video = stream.receiveQueue.Forward(TCMessage::kKindVideo);
    const MessageList& audio = stream.receiveQueue.Forward(TCMessage::kKindAudio);
    ASSERT_NE(video.head, nullptr);
    ASSERT_NE(audio.head, nullptr);
    // The stream starts at a key frame.
    EXPECT_EQ(video.head->PayloadByte(0), kSorensonKey);
    size_t frames = 0;
    uint32_t lastVideo = 0;
    for (const TCMessage* m = video.head; m; m = m->next, ++frames) {
        EXPECT_EQ(m->PayloadByte(0) & 0x0F, kSorensonCodec);
        EXPECT_EQ(m->StreamId(), stream.streamId);
        if (m != video.head) {
            EXPECT_GT(m->Timestamp(), lastVideo);
            // Frames 1/15 s apart, give or take the millisecond rounding.
            EXPECT_LE(m->Timestamp() - lastVideo, 70u);
        }
        lastVideo = m->Timestamp();
    }
    size_t packets = 0;
    uint32_t lastAudio = 0;
    for (const TCMessage* m = audio.head; m; m = m->next, ++packets) {
        EXPECT_EQ(m->PayloadByte(0) >> 4, kSpeechFormat);
        EXPECT_GE(m->Timestamp(), lastAudio);
        lastAudio = m->Timestamp();
    }
    // Three of the four seconds at least (the frames before the stream began may be gone);
    // sound in packets of 256 samples at 22050 Hz.
    EXPECT_GE(frames, 45u);
    EXPECT_GE(packets, 250u);
    EXPECT_LT(lastVideo, 4100u);
    EXPECT_LT(lastAudio > lastVideo ? lastAudio - lastVideo : lastVideo - lastAudio, 500u);
}

// A low-latency player kept by an object that shows the stream: it records the sound formats
// of what it is handed (on the connection's thread).
class RecordingSpeaker : public StreamJitterAudio {
public:
    void Post(TCMessage* message) override {
        std::lock_guard<std::mutex> hold(lock);
        if (message->Length() != 0) formats.push_back(message->PayloadByte(0) >> 4);
        message->Delete();
    }
    std::mutex lock;
    std::vector<int> formats;
};

class SpeakingVideo : public StreamVideoOutput {
public:
    bool ShowFrame(const FrameRecord&) override { return true; }
    StreamJitterAudio* JitterAudio() override { return &speaker; }
    RecordingSpeaker speaker;
};

// The stream's sound reaches the player of the object that shows it, not the stream's queues.
TEST_F(StreamOverNginx, TheShowingObjectsPlayerHearsTheStreamsSound) {
    SpeakingVideo video;
    stream.AttachDisplayObject(&video);
    stream.SetBufferTime(100);
    Call("play", {SolValue::String("x")});
    ASSERT_TRUE(PumpUntil([&] { return player.Saw("NetStream.Play.Start status"); }))
        << ::testing::PrintToString(player.statuses);
    ASSERT_NO_FATAL_FAILURE(PublishTestSourceUntilItEnds(2));
    {
        TMutexLocker hold(&stream.receiveQueue.Lock());
        EXPECT_EQ(stream.receiveQueue.Forward(TCMessage::kKindAudio).head, nullptr);
        EXPECT_NE(stream.receiveQueue.Forward(TCMessage::kKindVideo).head, nullptr);
    }
    // The player goes first: its lock is a leaf below the stream's.
    stream.DetachDisplayObject(&video);
    std::lock_guard<std::mutex> hold(video.speaker.lock);
    // One of the two seconds at least, in packets of 256 samples at 22050 Hz.
    EXPECT_GE(video.speaker.formats.size(), 86u);
    EXPECT_TRUE(std::all_of(video.speaker.formats.begin(), video.speaker.formats.end(),
                            [](int format) { return format == kSpeechFormat; }));
}

TEST_F(StreamOverNginx, PublishesWhatFfmpegReadsBack) {
    TempDirectory folder("telesocket");
    const auto source = folder.Path() / "source.media";
    std::vector<std::string> arguments{kFfmpeg, "-hide_banner", "-loglevel", "error", "-y"};
    for (const std::string& a : FfmpegSource(2)) arguments.push_back(a);
    for (const std::string& a : {std::string("-f"), std::string("flv"), source.string()}) arguments.push_back(a);
    const ProgramResult made = RunProgram(arguments, 60s);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    const std::vector<Tag> tags = ReadTags(source);
    const size_t videoTags = size_t(std::count_if(tags.begin(), tags.end(), [](const Tag& t) { return t.type == 9; }));
    ASSERT_GE(videoTags, 30u);

    stream.SetBufferTime(2000);
    Call("publish", {SolValue::String("pub")});
    ASSERT_TRUE(PumpUntil([&] { return player.Saw("NetStream.Publish.Start status"); }))
        << ::testing::PrintToString(player.statuses);
    // Handed over at their times, as a camera and a microphone would.
    const auto start = std::chrono::steady_clock::now();
    for (const Tag& tag : tags) {
        if (tag.type != TCMessage::kTypeAudio && tag.type != TCMessage::kTypeVideo) continue;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(tag.time));
        TCMessage* message =
            TCMessage::Create(tag.type, tag.time, stream.streamId, tag.body.data(), uint32_t(tag.body.size()));
        stream.sendQueue.Add(message);
    }
    Call("close");
    connection.RemoveStream(&stream);

    // nginx finishes the recording when the publisher has gone.
    const auto recorded = server->MediaDirectory("live") / "pub.flv";
    ProgramResult probe;
    const bool complete = PollUntil(
        [&] {
            probe = RunProgram({kFfprobe, "-v", "error", "-count_frames", "-show_entries",
                                "stream=codec_name,nb_read_frames", "-of", "csv=p=0", recorded.string()},
                               30s);
            return probe.exit_code == 0 && probe.output.find("flv1," + std::to_string(videoTags)) != std::string::npos;
        },
        30s, 100ms);
    EXPECT_TRUE(complete) << probe.Describe();
    EXPECT_NE(probe.output.find("nellymoser,"), std::string::npos) << probe.Describe();
}

}  // namespace
