// Recording what a local stream publishes: the file's name, pausing without a gap, ffmpeg's
// H.264 and AAC published and read back by ffprobe packet for packet, and a file size limit that
// ends the recording with the file readable up to it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/filestream/FileDataSource.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/filestream/ZLVReader.h"
#include "core/video/FileStream.h"
#include "core/video/StreamCapture.h"
#include "testpeers/runprogram.h"

using namespace std::chrono_literals;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";

class RecordingHost : public StreamTestHost {
public:
    bool ConnectedToNull() override { return true; }
    bool FileReferenceUrl(NetStream*, const StreamValue& value, std::string* url) override {
        if (!value || value->marker != SolValue::kString) return false;
        *url = value->text;
        return true;
    }
    PlatformFileAccess* FileAccess() override { return PosixPlatformFileAccess(); }
};

struct Tag {
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> body;
};

std::vector<Tag> ReadTags(const std::string& path) {
    std::vector<Tag> tags;
    FileDataSource file(PosixPlatformFileAccess(), ZorvelFileString(path.c_str()));
    if (!file.Open()) return tags;
    ZLVReader reader(&file);
    if (reader.ReadHeader() != ZLVReader::kTag) return tags;
    ZLVTagHeader header;
    const uint8_t* body = nullptr;
    while (reader.ReadTag(&header, &body) == ZLVReader::kTag)
        tags.push_back({header.MessageType(), header.timestamp, std::vector<uint8_t>(body, body + header.dataSize)});
    return tags;
}

// ffprobe's packets of a file of the runtime's container (given its signature's first byte back):
// one line of kind, time in ms and size per packet, in file order.
std::vector<std::string> ProbePackets(const std::string& path, const std::string& folder) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) bytes[0] = 'F';
    const std::string copy = folder + "/probe.flv";
    std::ofstream(copy, std::ios::binary) << bytes;
    const ProgramResult probe = RunProgram(
        {kFfprobe, "-v", "error", "-show_entries", "packet=codec_type,pts,size", "-of", "csv=p=0", copy}, 60s);
    EXPECT_EQ(probe.exit_code, 0) << probe.Describe();
    std::vector<std::string> lines;
    std::istringstream text(probe.output);
    for (std::string line; std::getline(text, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

class StreamRecording : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "recordingXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        stream.EnsureController();
        ASSERT_NE(stream.controller->AsLocalStream(), nullptr);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    bool Publish(const StreamValue& target) {
        StreamCall call;
        call.values = {nullptr, SolValue::String("publish"), SolValue::Of(SolValue::kUndefined), target};
        stream.Call(&call);
        return call.result;
    }
    bool Publish(const std::string& url) { return Publish(SolValue::String(url)); }
    // Ends the recording: the writer writes what is queued, finishes the file and stops.
    void Stop() { Publish(SolValue::Boolean(false)); }
    void Pause(bool on) {
        StreamCall call;
        call.values = {nullptr, SolValue::String("pause"), SolValue::Of(SolValue::kUndefined), SolValue::Boolean(on)};
        stream.Call(&call);
    }
    void Send(uint8_t type, uint32_t time, const std::vector<uint8_t>& body) {
        stream.Distribute(TCMessage::Create(type, time, 1, body.data(), uint32_t(body.size())), 0, false);
    }
    // 20 ms of 16-bit stereo PCM at 44.1 kHz, one tag per call.
    void SendAudio(uint32_t time) {
        std::vector<uint8_t> body(1 + 882 * 4, 0);
        body[0] = 0x3F;
        for (size_t i = 1; i < body.size(); ++i) body[i] = uint8_t(i * 7);
        Send(TCMessage::kTypeAudio, time, body);
    }
    // The recording's statuses as DeliverStep reports them, once its writer has told them.
    bool WaitForStatus(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (stream.recording) stream.recording->DeliverStep();
            for (const std::string& seen : host.statuses)
                if (seen.rfind(line, 0) == 0) return true;
            stream.feederEvent.Wait(100);
        }
        return false;
    }
    RecordingHost host;
    NetStream stream{&host};
    std::string folder;
};

