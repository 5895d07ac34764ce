// Recording what a local stream publishes: the file's name, and pausing without a gap.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "StreamTestHost.h"
#include "core/filestream/FileDataSource.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/filestream/ZLVReader.h"
#include "core/video/FileStream.h"

namespace {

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
    bool Publish(const std::string& url) {
        StreamCall call;
        call.values = {nullptr, SolValue::String("publish"), SolValue::Of(SolValue::kUndefined), SolValue::String(url)};
        stream.Call(&call);
        return call.result;
    }
    void Pause(bool on) {
        StreamCall call;
        call.values = {nullptr, SolValue::String("pause"), SolValue::Of(SolValue::kUndefined), SolValue::Boolean(on)};
        stream.Call(&call);
    }
    // 20 ms of 16-bit stereo PCM at 44.1 kHz, one tag per call.
    void WriteAudio(uint32_t time) {
        std::vector<uint8_t> body(1 + 882 * 4, 0);
        body[0] = 0x3F;
        for (size_t i = 1; i < body.size(); ++i) body[i] = uint8_t(i * 7);
        ASSERT_TRUE(stream.fileStream->WriteMessage(TCMessage::kTypeAudio, time, body.data(), uint32_t(body.size())));
    }
    RecordingHost host;
    NetStream stream{&host};
    std::string folder;
};

TEST_F(StreamRecording, NamesAndRefusals) {
    EXPECT_TRUE(Publish("file://" + folder + "/a.ZLV"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/a.ZLV.zlv"));
    EXPECT_TRUE(Publish("file://" + folder + "/b"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/b.zlv"));
    EXPECT_FALSE(Publish("http://example.test/c.zlv"));
    EXPECT_EQ(stream.fileStream, nullptr);
    EXPECT_EQ(stream.streamKind, 1);
    EXPECT_FALSE(Publish("file://" + folder + "/missing/d.zlv"));
}

TEST_F(StreamRecording, APausedRecordingHasNoGap) {
    const std::string path = folder + "/take.zlv";
    host.now = 0;
    ASSERT_TRUE(Publish("file://" + path));
    for (host.now = 0; host.now < 1000; host.now += 20) WriteAudio(host.now);
    TraceCapture trace;
    Pause(true);
    EXPECT_TRUE(trace.Saw("FS: Paused stream recording"));
    const double started = stream.publishStartTime;
    host.now = 4500;
    Pause(false);
    EXPECT_TRUE(trace.Saw("FS: Resuming previously paused stream recording with time shift of 3500 ms"));
    EXPECT_DOUBLE_EQ(stream.publishStartTime - started, 3.5);
    for (; host.now < 5500; host.now += 20) WriteAudio(host.now);
    Publish(std::string());  // a target that is no file: the recording before it is finished
    StreamCall stop;
    stop.values = {nullptr, SolValue::String("publish"), SolValue::Of(SolValue::kUndefined), SolValue::Boolean(false)};
    stream.Call(&stop);

    // Read back: the tags' times run on across the pause, with the pause marker at 1000 ms.
    FileDataSource file(PosixPlatformFileAccess(), ZorvelFileString(path.c_str()));
    ASSERT_TRUE(file.Open());
    ZLVReader reader(&file);
    ASSERT_EQ(reader.ReadHeader(), ZLVReader::kTag);
    ZLVTagHeader header;
    const uint8_t* body = nullptr;
    std::vector<uint32_t> times;
    uint32_t empty = 0;
    while (reader.ReadTag(&header, &body) == ZLVReader::kTag) {
        times.push_back(header.timestamp);
        if (header.dataSize == 0) empty = header.timestamp;
        if (header.dataSize != 0) EXPECT_EQ(body[0], 0x3F);
    }
    ASSERT_EQ(times.size(), 101u);
    EXPECT_EQ(empty, 1000u);
    EXPECT_EQ(times[49], 980u);
    EXPECT_EQ(times[51], 1000u);
    EXPECT_EQ(times.back(), 1980u);
}

}  // namespace
