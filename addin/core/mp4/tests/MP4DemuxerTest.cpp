#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/PlayerTrace.h"

#include "MP4TestFiles.h"

namespace {

// ffprobe's frame count of each stream, by codec tag.
std::map<std::string, int64_t> ProbeFrames(const std::string& name) {
    const std::string command = "ffprobe -v error -show_entries stream=codec_tag_string,nb_frames -of csv=p=0 '" +
                                std::string(MP4_TEST_DATA) + "/" + name + "'";
    std::map<std::string, int64_t> frames;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return frames;
    char line[256];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        char tag[64] = {};
        long long count = 0;
        if (sscanf(line, "%63[^,],%lld", tag, &count) == 2) frames[tag] = count;
    }
    pclose(pipe);
    return frames;
}

int64_t Samples(const MP4Track& track) {
    int64_t n = 0;
    for (const MP4TimeToSample& e : track.timeToSample) n += e.count;
    return n;
}

std::string Tag4(uint32_t code) { return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)}; }

TEST(MP4DemuxerFileTest, FfmpegMoviesParseAsFfprobeSeesThem) {
    for (const char* name : {"faststart.mp4", "moov_at_end.mp4", "hevc_text.mp4"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadTestFile(name);
        ASSERT_FALSE(bytes.empty());
        auto demuxer = std::make_unique<MP4Demuxer>();
        ASSERT_TRUE(ParseBytes(*demuxer, bytes, static_cast<int64_t>(bytes.size())));
        EXPECT_FALSE(demuxer->invalid());
        const auto frames = ProbeFrames(name);
        ASSERT_EQ(frames.size(), demuxer->trackCount());
        int64_t usable = 0;
        for (uint32_t i = 0; i < demuxer->trackCount(); ++i) {
            const MP4Track& t = demuxer->track(i);
            ASSERT_EQ(t.descriptions.size(), 1u);
            const std::string format = Tag4(t.descriptions[0].format);
            ASSERT_TRUE(frames.count(format)) << format;
            EXPECT_EQ(Samples(t), frames.at(format)) << format;
            EXPECT_EQ(t.tablesRead, MP4Track::kTablesRequired);
            if (t.Usable()) usable += Samples(t);
        }
        // Plus the pseudo-samples: AVC configuration and end of sequence, AAC configuration.
        EXPECT_EQ(demuxer->messageCount(),
                  usable + (demuxer->hasAVCVideo() ? 2 : 0) + (demuxer->audioCodec() == MP4Demuxer::kAudioAAC ? 1 : 0));
    }
}

TEST(MP4DemuxerFileTest, AvcAndAacTracksAreChosenWithTheirConfigurations) {
    const std::string bytes = ReadTestFile("faststart.mp4");
    auto demuxer = std::make_unique<MP4Demuxer>();
    ASSERT_TRUE(ParseBytes(*demuxer, bytes, static_cast<int64_t>(bytes.size())));
    EXPECT_TRUE(demuxer->hasAVCVideo());
    EXPECT_EQ(demuxer->audioCodec(), MP4Demuxer::kAudioAAC);
    const MP4Track& video = demuxer->track(demuxer->videoTrackIndex());
    const MP4SampleEntry& avc = video.descriptions[0];
    EXPECT_EQ(avc.displayWidth, 160);
    EXPECT_EQ(avc.displayHeight, 120);
    ASSERT_GT(avc.configLength, 4u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[static_cast<size_t>(avc.configOffset)]), 1);  // configurationVersion
    EXPECT_EQ(video.avcProfile, static_cast<uint8_t>(bytes[static_cast<size_t>(avc.configOffset) + 1]));
    EXPECT_TRUE(video.hasSyncSamples);
    const MP4Track& audio = demuxer->track(demuxer->audioTrackIndex());
    EXPECT_EQ(audio.aacObjectType, 2u);
    EXPECT_EQ(audio.descriptions[0].sampleRate, 44100);
    EXPECT_EQ(audio.descriptions[0].channels, 1u);
    EXPECT_GE(audio.descriptions[0].configLength, 2u);
}

