// The ID3 reader against tags mid3v2 and mutagen wrote (and mutagen's reading of them), and
// against damaged tags: refused headers, frames that claim more than is there, inflation that
// does not give the announced size, and the text encodings with their surrogates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/sdoactions/Id3Reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every frame as "ID<TAB>description<TAB>value", in the tag's order.
std::vector<std::string> Frames(Id3Reader& reader) {
    std::vector<std::string> out;
    std::string id, text, description;
    while (reader.NextFrame(&id, &text, &description)) out.push_back(id + "\t" + description + "\t" + text);
    return out;
}

Bytes Syncsafe(uint32_t n) {
    return {uint8_t((n >> 21) & 0x7F), uint8_t((n >> 14) & 0x7F), uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F)};
}

Bytes BigEndian(uint32_t n) { return {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}; }

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A version 3 frame; flags and the extra bytes as given.
Bytes Frame3(const std::string& id, const Bytes& body, uint16_t flags = 0, const Bytes& extra = {}) {
    return Join({Text(id),
                 BigEndian(uint32_t(extra.size() + body.size())),
                 {uint8_t(flags >> 8), uint8_t(flags)},
                 extra,
                 body});
}

Bytes Tag(uint8_t version, uint8_t flags, const Bytes& frames) {
    return Join({Text("ID3"), {version, 0, flags}, Syncsafe(uint32_t(frames.size())), frames});
}

Bytes Compress(const Bytes& data) {
    uLongf length = compressBound(data.size());
    Bytes out(length);
    EXPECT_EQ(compress(out.data(), &length, data.data(), data.size()), Z_OK);
    out.resize(length);
    return out;
}

TEST(Id3ReaderTest, ReadsWhatMutagenReadsBack) {
    for (const char* name :
         {"v24.id3", "v23.id3", "v23-unsync-compressed.id3", "v24-unsync-compressed.id3", "v22.id3"}) {
        const std::string base = std::string(SDOACTIONS_TEST_DATA) + "/id3/" + name;
        const Bytes tag = ReadFile(base);
        std::ifstream expected(base + ".expected");
        std::string sizeLine;
        std::getline(expected, sizeLine);
        std::vector<std::string> lines;
        for (std::string line; std::getline(expected, line);) lines.push_back(line);

        Id3Reader reader;
        EXPECT_EQ("size " + std::to_string(reader.ReadHeader(tag.data(), int32_t(tag.size()))), sizeLine) << name;
        std::vector<std::string> frames = Frames(reader);
        std::sort(frames.begin(), frames.end());
        EXPECT_EQ(frames, lines) << name;
    }
}

TEST(Id3ReaderTest, RefusedHeaders) {
    const Bytes frames = Frame3("TIT2", {0, 'a'});
    struct Case {
        const char* what;
        Bytes tag;
    };
    Bytes huge = Tag(3, 0, frames);
    const Bytes big = Syncsafe(Id3Reader::kMaxTagSize);  // with the header, past the largest tag
    std::copy(big.begin(), big.end(), huge.begin() + 6);
    const Case cases[] = {
        {"experimental flag", Tag(3, 0x20, frames)},
        {"unknown flag", Tag(3, 0x01, frames)},
        {"version 5", Tag(5, 0, frames)},
        {"version 1", Tag(1, 0, frames)},
        {"no mark", Join({Text("ID4"), Bytes(7, 0)})},
        {"short", Text("ID3\x03\x00")},
        {"more than is read", huge},
    };
    for (const Case& c : cases) {
        Id3Reader reader;
        EXPECT_EQ(reader.ReadHeader(c.tag.data(), int32_t(c.tag.size())), -1) << c.what;
        EXPECT_TRUE(Frames(reader).empty()) << c.what;
    }
}

