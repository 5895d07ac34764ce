// Sample entries, decoder configurations, codecs strings and which tracks take part.
#include <gtest/gtest.h>

#include <cstring>

#include "ParserFixture.h"

using namespace boxfix;

namespace {

// A movie whose tracks have one sample entry each, given whole.
Bytes movieWith(std::initializer_list<Bytes> entries, const int32_t* matrix = nullptr) {
    Bytes traks;
    uint32_t id = 1;
    for (const Bytes& e : entries) {
        Track t;
        t.trackId = id++;
        t.entry = e;
        if (matrix != nullptr) std::memcpy(t.matrix, matrix, sizeof t.matrix);
        traks = cat({traks, trak(t)});
    }
    return cat({ftyp(), box("moov", cat({mvhd(1000, 0), traks}))});
}

Bytes padTo(Bytes entry, size_t size) {
    entry.resize(size, 0);
    entry[0] = uint8_t(size >> 24);
    entry[1] = uint8_t(size >> 16);
    entry[2] = uint8_t(size >> 8);
    entry[3] = uint8_t(size);
    return entry;
}

}  // namespace

TEST(IsoBoxSampleDescriptions, VideoEntriesAndTheirConfiguration) {
    struct Case {
        const char* name;
        Bytes entry;
        bool enabled;
        int32_t codecId;
        const char* codecs;
    };
    Bytes hvcC = box("hvcC", W().u8(1).u8(0x01).u32(0x60000000).u8(0xB0).zeros(5).u8(93).zeros(10));
    const Case cases[] = {
        {"avc1 with avcC", visualEntry("avc1", 64, 48, avcC(0x64, 0x00, 0x1F)), true, 5, "avc1.64001f"},
        {"avc3 with avcC", visualEntry("avc3", 64, 48, avcC(0x42, 0xC0, 0x1E)), true, 5, "avc3.42c01e"},
        {"avc3 without children", visualEntry("avc3", 64, 48, {}), true, 5, ""},
        {"avc1 without children", visualEntry("avc1", 64, 48, {}), false, 5, ""},
        {"hvc1 with hvcC", visualEntry("hvc1", 64, 48, hvcC), true, 8, "hvc1.1.6.L93.B0"},
        {"VP6F", visualEntry("VP6F", 64, 48, {}), true, 3, ""},
        // avcC found by its bytes behind another child box.
        {"avcC after a pasp box",
         visualEntry("avc1", 64, 48, cat({box("pasp", W().u32(1).u32(1)), avcC(0x4D, 0x40, 0x28)})), true, 5,
         "avc1.4d4028"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(movieWith({c.entry}));
        EXPECT_TRUE(r.whole());
        EXPECT_EQ(r.parser->videoTrack, 0);
        EXPECT_EQ(r.track(0).enabled != 0, c.enabled);
        EXPECT_EQ(r.track(0).codecId, c.codecId);
        EXPECT_STREQ(r.track(0).codecString, c.codecs);
        EXPECT_EQ(r.track(0).tablesRead, 6);
    }
}

TEST(IsoBoxSampleDescriptions, ConfigurationWithAnotherVersionStopsTheReader) {
    Bytes config = avcC(0x64, 0, 0x1F);
    config[8] = 2;
    Reader r(movieWith({visualEntry("avc1", 64, 48, config)}));
    EXPECT_FALSE(r.whole());
    EXPECT_TRUE(r.parser->stopped);
}

TEST(IsoBoxSampleDescriptions, DisplaySizeFollowsTheTrackMatrix) {
    struct Case {
        const char* name;
        int32_t matrix[4];
        uint16_t width, height;
        int32_t displayWidth, displayHeight;
    };
    const Case cases[] = {
        {"identity", {0x10000, 0, 0, 0x10000}, 1280, 720, 1280, 720},
        {"rotated a quarter turn", {0, 0x10000, -0x10000, 0}, 1280, 720, 720, 1280},
        {"rotated the other way", {0, -0x10000, 0x10000, 0}, 1280, 720, 720, 1280},
        {"upside down", {-0x10000, 0, 0, -0x10000}, 1280, 720, 1280, 720},
        // 32,767 x 16 overflows 32-bit 16.16 arithmetic.
        {"scaled sixteen times", {0x100000, 0, 0, 0x100000}, 32767, 100, 524272, 1600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(movieWith({visualEntry("avc3", c.width, c.height, {})}, c.matrix));
        EXPECT_TRUE(r.whole());
        EXPECT_EQ(r.track(0).displayWidth, c.displayWidth);
        EXPECT_EQ(r.track(0).displayHeight, c.displayHeight);
        EXPECT_EQ(r.track(0).sampleEntries[0].displayWidth, c.displayWidth);
    }
}

TEST(IsoBoxSampleDescriptions, AudioSpecificConfigurations) {
    struct Case {
        const char* name;
        Bytes asc;
        double sampleRate;
        int32_t channels;
        const char* codecs;
    };
    const Case cases[] = {
        {"AAC-LC 44.1 kHz stereo", {0x12, 0x10}, 44100, 2, "mp4a.40.2"},
        {"explicit 48 kHz", {0x17, 0x80, 0x5D, 0xC0, 0x10}, 48000, 2, "mp4a.40.2"},
        {"frequency index 12", {0x16, 0x10}, 0, 2, "mp4a.40.2"},
        {"HE-AAC object type 5 at 24 kHz mono", {0x2B, 0x08}, 24000, 1, "mp4a.40.5"},
        // Too short for its fields: kept, changes nothing.
        {"one byte", {0x12}, 44100, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(movieWith({audioEntry("mp4a", 2, 44100, esds(0x40, c.asc))}));
        EXPECT_TRUE(r.whole());
        const isobox::MP4SampleEntry& e = r.track(0).sampleEntries[0];
        EXPECT_DOUBLE_EQ(e.sampleRate, c.sampleRate);
        EXPECT_EQ(e.channelCount, c.channels);
        EXPECT_EQ(e.config, c.asc);
        EXPECT_STREQ(r.track(0).codecString, c.codecs);
        EXPECT_EQ(r.parser->audioCodec, c.codecs[0] ? 13 : 0);
    }
}

TEST(IsoBoxSampleDescriptions, AudioTrackChoice) {
    const Bytes ac3 = audioEntry("ac-3", 6, 48000, box("dac3", {0x10, 0x3D, 0xC0}));
    struct Case {
        const char* name;
        Bytes file;
        uint32_t accepted;
        int32_t audioTrack;
        int32_t audioCodec;
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        {"AC-3 not accepted", movieWith({ac3}), 0, -1, 0, {false}},
        {"AC-3 accepted", movieWith({ac3}), isobox::kAcceptAllAudio, 0, 16, {true}},
        {"AC-3 without its dac3",
         movieWith({audioEntry("ac-3", 2, 48000, {})}),
         isobox::kAcceptAllAudio,
         0,
         16,
         {true}},
        {"only E-AC-3 accepted", movieWith({ac3}), isobox::kAcceptEAC3, -1, 0, {false}},
        {"second AAC track", movieWith({aacEntry(), aacEntry()}), isobox::kAcceptAllAudio, 0, 13, {true, false}},
        {"AC-3 after AAC", movieWith({aacEntry(), ac3}), isobox::kAcceptAllAudio, 0, 13, {true, false}},
        // The SL descriptor in the place of the decoder info announces MP3, and takes over.
        {"MP3 in mp4a after AAC",
         movieWith({aacEntry(), audioEntry("mp4a", 2, 44100, esds(0x6B, {}))}),
         isobox::kAcceptAllAudio,
         1,
         11,
         {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r(c.file, c.accepted);
        EXPECT_TRUE(r.whole());
        EXPECT_EQ(r.parser->audioTrack, c.audioTrack);
        EXPECT_EQ(r.parser->audioCodec, c.audioCodec);
        for (size_t i = 0; i < c.enabled.size(); ++i) EXPECT_EQ(r.track(int(i)).enabled != 0, c.enabled[i]) << i;
    }
}

TEST(IsoBoxSampleDescriptions, EntriesEndAtTheirDeclaredSize) {
    // Two entries of 100 and 120 bytes, the first one with a frame count of 2 and a config that
    // must not be read; the tables after the stsd are read from its exact end.
    const Bytes first = padTo(visualEntry("avc1", 64, 48, avcC(0x64, 0, 0x1F), 2), 100);
    const Bytes second = padTo(visualEntry("VP6F", 64, 48, {}), 120);
    Track t;
    t.entry = {};
    t.stts = {{3, 40}};
    const Bytes stbl =
        cat({fullBox("stsd", 0, 0, cat({W().u32(2), first, second})), stts(t.stts), stsc({}), stsz(0, {}), stco({})});
    Reader r(
        cat({ftyp(),
             moov({box("trak", cat({tkhd(1), box("mdia", cat({mdhd(1000, 0), box("minf", box("stbl", stbl))}))}))})}));
    EXPECT_TRUE(r.whole());
    ASSERT_EQ(r.track(0).sampleEntryCount, 2u);
    EXPECT_FALSE(r.parser->haveAvcConfig);
    EXPECT_TRUE(r.track(0).enabled);
    EXPECT_EQ(r.track(0).timeToSampleCount, 1u);
    EXPECT_EQ(r.track(0).tablesRead, 6);
}

TEST(IsoBoxSampleDescriptions, TimedTextEntryWithAFontTable) {
    W w;
    w.zeros(6).u16(1);
    w.u32(0x20000000).u8(1).u8(0xFF).u32(0x00000080);
    w.u16(0).u16(0).u16(48).u16(640);
    w.u16(0).u16(0).u16(1).u8(0).u8(18).u32(0xFFFFFFFF);
    w.raw(box("ftab", W().u16(1).u16(1).u8(5).raw({'S', 'e', 'r', 'i', 'f'})));
    w.zeros(6);  // bytes the entry holds beyond its font table
    Reader r(movieWith({box("tx3g", w), visualEntry("avc3", 64, 48, {})}));
    EXPECT_TRUE(r.whole());
    const isobox::MP4SampleEntry& e = r.track(0).sampleEntries[0];
    EXPECT_TRUE(r.parser->hasTextTrack);
    EXPECT_TRUE(r.track(0).isText);
    EXPECT_EQ(e.fontCount, 1u);
    EXPECT_STREQ(e.fonts[0].fontName, "Serif");
    EXPECT_EQ(e.boxRight, 640);
    EXPECT_EQ(e.styleFontSize, 18);
    // The next track's entry was read from the right place.
    EXPECT_EQ(r.track(1).codecId, 5);
}

TEST(IsoBoxSampleDescriptions, EntryCountsOutOfRange) {
    for (uint32_t count : {0u, 131073u, 3u}) {
        SCOPED_TRACE(count);
        const Bytes description = fullBox("stsd", 0, 0, cat({W().u32(count), visualEntry("avc3", 64, 48, {})}));
        Reader r(
            cat({ftyp(), moov({box("trak", cat({tkhd(1), box("mdia", box("minf", box("stbl", description)))}))})}));
        EXPECT_FALSE(r.whole());
        // Three entries declared, one present: the second runs past the box.
        EXPECT_EQ(r.parser->stopped != 0, count != 3u);
    }
}