TEST(MP4DemuxerFileTest, HevcIsKeptButNotPlayedAndTextIsRead) {
    const std::string bytes = ReadTestFile("hevc_text.mp4");
    auto demuxer = std::make_unique<MP4Demuxer>();
    ASSERT_TRUE(ParseBytes(*demuxer, bytes, static_cast<int64_t>(bytes.size())));
    EXPECT_FALSE(demuxer->hasVideo());
    EXPECT_TRUE(demuxer->hasTextTrack());
    bool sawText = false;
    for (uint32_t i = 0; i < demuxer->trackCount(); ++i) {
        const MP4Track& t = demuxer->track(i);
        if (t.descriptions[0].format == FourCC("hvc1")) EXPECT_FALSE(t.selected);
        if (t.descriptions[0].format == FourCC("tx3g")) {
            sawText = true;
            EXPECT_TRUE(t.Usable());
            ASSERT_FALSE(t.descriptions[0].fonts.empty());
            EXPECT_FALSE(t.descriptions[0].fonts[0].name.empty());
        }
    }
    EXPECT_TRUE(sawText);
    std::map<std::string, std::string> texts;
    std::map<std::string, std::pair<int, int>> numbers;
    for (uint32_t i = 0; i < demuxer->tagCount(); ++i) {
        const MP4Tag& tag = demuxer->tag(i);
        if (tag.hasText) texts[Tag4(tag.itemType)] = tag.text;
        if (tag.numberCount == 2) numbers[Tag4(tag.itemType)] = {tag.numbers[0], tag.numbers[1]};
    }
    EXPECT_EQ(texts["\xa9nam"], "Quenth test");
    EXPECT_EQ(numbers["trkn"], std::make_pair(3, 9));
}

TEST(MP4DemuxerFileTest, MovieAfterMediaDataWaitsForTheTail) {
    const std::string bytes = ReadTestFile("moov_at_end.mp4");
    static const volatile uint8_t kNoAbort = 0;
    auto demuxer = std::make_unique<MP4Demuxer>();
    MemoryDataSource source;
    source.Open();
    const size_t half = bytes.size() / 2;
    source.Write(bytes.data(), static_cast<int64_t>(half));
    for (int64_t fileLength : {int64_t{-1}, static_cast<int64_t>(bytes.size())}) {
        EXPECT_FALSE(demuxer->Parse(&source, &kNoAbort, fileLength, -1));
        EXPECT_FALSE(demuxer->invalid());
    }
    source.SeekTo(0, kSeekFromEnd);
    source.Write(bytes.data() + half, static_cast<int64_t>(bytes.size() - half));
    EXPECT_TRUE(demuxer->Parse(&source, &kNoAbort, static_cast<int64_t>(bytes.size()), -1));
    EXPECT_EQ(demuxer->trackCount(), 2u);
}

TEST(MP4DemuxerFileTest, RefusedFiles) {
    const std::string atEnd = ReadTestFile("moov_at_end.mp4");
    const size_t moov = atEnd.find("moov") - 4;
    struct Case {
        const char* what;
        std::string bytes;
        int64_t fileLength;
    } cases[] = {
        {"known length without moov", atEnd.substr(0, moov), static_cast<int64_t>(moov)},
        {"moov past the known end", atEnd.substr(0, atEnd.size() - 10), static_cast<int64_t>(atEnd.size() - 10)},
        {"fragmented", ReadTestFile("fragmented.mp4"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto demuxer = std::make_unique<MP4Demuxer>();
        EXPECT_FALSE(ParseBytes(*demuxer, c.bytes, c.fileLength));
        EXPECT_TRUE(demuxer->invalid());
    }
}

// Inputs that once held the demuxer: a chunk table claiming 7.6 million samples of one size
// larger than the whole 1,836-byte file (walked one by one, each traced), and a time past what
// 32 bits of milliseconds hold (an overflow in the conversion). The first is refused before its
// samples are walked, with at most one trace line; the second hands out its samples.
TEST(MP4DemuxerFileTest, HostileTablesAreBoundedByTheFile) {
    std::vector<std::string> traced;
    SetPlayerTraceObserver([&](const char* line) { traced.emplace_back(line); });
    {
        const std::string bytes = ReadTestFile("mp4-sample-count-timeout.mp4");
        auto demuxer = std::make_unique<MP4Demuxer>();
        EXPECT_FALSE(ParseBytes(*demuxer, bytes, static_cast<int64_t>(bytes.size())));
        EXPECT_TRUE(demuxer->invalid());
        MP4SampleInfo info;
        int64_t handed = 0;
        while (demuxer->NextSample(&info) && handed < 1000) ++handed;
        EXPECT_LT(handed, 1000);
    }
    EXPECT_LE(traced.size(), 1u);
    const std::string bytes = ReadTestFile("mp4-millis-ub.bin");
    for (int64_t length : {static_cast<int64_t>(bytes.size()), int64_t{-1}}) {
        SCOPED_TRACE(length);
        auto demuxer = std::make_unique<MP4Demuxer>();
        if (!ParseBytes(*demuxer, bytes, length)) continue;
        MP4SampleInfo info;
        int64_t handed = 0;
        while (demuxer->NextSample(&info) && handed < 100000) ++handed;
        EXPECT_LT(handed, 100000);
    }
    SetPlayerTraceObserver(nullptr);
}

}  // namespace