TEST(Id3ReaderTest, DamagedFramesEndTheTag) {
    const Bytes first = Frame3("TIT2", {0, 'a'});
    const Bytes last = Frame3("TALB", {0, 'z'});
    const Bytes text = {0, 'h', 'e', 'l', 'l', 'o'};
    // Announcing 4 GiB (or one byte too many) of inflated text ends the reading.
    const Bytes bomb = Frame3("TPE1", Compress(text), 0x0080, BigEndian(0xFFFFFFFF));
    const Bytes wrong = Frame3("TPE1", Compress(text), 0x0080, BigEndian(uint32_t(text.size() + 1)));
    const Bytes right = Frame3("TPE1", Compress(text), 0x0080, BigEndian(uint32_t(text.size())));
    Bytes overlong = Frame3("TPE1", {0, 'x'});
    overlong[7] = 0x40;  // claims more than the tag holds
    struct Case {
        const char* what;
        Bytes frames;
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"inflates to the size", Join({first, right, last}), {"TIT2\t\ta", "TPE1\t\thello", "TALB\t\tz"}},
        {"inflates to another size", Join({first, wrong, last}), {"TIT2\t\ta"}},
        {"announces 4 GiB", Join({first, bomb, last}), {"TIT2\t\ta"}},
        {"longer than the tag", Join({first, overlong, last}), {"TIT2\t\ta"}},
        {"padding ends it", Join({first, Bytes(10, 0), last}), {"TIT2\t\ta"}},
        {"encoding 4 is skipped", Join({Frame3("TPE1", {4, 'x'}), last}), {"TALB\t\tz"}},
        {"encrypted is skipped", Join({Frame3("TPE1", {0, 'x'}, 0x0040, {1}), last}), {"TALB\t\tz"}},
        {"other frames are skipped", Join({Frame3("APIC", {0, 1, 2}), last}), {"TALB\t\tz"}},
    };
    for (const Case& c : cases) {
        const Bytes tag = Tag(3, 0, c.frames);
        Id3Reader reader;
        EXPECT_EQ(reader.ReadHeader(tag.data(), int32_t(tag.size())), int32_t(tag.size())) << c.what;
        EXPECT_EQ(Frames(reader), c.read) << c.what;
    }
    // A tag longer than the data: measured whole, read as far as it is there.
    const Bytes tag = Tag(3, 0, Join({first, last}));
    Id3Reader reader;
    EXPECT_EQ(reader.ReadHeader(tag.data(), int32_t(tag.size() - 3)), int32_t(tag.size()));
    EXPECT_EQ(Frames(reader), std::vector<std::string>{"TIT2\t\ta"});
}

TEST(Id3ReaderTest, TextEncodingsAndSurrogates) {
    struct Case {
        const char* what;
        Bytes body;
        std::string text;
    };
    const Case cases[] = {
        {"little endian mark", {1, 0xFF, 0xFE, 'h', 0, 0xE9, 0}, "h\xC3\xA9"},
        {"big endian mark", {1, 0xFE, 0xFF, 0, 'h', 0, 0xE9}, "h\xC3\xA9"},
        {"pair", {2, 0xD8, 0x00, 0xDC, 0x00}, "\xF0\x90\x80\x80"},
        {"lone high surrogate", {2, 0xD8, 0x00, 0, 'a'}, "a"},
        {"Latin-1 up to a NUL", {0, 'a', 0xFF, 0, 'b'}, "a\xC3\xBF"},
        {"UTF-8 copied", {3, 0xE2, 0x99, 0xAA, 0, 'x'}, "\xE2\x99\xAA"},
    };
    for (const Case& c : cases) {
        const Bytes tag = Tag(3, 0, Frame3("TIT2", c.body));
        Id3Reader reader;
        reader.ReadHeader(tag.data(), int32_t(tag.size()));
        EXPECT_EQ(Frames(reader), std::vector<std::string>{"TIT2\t\t" + c.text}) << c.what;
    }
    // Unsynchronised reads: FF 00 reads as FF.
    const Bytes bytes = {0xFF, 0x00, 0x12, 0x34};
    const Bytes tag = Tag(4, 0, Join({bytes, Bytes(8, 0)}));
    Id3Reader reader;
    reader.ReadHeader(tag.data(), int32_t(tag.size()));
    uint32_t value = 0;
    EXPECT_TRUE(reader.ReadInt(3, true, &value));
    EXPECT_EQ(value, 0xFF1234u);
    EXPECT_EQ(Id3Resync(bytes.data(), bytes.size()), (Bytes{0xFF, 0x12, 0x34}));
}

}  // namespace
