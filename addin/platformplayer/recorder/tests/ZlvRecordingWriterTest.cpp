#include "platformplayer/recorder/ZlvRecordingWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/filestream/FileDataSource.h"
#include "core/filestream/ZLVReader.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the metadata's duration double sits: 9 bytes behind the "duration" key.
size_t DurationOffset(const std::vector<uint8_t>& bytes) {
    const std::string key = "duration";
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    EXPECT_NE(at, bytes.end());
    return static_cast<size_t>(at - bytes.begin()) + key.size() + 1;
}

// A copy that ffmpeg's demuxer takes: its signature in place of the runtime's (they differ in the
// first byte alone).
std::string PeerCopy(const std::string& path) {
    std::vector<uint8_t> bytes = ReadAll(path);
    if (!bytes.empty()) bytes[0] = 'F';
    const std::string copy = path + ".peer";
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return copy;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

const uint8_t kAacConfig[] = {0xA0, 0x00, 0x12, 0x08};

struct Recording {
    bool audio;
    bool video;
    uint32_t lastTimestamp;
    uint8_t flags;
    std::vector<uint8_t> duration;
};

TEST(ZlvRecordingWriter, ClosingRewritesFlagsAndPatchesTheDuration) {
    TempDirectory dir("zlvrec");
    const Recording cases[] = {
        {true, true, 61500, 0x0D, {0x40, 0x4E, 0xC0, 0, 0, 0, 0, 0}},
        {true, false, 2000, 0x0C, {0x40, 0x00, 0, 0, 0, 0, 0, 0}},
        {false, true, 500, 0x09, {0x3F, 0xE0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Recording& c : cases) {
        const std::string path = (dir.Path() / ("r" + std::to_string(c.flags) + ".zlv")).string();
        {
            ZlvRecordingWriter writer(path);
            if (c.audio) ASSERT_TRUE(writer.WriteAudio(kAacConfig, sizeof kAacConfig, 0));
            const uint8_t frame[] = {1, 2, 3};
            if (c.video) ASSERT_TRUE(writer.WriteVideoFrame(frame, sizeof frame, false, 0));
            // The largest timestamp wins, not the last one written.
            if (c.video) ASSERT_TRUE(writer.WriteVideoFrame(frame, sizeof frame, true, c.lastTimestamp));
            if (c.audio) ASSERT_TRUE(writer.WriteAudio(kAacConfig, sizeof kAacConfig, c.lastTimestamp));
            if (c.audio) ASSERT_TRUE(writer.WriteAudio(kAacConfig, sizeof kAacConfig, c.lastTimestamp / 2));
        }
        const std::vector<uint8_t> bytes = ReadAll(path);
        ASSERT_GT(bytes.size(), 13u);
        EXPECT_EQ(Slice(bytes, 0, 5), (std::vector<uint8_t>{'Z', 'L', 'V', 1, c.flags})) << c.lastTimestamp;
        EXPECT_EQ(Slice(bytes, DurationOffset(bytes), 8), c.duration) << c.lastTimestamp;
    }
}

TEST(ZlvRecordingWriter, ARecordingWithoutTagsKeepsThePlaceholder) {
    TempDirectory dir("zlvrec");
    const std::string path = (dir.Path() / "empty.zlv").string();
    {
        ZlvRecordingWriter writer(path);
        // Only a tag at time 0: nothing to patch.
        ASSERT_TRUE(writer.WriteAudio(kAacConfig, sizeof kAacConfig, 0));
    }
    const std::vector<uint8_t> bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 13u);
    EXPECT_EQ(bytes[4], 0x0C);
    // 1000 as a big-endian double.
    EXPECT_EQ(Slice(bytes, DurationOffset(bytes), 8), (std::vector<uint8_t>{0x40, 0x8F, 0x40, 0, 0, 0, 0, 0}));

    // A writer that never wrote makes no file.
    const std::string unused = (dir.Path() / "unused.zlv").string();
    { ZlvRecordingWriter writer(unused); }
    EXPECT_FALSE(std::ifstream(unused).good());
}

TEST(ZlvRecordingWriter, TagsHaveTheirPayloadAndSizes) {
    TempDirectory dir("zlvrec");
    const std::string path = (dir.Path() / "tags.zlv").string();
    const std::vector<uint8_t> frame(98, 0x5A);
    {
        ZlvRecordingWriter writer(path);
        ASSERT_TRUE(writer.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), false, 0));
        ASSERT_TRUE(writer.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()), true, 0x01020304));
    }
    FileDataSource source(PosixPlatformFileAccess(), path.c_str());
    ASSERT_TRUE(source.Open());
    ZLVReader reader(&source);
    ASSERT_EQ(reader.ReadHeader(), ZLVReader::kTag);
    ZLVTagHeader header;
    const uint8_t* body = nullptr;
    ASSERT_EQ(reader.ReadTag(&header, &body), ZLVReader::kTag);
    EXPECT_EQ(header.MessageType(), kZLVScript);
    EXPECT_EQ(header.timestamp, 0u);
    const uint8_t expectedFirst[] = {0x14, 0x00};
    const uint8_t expectedSecond[] = {0x24, 0x00};
    for (const uint8_t* expected : {expectedFirst, expectedSecond}) {
        ASSERT_EQ(reader.ReadTag(&header, &body), ZLVReader::kTag);
        EXPECT_EQ(header.MessageType(), kZLVVideo);
        ASSERT_EQ(header.dataSize, 100u);
        EXPECT_EQ(body[0], expected[0]);
        EXPECT_EQ(body[1], expected[1]);
        EXPECT_EQ(std::vector<uint8_t>(body + 2, body + 100), frame);
    }
    EXPECT_EQ(header.timestamp, 0x01020304u);  // the extended byte carries the high bits
    const std::vector<uint8_t> bytes = ReadAll(path);
    // 100 bytes of payload: the last previous-tag size is 111.
    EXPECT_EQ(Slice(bytes, bytes.size() - 4, 4), (std::vector<uint8_t>{0, 0, 0, 111}));
}

TEST(ZlvRecordingWriter, AFileThatCannotBeMadeSkipsEveryWrite) {
    ZlvRecordingWriter writer("/nonexistent-folder/out.zlv");
    EXPECT_FALSE(writer.WriteAudio(kAacConfig, sizeof kAacConfig, 0));
    EXPECT_FALSE(writer.WriteAudio(kAacConfig, sizeof kAacConfig, 10));
}

TEST(ZlvRecordingWriter, FfprobeReadsTheStreamsAndTheDuration) {
    TempDirectory dir("zlvrec");
    const std::string path = (dir.Path() / "probe.zlv").string();
    {
        ZlvRecordingWriter writer(path);
        ASSERT_TRUE(writer.WriteAudio(kAacConfig, sizeof kAacConfig, 0));
        const uint8_t frame[] = {0, 0, 0, 0};
        for (uint32_t t = 0; t <= 4500; t += 100) ASSERT_TRUE(writer.WriteVideoFrame(frame, sizeof frame, t > 0, t));
    }
    const auto probe =
        RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                    "-of", "default=nw=1", PeerCopy(path)},
                   std::chrono::seconds(30));
    ASSERT_TRUE(probe.started && probe.exit_code == 0) << probe.Describe();
    EXPECT_NE(probe.output.find("codec_name=vp6f"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=aac"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("duration=4.5"), std::string::npos) << probe.output;
}

}  // namespace
