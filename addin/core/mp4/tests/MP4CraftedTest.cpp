#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "MP4TestFiles.h"

namespace {

std::string U8(uint32_t v) { return std::string(1, char(v)); }
std::string U16(uint32_t v) { return U8(v >> 8) + U8(v); }
std::string U32(uint32_t v) { return U16(v >> 16) + U16(v); }
std::string U64(uint64_t v) { return U32(uint32_t(v >> 32)) + U32(uint32_t(v)); }
std::string Box(const char* type, const std::string& payload) {
    return U32(uint32_t(8 + payload.size())) + type + payload;
}
std::string Full(const char* type, const std::string& payload) { return Box(type, U32(0) + payload); }

std::string Mvhd() {
    return Full("mvhd", U32(0) + U32(0) + U32(1000) + U32(1000) + std::string(16, '\0') + std::string(36, '\0'));
}
std::string Tkhd(int32_t a, int32_t b, int32_t c, int32_t d) {
    return Full("tkhd", std::string(20, '\0') + std::string(16, '\0') + U32(a) + U32(b) + U32(0) + U32(c) + U32(d) +
                            U32(0) + U32(0) + U32(0) + U32(0x40000000) + U32(0) + U32(0));
}
std::string Mdhd() { return Full("mdhd", U32(0) + U32(0) + U32(90000) + U32(9000) + U16(0x15C7) + U16(0)); }
std::string Avc1(uint16_t width, uint16_t height, uint8_t configVersion = 1) {
    const std::string body = std::string(6, '\0') + U16(1) + std::string(16, '\0') + U16(width) + U16(height) +
                             U32(0x480000) + U32(0x480000) + U32(0) + U16(1) + std::string(32, '\0') + U16(24) +
                             U16(0xFFFF) + Box("avcC", U8(configVersion) + U8(66) + U8(0) + U8(30) + U8(0xFF));
    return Box("avc1", body);
}
// An mp4a entry whose esds holds a DecoderSpecificInfo of the given bytes, optionally inside a
// wrapper box.
std::string Mp4a(const std::string& config, bool wrapped) {
    const std::string esds = Full("esds", U8(3) + U8(23) + U16(1) + U8(0) + U8(4) + U8(15) + U8(0x40) + U8(0x15) +
                                              std::string(11, '\0') + U8(5) + U8(uint8_t(config.size())) + config);
    return Box("mp4a", std::string(6, '\0') + U16(1) + U16(0) + std::string(6, '\0') + U16(2) + U16(16) + U32(0) +
                           U32(22050u << 16) + (wrapped ? Box("wave", esds) : esds));
}
std::string Stbl(const std::string& entry, const std::string& stsz) {
    return Box("stbl", Full("stsd", U32(1) + entry) + Full("stts", U32(1) + U32(3) + U32(3000)) +
                           Full("stsc", U32(1) + U32(1) + U32(3) + U32(1)) + stsz + Full("stco", U32(1) + U32(100)));
}
std::string Stsz3() { return Full("stsz", U32(0) + U32(3) + U32(10) + U32(20) + U32(30)); }
std::string Trak(const std::string& entry, const std::string& stsz = Stsz3(), const std::string& extra = "",
                 int32_t a = 0x10000, int32_t b = 0, int32_t c = 0, int32_t d = 0x10000) {
    return Box("trak", Tkhd(a, b, c, d) + Box("mdia", Mdhd() + extra + Box("minf", Stbl(entry, stsz))));
}
std::string Movie(const std::string& traks) { return Box("ftyp", "isom" + U32(0)) + Box("moov", Mvhd() + traks); }

std::unique_ptr<MP4Demuxer> Parsed(const std::string& file, bool* result) {
    auto demuxer = std::make_unique<MP4Demuxer>();
    *result = ParseBytes(*demuxer, file, static_cast<int64_t>(file.size()));
    return demuxer;
}

TEST(MP4CraftedTest, RotatedTrackReportsItsDisplaySizeAsMagnitudes) {
    bool ok = false;
    auto d = Parsed(Movie(Trak(Avc1(640, 480), Stsz3(), "", 0, 0x10000, -0x10000, 0)), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d->track(0).descriptions[0].displayWidth, 480);
    EXPECT_EQ(d->track(0).descriptions[0].displayHeight, 640);
    EXPECT_TRUE(d->hasAVCVideo());
    EXPECT_EQ(d->track(0).avcProfile, 66u);
    EXPECT_EQ(d->track(0).avcLevel, 30u);
    EXPECT_EQ(d->track(0).language, 0x15C7);
    EXPECT_EQ(d->messageCount(), 5);  // three samples, configuration, end of sequence
}

TEST(MP4CraftedTest, SampleSizeTables) {
    struct Case {
        const char* what;
        std::string stsz;
        bool valid;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {"sizes", Stsz3(), true, {10, 20, 30}},
        {"constant size", Full("stsz", U32(500) + U32(3)), true, {500}},
        {"count beyond the payload", Full("stsz", U32(0) + U32(1000) + U32(7) + U32(8)), true, {7, 8}},
        {"both zero", Full("stsz", U32(0) + U32(0)), false, {}},
        {"constant size too large", Full("stsz", U32(16777216) + U32(3)), false, {}},
        {"payload too short", Full("stsz", U32(0)), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        auto d = Parsed(Movie(Trak(Avc1(64, 64), c.stsz)), &ok);
        EXPECT_EQ(ok, c.valid);
        EXPECT_EQ(d->invalid(), !c.valid);
        if (c.valid) EXPECT_EQ(d->track(0).sampleSizes, c.sizes);
    }
}

TEST(MP4CraftedTest, AudioConfigurations) {
    struct Case {
        const char* what;
        std::string config;
        bool wrapped;
        uint32_t objectType;
        bool selected;
        double rate;
        uint32_t channels;
    } cases[] = {
        {"LC 44100 stereo", std::string("\x12\x10", 2), false, 2, true, 44100, 2},
        {"inside a wrapper box", std::string("\x12\x10", 2), true, 2, true, 44100, 2},
        // Index 15: the frequency follows in 24 bits (44100 = 0x00AC44), then the channels.
        {"explicit frequency", std::string("\x17\x80\x56\x22\x08", 5), false, 2, true, 44100, 1},
        {"object type 29 is not played", std::string("\xEB\x10", 2), false, 29, false, 22050, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        auto d = Parsed(Movie(Trak(Mp4a(c.config, c.wrapped))), &ok);
        ASSERT_TRUE(ok);
        const MP4Track& t = d->track(0);
        EXPECT_TRUE(t.isAudio);
        EXPECT_EQ(t.aacObjectType, c.objectType);
        EXPECT_EQ(t.selected, c.selected);
        EXPECT_EQ(t.descriptions[0].sampleRate, c.rate);
        EXPECT_EQ(t.descriptions[0].channels, c.channels);
        EXPECT_EQ(d->audioCodec(), c.selected ? MP4Demuxer::kAudioAAC : MP4Demuxer::kAudioNone);
    }
}

TEST(MP4CraftedTest, StructuralRefusals) {
    std::string traks65;
    for (int i = 0; i < 65; ++i) traks65 += Trak(Avc1(64, 64));
    // A moov child whose header gives a 64-bit size.
    const std::string trak = Trak(Avc1(64, 64));
    const std::string wideTrak = U32(1) + "trak" + U64(trak.size() + 8) + trak.substr(8);
    struct Case {
        const char* what;
        std::string file;
        bool ok;
    } cases[] = {
        {"two mdhd", Movie(Trak(Avc1(64, 64), Stsz3(), Mdhd())), false},
        {"65 tracks", Movie(traks65), false},
        {"avcC version 2", Movie(Trak(Avc1(64, 64, 2))), false},
        {"stts without entries", Movie(Box("trak", Tkhd(1, 0, 0, 1) + Box("mdia", Mdhd() + Full("stts", U32(0))))),
         false},
        {"mdhd before any trak", Movie(Mdhd()), false},
        {"64-bit size inside moov", Movie(wideTrak), true},
        {"box size below 8", Box("ftyp", "isom") + U32(4) + "moov", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool ok = false;
        auto d = Parsed(c.file, &ok);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(d->invalid(), !c.ok);
    }
}

TEST(MP4CraftedTest, SphericalVideoTextOfATrack) {
    const std::string uuid = std::string("\xFF\xCC\x82\x63\xF8\x55\x4A\x93\x88\x14\x58\x7A\x02\x52\x1F\xDD", 16);
    struct Case {
        const char* what;
        std::string payload;
        std::string text;
    } cases[] = {
        {"zero-terminated", "<rdf/>" + std::string("\0tail", 5), "<rdf/>"},
        {"to the end of the box", "<rdf/>", "<rdf/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string trak = Trak(Avc1(64, 64));
        const std::string withUuid = U32(uint32_t(trak.size() + 24 + c.payload.size())) + "trak" + trak.substr(8) +
                                     Box("uuid", uuid + c.payload);
        bool ok = false;
        auto d = Parsed(Movie(withUuid), &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(d->track(0).hasSphericalVideo);
        EXPECT_EQ(d->track(0).sphericalVideo, c.text);
    }
}

TEST(MP4CraftedTest, CountsBeyondTheBoxAreRefusedWithoutAllocating) {
    // An stco that claims a million entries in 16 bytes.
    const std::string bad = Box("trak", Tkhd(1, 0, 0, 1) + Box("mdia", Mdhd() + Full("stco", U32(1000000))));
    bool ok = true;
    auto d = Parsed(Movie(bad), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(d->invalid());
}

// A one-track AVC movie with the sample tables given.
std::string TableMovie(const std::string& tables) {
    const std::string stbl = Box("stbl", Full("stsd", U32(1) + Avc1(64, 64)) + tables);
    return Movie(Box("trak", Tkhd(0x10000, 0, 0, 0x10000) + Box("mdia", Mdhd() + Box("minf", stbl))));
}

std::vector<MP4SampleInfo> Sequence(const std::string& file, int64_t fileLength, MP4Demuxer* demuxer) {
    static const volatile uint8_t kNoAbort = 0;
    auto source = SourceOf(file);
    std::vector<MP4SampleInfo> samples;
    if (!demuxer->Parse(source.get(), &kNoAbort, fileLength, -1)) return samples;
    MP4SampleInfo info;
    while (samples.size() < 100 && demuxer->NextSample(&info)) samples.push_back(info);
    return samples;
}

TEST(MP4CraftedTest, SequencerTables) {
    const std::string stts3 = Full("stts", U32(1) + U32(3) + U32(90000));
    const std::string stco2 = Full("stco", U32(2) + U32(100) + U32(1000));
    struct Case {
        const char* what;
        std::string tables;
        std::vector<uint64_t> offsets;  // of the AVC samples
        std::vector<uint8_t> flags;
        std::vector<int32_t> compositionOffsets;
        uint32_t skipped;
    } cases[] = {
        {"the last of duplicate runs counts",
         stts3 + Full("stsc", U32(2) + U32(1) + U32(5) + U32(1) + U32(1) + U32(1) + U32(1)) + Stsz3() + stco2,
         {100, 1000},
         {1, 0},
         {0, 0},
         0},
        {"one run covers every chunk; one stts entry every sample",
         Full("stts", U32(1) + U32(1) + U32(90000)) + Full("stsc", U32(1) + U32(1) + U32(1) + U32(1)) + Stsz3() +
             Full("stco", U32(3) + U32(100) + U32(1000) + U32(2000)),
         {100, 1000, 2000},
         {1, 0, 0},
         {0, 0, 0},
         0},
        {"sync samples and a negative composition offset",
         stts3 + Full("stsc", U32(1) + U32(1) + U32(3) + U32(1)) + Stsz3() + Full("stco", U32(1) + U32(100)) +
             Full("stss", U32(2) + U32(1) + U32(3)) + Full("ctts", U32(2) + U32(2) + U32(0) + U32(1) + U32(-90000)),
         {100, 110, 130},
         {1, 0, 1},
         {0, 0, -1000},
         0},
        {"a sample larger than the file holds is skipped, not cut",
         stts3 + Full("stsc", U32(1) + U32(1) + U32(3) + U32(1)) +
             Full("stsz", U32(0) + U32(3) + U32(10) + U32(20000000) + U32(30)) + Full("stco", U32(1) + U32(100)),
         {100, 20000110},
         {1, 0},
         {0, 0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto demuxer = std::make_unique<MP4Demuxer>();
        const auto samples = Sequence(TableMovie(c.tables), -1, demuxer.get());
        ASSERT_GE(samples.size(), 2u);
        EXPECT_EQ(samples.front().kind, kMP4AVCConfig);
        EXPECT_EQ(samples.back().kind, kMP4AVCEndOfSequence);
        std::vector<uint64_t> offsets;
        std::vector<uint8_t> flags;
        std::vector<int32_t> composition;
        for (const MP4SampleInfo& s : samples) {
            if (s.kind != kMP4AVCSample) continue;
            offsets.push_back(s.offset);
            flags.push_back(s.flags);
            composition.push_back(s.compositionOffset);
            EXPECT_LE(s.size, 16777216u);
        }
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(composition, c.compositionOffsets);
        EXPECT_EQ(demuxer->skippedSamples(), c.skipped);
    }
}

TEST(MP4CraftedTest, EqualTimesGoToTheLowerTrack) {
    // Two VP6 tracks with the same times alternate, the lower index first.
    const std::string vp6 =
        Box("VP6F", std::string(6, '\0') + U16(1) + std::string(16, '\0') + U16(64) + U16(64) + U32(0x480000) +
                        U32(0x480000) + U32(0) + U16(1) + std::string(32, '\0') + U16(24) + U16(0xFFFF));
    auto demuxer = std::make_unique<MP4Demuxer>();
    const auto samples = Sequence(Movie(Trak(vp6) + Trak(vp6)), -1, demuxer.get());
    ASSERT_EQ(samples.size(), 6u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].track, i % 2);
        EXPECT_EQ(samples[i].kind, kMP4VP6);
        EXPECT_EQ(samples[i].time, std::lround(static_cast<double>(i / 2) * 3000 / 90));
    }
}

}  // namespace
