// Compressed bytes arriving in pieces: a version 2 tag found once and skipped, the first frame
// after it (or after junk) giving the format, frames counted at 44.1 kHz, and both tag versions
// read back with every comment collected.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zvmglue/sound/CompressedSoundBuffer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// MPEG-1 layer III, 128 kbit/s at 44.1 kHz: 417 bytes and 1152 samples a frame; MPEG-2 layer III,
// 64 kbit/s at 22.05 kHz: 208 bytes and 576 samples.
Bytes Frames(int count, bool mpeg2) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes frame(mpeg2 ? 208 : 417, 0);
        frame[0] = 0xFF;
        frame[1] = mpeg2 ? 0xF3 : 0xFB;
        frame[2] = mpeg2 ? 0x80 : 0x90;
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

void Frame(Bytes* tag, const std::string& id, const Bytes& body) {
    tag->insert(tag->end(), id.begin(), id.end());
    const auto n = static_cast<uint32_t>(body.size());
    for (int s = 24; s >= 0; s -= 8) tag->push_back(static_cast<uint8_t>(n >> s));
    tag->push_back(0);
    tag->push_back(0);
    tag->insert(tag->end(), body.begin(), body.end());
}

Bytes Text(const std::string& s) {
    Bytes b{0};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes Comment(const std::string& s) {
    Bytes b{0, 'e', 'n', 'g', 0};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// A version 2.3 tag of the frames, padded with zeros to total bytes.
Bytes Tag(const Bytes& frames, uint32_t total) {
    Bytes tag{'I', 'D', '3', 3, 0, 0};
    const uint32_t size = total - 10;
    for (int s = 21; s >= 0; s -= 7) tag.push_back(static_cast<uint8_t>((size >> s) & 0x7F));
    tag.insert(tag.end(), frames.begin(), frames.end());
    tag.resize(total, 0);
    return tag;
}

struct Loaded {
    CompressedSoundBuffer buffer;
    CompressedSoundData block;
    std::vector<int> tagsAt;  // the pieces that announced a tag
    std::vector<uint32_t> formats;
};

void Load(Loaded* l, const Bytes& bytes, size_t piece) {
    for (size_t at = 0, i = 0; at < bytes.size(); at += piece, ++i) {
        bool tag = false;
        ASSERT_TRUE(l->buffer.Append(&l->block, bytes.data() + at,
                                     static_cast<int32_t>(std::min(piece, bytes.size() - at)), &tag));
        if (tag) l->tagsAt.push_back(static_cast<int>(i));
        l->formats.push_back(l->block.format);
    }
}

TEST(CompressedSoundBuffer, TheTagIsAnnouncedOnceAndTheAudioStartsAfterIt) {
    Bytes frames;
    Frame(&frames, "TIT2", Text("Song"));
    const Bytes tag = Tag(frames, 600);
    Bytes bytes = tag;
    const Bytes audio = Frames(3, false);
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    Loaded l;
    // All but the last frame's last 17 bytes: while loading only whole frames count.
    Load(&l, Bytes(bytes.begin(), bytes.end() - 17), 100);
    EXPECT_EQ(l.buffer.ScannedFrames(false), 2 * 1152);
    bool announced = false;
    ASSERT_TRUE(l.buffer.Append(&l.block, bytes.data() + bytes.size() - 17, 17, &announced));
    EXPECT_FALSE(announced);
    EXPECT_EQ(l.tagsAt, std::vector<int>{0});
    // No format while the tag arrives (a frame header inside it does not count).
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(l.formats[i], 0u) << i;
    EXPECT_EQ(l.formats[6], CompressedSoundBuffer::kMp3Format);
    EXPECT_EQ(l.block.data, l.buffer.data() + 600);
    EXPECT_EQ(l.block.length, static_cast<int32_t>(audio.size()));
    EXPECT_EQ(l.block.sampleCount, CompressedSoundBuffer::kUnknownSampleCount);
    EXPECT_EQ(l.buffer.ScannedFrames(false), 3 * 1152);
    EXPECT_FALSE(l.buffer.Complete(&l.block));
    EXPECT_EQ(l.block.sampleCount, 3 * 1152);
}

TEST(CompressedSoundBuffer, FramesAfterJunkAreCountedAtTheMixersRate) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t format;
        int32_t offset, sampleCount;
    };
    Bytes junk{1, 2, 3, 4, 5};
    Bytes mpeg2 = junk;
    const Bytes four = Frames(4, true);
    mpeg2.insert(mpeg2.end(), four.begin(), four.end());
    const Case cases[] = {
        // 4 x 576 samples at 22.05 kHz are 4608 at 44.1 kHz.
        {"mpeg2", mpeg2, CompressedSoundBuffer::kMp3Format, 5, 4608},
        {"silence", Bytes(3000, 0), 0, 0, 0},
        {"one byte", Bytes{0xFF}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
            Loaded l;
            Load(&l, c.bytes, piece);
            l.buffer.Complete(&l.block);
            EXPECT_TRUE(l.tagsAt.empty()) << c.name;
            EXPECT_EQ(l.block.format, c.format) << c.name << " " << piece;
            EXPECT_EQ(l.block.sampleCount, c.sampleCount) << c.name << " " << piece;
            if (c.format != 0) EXPECT_EQ(l.block.data, l.buffer.data() + c.offset) << c.name;
        }
    }
}

TEST(CompressedSoundBuffer, BothTagVersionsAreReadWithEveryComment) {
    Bytes frames;
    Frame(&frames, "TIT2", Text("Version Two"));
    Frame(&frames, "COMM", Comment("first"));
    Frame(&frames, "TXXX", Text("k"));
    Frame(&frames, "COMM", Comment("second"));
    Bytes bytes = Tag(frames, 200);
    const Bytes audio = Frames(2, false);
    bytes.insert(bytes.end(), audio.begin(), audio.end());
    Bytes v1(128, 0);
    const std::string title = "Version One  \t";
    std::copy(std::begin("TAG"), std::begin("TAG") + 3, v1.begin());
    std::copy(title.begin(), title.end(), v1.begin() + 3);
    v1[126] = 9;
    v1[127] = 17;
    bytes.insert(bytes.end(), v1.begin(), v1.end());
    Loaded l;
    Load(&l, bytes, 64);
    // Before the end only the version 2 frames.
    EXPECT_EQ(l.buffer.Id3Fields(false).front(), (std::pair<std::string, std::string>{"songName", "Version Two"}));
    EXPECT_TRUE(l.buffer.Complete(&l.block));
    const Fields expected = {{"songName", "Version One"},
                             {"artist", ""},
                             {"album", ""},
                             {"year", ""},
                             {"comment", ""},
                             {"track", "9"},
                             {"genre", "17"},
                             {"songName", "Version Two"},
                             {"TIT2", "Version Two"},
                             {"comment", "first"},
                             {"COMM", "first"},
                             {"TXXX", ""},
                             {"comment", "second"},
                             {"COMM", "second"}};
    EXPECT_EQ(l.buffer.Id3Fields(true), expected);
}

}  // namespace
