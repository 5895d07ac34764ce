#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MP4TestFiles.h"
#include "core/mp4/MP4DataMessageWriter.h"
#include "vm/memory/SystemAlloc.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/propertyvalue.h"

using namespace zmp;

namespace {

using namespace NsZmpConnector::NsAmf;
using namespace NsZmpCommon::NsAmf;

// A body decoded by the RTMP library's AMF0 reader: the event name and its array's members.
struct Decoded {
    bool ok = false;
    std::string name;
    TNamedValueList members;
};

std::shared_ptr<IByteBuffer> BufferOf(const uint8_t* bytes, uint32_t size) {
    auto buffer = IByteBuffer::Create(size, nullptr);
    if (size > 0) buffer->CopyFrom(reinterpret_cast<const std::byte*>(bytes), size);
    return buffer;
}

Decoded Decode(uint8_t* body, uint32_t length, bool amf3) {
    Decoded out;
    if (body == nullptr) return out;
    const std::vector<uint8_t> bytes(body, body + length);
    zvm::systemFree(body);
    const uint32_t skip = amf3 ? 1 : 0;
    if (amf3 && bytes[0] != 0) return out;
    const uint32_t used = amfDeserialize(BufferOf(bytes.data() + skip, length - skip).get(), out.name, true);
    if (used == kAmfError) return out;
    std::shared_ptr<TEcmaArray> array;
    const uint32_t rest = length - skip - used;
    if (amfDeserialize(BufferOf(bytes.data() + skip + used, rest).get(), array, true) != rest || !array) return out;
    out.members = *array->m_Properties;
    out.ok = true;
    return out;
}

std::vector<std::string> Keys(const TNamedValueList& members) {
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.first);
    return keys;
}

std::shared_ptr<IPropertyValue> Member(const TNamedValueList& members, const std::string& key) {
    for (const auto& member : members) {
        if (member.first == key) return member.second;
    }
    return nullptr;
}

double Number(const TNamedValueList& members, const std::string& key) {
    auto value = Member(members, key);
    return value && value->Type() == kPropertyType_Double ? property_cast<double>(value) : -1;
}

std::string Text(const TNamedValueList& members, const std::string& key) {
    auto value = Member(members, key);
    return value && value->Type() == kPropertyType_String ? property_cast<std::string>(value) : "<none>";
}

std::unique_ptr<MP4Demuxer> Parsed(const char* name) {
    const std::string bytes = ReadTestFile(name);
    auto demuxer = std::make_unique<MP4Demuxer>();
    EXPECT_TRUE(ParseBytes(*demuxer, bytes, static_cast<int64_t>(bytes.size())));
    return demuxer;
}

TEST(MP4DataMessageTest, MetaDataOfAnAvcAndAacMovie) {
    auto demuxer = Parsed("faststart.mp4");
    MP4DataMessageWriter writer(demuxer.get());
    uint32_t length = 0;
    uint8_t* body = writer.BuildOnMetaData(&length);
    const Decoded d = Decode(body, length, false);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.name, "onMetaData");
    const std::vector<std::string> expected = {"duration",      "moovposition",   "width",      "height",
                                               "videocodecid",  "audiocodecid",   "avcprofile", "avclevel",
                                               "aacaot",        "videoframerate", "seekpoints", "audiosamplerate",
                                               "audiochannels", "tags",           "trackinfo"};
    EXPECT_EQ(Keys(d.members), expected);
    EXPECT_EQ(Number(d.members, "width"), 160);
    EXPECT_EQ(Number(d.members, "height"), 120);
    EXPECT_EQ(Text(d.members, "videocodecid"), "avc1");
    EXPECT_EQ(Text(d.members, "audiocodecid"), "mp4a");
    EXPECT_EQ(Number(d.members, "videoframerate"), 10);
    EXPECT_EQ(Number(d.members, "aacaot"), 2);
    EXPECT_EQ(Number(d.members, "audiosamplerate"), 44100);
    EXPECT_EQ(Number(d.members, "moovposition"), static_cast<double>(demuxer->moovPosition()));
    EXPECT_NEAR(Number(d.members, "duration"), 1.0, 0.05);
    auto seekpoints = property_cast<std::shared_ptr<TStrictArray>>(Member(d.members, "seekpoints"));
    ASSERT_TRUE(seekpoints);
    EXPECT_EQ(seekpoints->m_Values->size(), 2u);  // a key frame every five of ten frames
}

TEST(MP4DataMessageTest, MatrixKeysOnlyWithAmf3) {
    auto demuxer = Parsed("faststart.mp4");
    MP4DataMessageWriter writer(demuxer.get());
    writer.SetAMF3(true);
    uint32_t length = 0;
    const Decoded d = Decode(writer.BuildOnMetaData(&length), length, true);
    ASSERT_TRUE(d.ok);
    const auto keys = Keys(d.members);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[keys.size() - 2], "movieHeaderBoxMatrix");
    EXPECT_EQ(keys.back(), "trackHeaderBoxMatrix");
}

