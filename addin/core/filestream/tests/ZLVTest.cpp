#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filestream/MemoryDataSource.h"
#include "core/filestream/RecordingFileDataSource.h"
#include "core/filestream/ZLVReader.h"
#include "core/filestream/ZLVWriter.h"
#include "platform/testing/TempFolder.h"

namespace {

struct Tag {
    uint8_t type;
    uint32_t timestamp;
    std::string body;
};

std::vector<Tag> ReadAll(ZLVReader& reader, ZLVReader::Result* last) {
    std::vector<Tag> tags;
    ZLVTagHeader header;
    const uint8_t* body = nullptr;
    while ((*last = reader.ReadTag(&header, &body)) == ZLVReader::kTag) {
        tags.push_back(
            {header.type, header.timestamp, std::string(reinterpret_cast<const char*>(body), header.dataSize)});
    }
    return tags;
}

std::string Bytes(MediaDataSource& source) {
    int64_t length = 0;
    source.GetLength(length);
    std::string bytes(static_cast<size_t>(length), '\0');
    int64_t got = 0;
    source.SeekTo(0, kSeekFromStart);
    source.Read(bytes.data(), length, got);
    return bytes;
}

TEST(ZLVTest, WrittenFileHasItsLayoutAndReadsBack) {
    TempFolder folder;
    RecordingFileDataSource file(PosixPlatformFileAccess(), (folder.path() + "/rec.zlv").c_str());
    ASSERT_TRUE(file.Open());
    ZLVWriter writer(&file);
    ASSERT_TRUE(writer.WriteHeader());
    ASSERT_TRUE(writer.WriteTag(kZLVScript, 0, "\x02\x00\x0aonMetaData", 13));
    ASSERT_TRUE(writer.WriteTag(kZLVAudio, 0, "", 0));  // empty tags are valid
    ASSERT_TRUE(writer.WriteTag(kZLVVideo | 0x20, 0x12345678, "\x17\x01", 2));
    EXPECT_FALSE(writer.WriteTag(kZLVAudio, 0, "", kZLVMaxDataSize + 1));
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(writer.typeFlags(), kZLVHasVideo | kZLVHasAudio | kZLVHasScript);

    file.Refresh();
    const std::string bytes = Bytes(file);
    ASSERT_EQ(bytes.size(), 13u + (11 + 13 + 4) + (11 + 4) + (11 + 2 + 4));
    EXPECT_EQ(bytes.substr(0, 13), std::string("ZLV\x01\x0d\x00\x00\x00\x09\x00\x00\x00\x00", 13));
    // Video tag: type bits kept, timestamp low 24 bits then the extension, stream id 0, tag size.
    const std::string video = bytes.substr(13 + 28 + 15);
    EXPECT_EQ(video, std::string("\x29\x00\x00\x02\x34\x56\x78\x12\x00\x00\x00\x17\x01\x00\x00\x00\x0d", 17));

    ZLVReader reader(&file);
    ASSERT_EQ(reader.ReadHeader(), ZLVReader::kTag);
    ZLVReader::Result last;
    const auto tags = ReadAll(reader, &last);
    EXPECT_EQ(last, ZLVReader::kNeedMore);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].body.substr(3), "onMetaData");
    EXPECT_EQ(tags[1].body, "");
    EXPECT_EQ(tags[2].type, kZLVVideo | 0x20);
    EXPECT_EQ(tags[2].timestamp, 0x12345678u);
}

TEST(ZLVTest, TagsArriveInPiecesAndComeOutWhole) {
    MemoryDataSource whole;
    whole.Open();
    ZLVWriter writer(&whole);
    writer.WriteHeader();
    writer.WriteTag(kZLVAudio, 10, "\xaf\x01\x21\x22", 4);
    writer.WriteTag(kZLVVideo, 20, "\x27\x01\x00\x00\x00\x65", 6);
    const std::string bytes = Bytes(whole);

    // A header alone plays nothing; then every byte arrives on its own.
    MemoryDataSource growing;
    growing.Open();
    growing.Write(bytes.data(), 13);
    ZLVReader reader(&growing);
    ASSERT_EQ(reader.ReadHeader(), ZLVReader::kTag);
    std::vector<Tag> tags;
    ZLVReader::Result last;
    for (size_t at = 13; at < bytes.size(); ++at) {
        growing.SeekTo(0, kSeekFromEnd);
        growing.Write(bytes.data() + at, 1);
        auto got = ReadAll(reader, &last);
        EXPECT_EQ(last, ZLVReader::kNeedMore);
        tags.insert(tags.end(), got.begin(), got.end());
    }
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].timestamp, 10u);
    EXPECT_EQ(tags[1].body, std::string("\x27\x01\x00\x00\x00\x65", 6));
}

TEST(ZLVTest, NotZLVIsInvalid) {
    MemoryDataSource source;
    source.Open();
    source.Write("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
    ZLVReader reader(&source);
    EXPECT_EQ(reader.ReadHeader(), ZLVReader::kInvalid);
}

TEST(ZLVTest, TagsAreClassified) {
    struct Case {
        uint8_t type;
        std::string body;
        bool aacConfig, avcConfig, keyframe, endOfSequence;
    } cases[] = {
        {kZLVAudio, std::string("\xaf\x00\x12\x10", 4), true, false, false, false},
        {kZLVAudio, "\xaf\x01", false, false, false, false},
        {kZLVAudio, std::string("\x2f\x00", 2), false, false, false, false},  // MP3 has no packet type
        {kZLVVideo, std::string("\x17\x00\x00\x00\x00", 5), false, true, true, false},
        {kZLVVideo, std::string("\x27\x02\x00\x00\x00", 5), false, false, false, true},
        {kZLVVideo, std::string("\x14\x00", 2), false, false, true, false},  // VP6: no packet type
        {kZLVVideo, "", false, false, false, false},
        {kZLVScript, std::string("\x17\x00", 2), false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.body));
        const ZLVTagTraits t = ClassifyZLVTag(c.type, reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size());
        EXPECT_EQ(t.aacConfig, c.aacConfig);
        EXPECT_EQ(t.avcConfig, c.avcConfig);
        EXPECT_EQ(t.keyframe, c.keyframe);
        EXPECT_EQ(t.endOfSequence, c.endOfSequence);
    }
}

}  // namespace