TEST_F(StreamRecording, NamesRefusalsAndAFileThatCannotBeMade) {
    struct Case {
        const char* name;
        const char* file;
    };
    // Named as asked when the name ends in a known extension (".mp4" too: a ZLV file by that name).
    for (const Case& c : {Case{"a.ZLV", "a.ZLV.zlv"}, Case{"b", "b.zlv"}, Case{"c.mp4", "c.mp4"}}) {
        ASSERT_TRUE(Publish("file://" + folder + "/" + c.name)) << c.name;
        Stop();
        // No message: an empty file, not even a header.
        ASSERT_TRUE(std::filesystem::exists(folder + "/" + c.file)) << c.name;
        EXPECT_EQ(std::filesystem::file_size(folder + "/" + c.file), 0u) << c.name;
    }
    // A name that is no local file records nothing, and the script hears why.
    EXPECT_FALSE(Publish("http://example.test/c.zlv"));
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses.back(),
              "NetStream.Publish.BadName error \"http://example.test/c.zlv\" is not a local file: "
              "a stream of NetConnection.connect(null) records only into a file");
    EXPECT_EQ(stream.fileStream, nullptr);
    EXPECT_EQ(stream.streamKind, 1);
    ASSERT_TRUE(Publish("file://" + folder + "/missing/d.zlv"));
    EXPECT_TRUE(WaitForStatus("NetStream.Play.StreamNotFound error"));
    Stop();

    // A recording of ".mp4" is a ZLV file; its only message, at the base time, leaves the prepared
    // duration of 1000 in place.
    ASSERT_TRUE(Publish("file://" + folder + "/one.mp4"));
    SendAudio(700);
    Stop();
    const std::vector<Tag> tags = ReadTags(folder + "/one.mp4");
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].type, TCMessage::kTypeData);
    EXPECT_TRUE(tags[1].body.empty());
    EXPECT_EQ(tags[2].time, 0u);
    const std::vector<uint8_t>& meta = tags[0].body;
    const uint8_t thousand[8] = {0x40, 0x8F, 0x40, 0, 0, 0, 0, 0};
    EXPECT_NE(std::search(meta.begin(), meta.end(), thousand, thousand + 8), meta.end());
}

// A camera that counts the key frames the stream asks it for.
class KeyframeCounter final : public StreamCaptureSource {
public:
    void CaptureDue(NetStream*) override {}
    void Link(NetStream*) override {}
    void Unlink(NetStream*) override {}
    void RequestKeyframe(NetStream*) override { ++requests; }
    int requests = 0;
};

TEST_F(StreamRecording, APausedRecordingHasNoGapAndItsDurationIsPatched) {
    const std::string path = folder + "/take.zlv";
    host.now = 0;
    KeyframeCounter camera;
    ASSERT_TRUE(Publish("file://" + path));
    EXPECT_EQ(stream.sendQueue.streamId, 1u);
    stream.cameraLink = &camera;
    // The camera is the test's own: the stream lets go of it before it goes, however the test ends.
    struct ForgetCamera {
        NetStream& stream;
        ~ForgetCamera() { stream.cameraLink = nullptr; }
    } forgetCamera{stream};
    for (host.now = 0; host.now < 1000; host.now += 20) SendAudio(host.now);
    TraceCapture trace;
    Pause(true);
    EXPECT_TRUE(trace.Saw("FS: Paused stream recording"));
    // Published while paused: not recorded.
    SendAudio(2000);
    const double started = stream.publishStartTime;
    host.now = 4500;
    stream.feederEvent.Wait(0);
    Pause(false);
    // Resumed without a decoder: the feeder is woken.
    EXPECT_TRUE(stream.feederEvent.Wait(0));
    EXPECT_TRUE(trace.Saw("FS: Resuming previously paused stream recording with time shift of 3500 ms"));
    EXPECT_DOUBLE_EQ(stream.publishStartTime - started, 3.5);
    // The video after the pause starts on a key frame.
    EXPECT_TRUE(trace.Saw("Pause resume calling RequestKeyframe()"));
    EXPECT_EQ(camera.requests, 1);
    for (; host.now < 5500; host.now += 20) SendAudio(host.now);
    Stop();
    EXPECT_TRUE(trace.Saw("Final size of file is"));

    // Read back: metadata and the empty start tag, then the tags' times run on across the pause,
    // with the pause marker at 1000 ms.
    const std::vector<Tag> tags = ReadTags(path);
    std::string seen;
    for (const Tag& t : tags) seen += std::to_string(t.time) + (t.body.empty() ? "e " : " ");
    ASSERT_EQ(tags.size(), 103u) << seen;
    EXPECT_EQ(tags[0].type, TCMessage::kTypeData);
    EXPECT_TRUE(tags[1].body.empty());
    std::vector<uint32_t> times;
    for (size_t i = 2; i < tags.size(); ++i) {
        times.push_back(tags[i].time);
        if (!tags[i].body.empty()) EXPECT_EQ(tags[i].body[0], 0x3F);
    }
    EXPECT_TRUE(tags[2 + 50].body.empty());
    EXPECT_EQ(times[49], 980u);
    EXPECT_EQ(times[50], 1000u);
    EXPECT_EQ(times[51], 1000u);
    EXPECT_EQ(times.back(), 1980u);
    // The duration is the last tag's time, and the header names audio and script data.
    const std::vector<uint8_t>& meta = tags[0].body;
    const uint8_t seconds[8] = {0x3F, 0xFF, 0xAE, 0x14, 0x7A, 0xE1, 0x47, 0xAE};  // 1.98
    EXPECT_NE(std::search(meta.begin(), meta.end(), seconds, seconds + 8), meta.end());
    std::ifstream in(path, std::ios::binary);
    char header[5] = {};
    in.read(header, 5);
    EXPECT_EQ(uint8_t(header[4]), 0x0C);
}