TEST(MP4DataMessageTest, TagsOfAnItemList) {
    auto demuxer = Parsed("hevc_text.mp4");
    MP4DataMessageWriter writer(demuxer.get());
    uint32_t length = 0;
    const Decoded d = Decode(writer.BuildOnMetaData(&length), length, false);
    ASSERT_TRUE(d.ok);
    auto tags = property_cast<std::shared_ptr<TEcmaArray>>(Member(d.members, "tags"));
    ASSERT_TRUE(tags);
    EXPECT_EQ(Text(*tags->m_Properties, "\xc2\xa9nam"), "Quenth test");
    auto track = property_cast<std::shared_ptr<TStrictArray>>(Member(*tags->m_Properties, "trkn"));
    ASSERT_TRUE(track);
    ASSERT_EQ(track->m_Values->size(), 2u);
    EXPECT_EQ(property_cast<double>((*track->m_Values)[0]), 3);
    EXPECT_EQ(property_cast<double>((*track->m_Values)[1]), 9);
}

TEST(MP4DataMessageTest, TextSamples) {
    auto demuxer = Parsed("hevc_text.mp4");
    const std::string styl = std::string("\x00\x00\x00\x16styl\x00\x01", 10) +
                             std::string("\x00\x00\x00\x05\x00\x01\x01\x12\xff\xff\xff\xff", 12);
    const std::string href = std::string("\x00\x00\x00\x14href\x00\x00\x00\x02", 12) + "\x03" + "u.x" + "\x03" + "alt";
    struct Case {
        const char* what;
        std::string sample;
        bool built;
        std::vector<std::string> keys;
    } cases[] = {
        {"empty text", std::string("\x00\x00", 2), true, {"trackid", "text"}},
        {"one byte", std::string("\x00", 1), true, {"trackid", "text"}},
        {"text and a style", std::string("\x00\x05Hello", 7) + styl, true, {"trackid", "text", "style"}},
        {"a style cut short", std::string("\x00\x05Hello", 7) + styl.substr(0, styl.size() - 1), false, {}},
        {"hypertext ending at the sample's end",
         std::string("\x00\x01H", 3) + href,
         true,
         {"trackid", "text", "hypertext"}},
        {"a box size below 8", std::string("\x00\x01H\x00\x00\x00\x04tbox", 11), false, {}},
        {"trailing zero bytes end the boxes", std::string("\x00\x01H\x00\x00\x00", 6), true, {"trackid", "text"}},
        {"a box longer than the sample keeps what its fields find",
         std::string("\x00\x01H\x00\x00\x00\x40hclr\x11\x22\x33\x44", 15),
         true,
         {"trackid", "text", "highlightcolor"}},
        {"a box longer than the sample whose fields are cut",
         std::string("\x00\x01H\x00\x00\x00\x40hclr\x11\x22", 13),
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MP4DataMessageWriter writer(demuxer.get());
        uint32_t length = 7;
        uint8_t* body = writer.BuildOnTextData(1, reinterpret_cast<const uint8_t*>(c.sample.data()),
                                               static_cast<uint32_t>(c.sample.size()), &length);
        if (!c.built) {
            EXPECT_EQ(body, nullptr);
            EXPECT_EQ(length, 0u);
            continue;
        }
        const Decoded d = Decode(body, length, false);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.name, "onTextData");
        EXPECT_EQ(Keys(d.members), c.keys);
    }
    MP4DataMessageWriter writer(demuxer.get());
    uint32_t length = 0;
    EXPECT_EQ(writer.BuildOnTextData(99, nullptr, 0, &length), nullptr);
}

TEST(MP4DataMessageTest, StringsNumbersAndImages) {
    auto demuxer = Parsed("faststart.mp4");
    MP4DataMessageWriter writer(demuxer.get());
    // UTF-16BE text after FE FF becomes UTF-8 unit by unit; FF FF is the empty string.
    const uint8_t utf16[] = {0xFE, 0xFF, 0x00, 'H', 0x00, 0xE9, 0x00, 0x00, 'x'};
    writer.WriteStringBytes(utf16, sizeof utf16, true);
    writer.WriteString("\xff\xffignored", true);
    writer.WriteU29(0x3FFFFFFF);
    writer.WriteU29(0x40000000);
    writer.WriteU29(0x3FFF);
    const std::string bytes(reinterpret_cast<const char*>(writer.data()), writer.length());
    EXPECT_EQ(bytes, std::string("\x02\x00\x03H\xc3\xa9\x02\x00\x00\xff\xff\xff\xff\x00\xff\x7f", 16));

    uint32_t length = 0;
    const Decoded d =
        Decode(writer.BuildOnImageData(0, reinterpret_cast<const uint8_t*>("png"), 3, &length), length, false);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(Keys(d.members), std::vector<std::string>{"trackid"});
    // With AMF3 the bytes follow as an AMF3 byte array (which the RTMP library does not read).
    writer.SetAMF3(true);
    uint8_t* body = writer.BuildOnImageData(0, reinterpret_cast<const uint8_t*>("png"), 3, &length);
    const std::string amf3(reinterpret_cast<const char*>(body), length);
    zvm::systemFree(body);
    EXPECT_EQ(amf3.substr(0, 1), std::string(1, '\0'));
    EXPECT_EQ(amf3.substr(amf3.size() - 15), std::string("\x00\x04"
                                                         "data"
                                                         "\x11\x0c\x07"
                                                         "png"
                                                         "\x00\x00\x09",
                                                         15));
}

}  // namespace