// ffmpeg's H.264 and AAC, published message for message, are what ffprobe reads back.
class RecordingFfmpegStreams : public StreamRecording {
protected:
    std::vector<Tag> MadeTags() {
        const std::string made = folder + "/made.flv";
        const ProgramResult make = RunProgram({kFfmpeg,
                                               "-hide_banner",
                                               "-loglevel",
                                               "error",
                                               "-y",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "testsrc=size=96x64:rate=15:duration=2",
                                               "-f",
                                               "lavfi",
                                               "-i",
                                               "sine=frequency=440:duration=2",
                                               "-c:v",
                                               "libx264",
                                               "-profile:v",
                                               "baseline",
                                               "-pix_fmt",
                                               "yuv420p",
                                               "-g",
                                               "15",
                                               "-c:a",
                                               "aac",
                                               "-b:a",
                                               "32k",
                                               "-f",
                                               "flv",
                                               made},
                                              60s);
        EXPECT_EQ(make.exit_code, 0) << make.Describe();
        std::ifstream in(made, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) bytes[0] = 'Z';
        std::ofstream(folder + "/made.zlv", std::ios::binary) << bytes;
        std::vector<Tag> tags;
        for (Tag& tag : ReadTags(folder + "/made.zlv"))
            if (tag.type == TCMessage::kTypeAudio || tag.type == TCMessage::kTypeVideo) tags.push_back(std::move(tag));
        return tags;
    }
};

TEST_F(RecordingFfmpegStreams, EveryPublishedMessageIsReadBackInOrderWithItsTime) {
    const std::vector<Tag> made = MadeTags();
    ASSERT_GT(made.size(), 40u);
    for (const char* name : {"/av.zlv", "/av.mp4"}) {
        const std::string path = folder + name;
        ASSERT_TRUE(Publish("file://" + path));
        // Published from a clock that starts at 0: every time is kept as it is.
        for (const Tag& tag : made) Send(tag.type, tag.time, tag.body);
        Stop();
        std::vector<std::string> expected = ProbePackets(folder + "/made.zlv", folder);
        std::vector<std::string> recorded = ProbePackets(path, folder);
        // (ffprobe passes over the recording's empty start tag.)
        EXPECT_EQ(recorded, expected) << name;
    }
}

TEST_F(RecordingFfmpegStreams, AFileSizeLimitEndsTheRecordingAndKeepsWhatWasWritten) {
    const std::vector<Tag> made = MadeTags();
    ASSERT_GT(made.size(), 40u);
    const std::string path = folder + "/limited.zlv";
    // Room for about half of the stream.
    uint64_t total = 0;
    for (const Tag& tag : made) total += tag.body.size() + 15;
    const rlim_t limit = rlim_t(total / 2);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limited = before;
    limited.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_TRUE(Publish("file://" + path));
    for (const Tag& tag : made) Send(tag.type, tag.time, tag.body);
    const bool reported = WaitForStatus("NetStream.Play.StreamNotFound error");
    const bool failed = stream.recording && stream.recording->RecordingFailed();
    Stop();
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_TRUE(reported);
    EXPECT_TRUE(failed);

    // ffprobe reads every whole tag written before the limit: a prefix of what was published.
    EXPECT_LE(std::filesystem::file_size(path), uint64_t(limit));
    std::vector<std::string> expected = ProbePackets(folder + "/made.zlv", folder);
    std::vector<std::string> recorded = ProbePackets(path, folder);
    ASSERT_GT(recorded.size(), 10u);
    ASSERT_LT(recorded.size(), expected.size());
    // The last tag may have been cut by the limit.
    recorded.pop_back();
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), expected.begin()));
}

}  // namespace
