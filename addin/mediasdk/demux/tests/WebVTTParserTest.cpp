// WebVTT files through the cue reader and through the parser component: timestamps, the
// X-TIMESTAMP-MAP, settings, the blocks that are not cues, and the files that are refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/WebVTTCueReader.h"
#include "mediasdk/demux/WebVTTParser.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

constexpr int64_t kMs = 1000000;

// The duration the payload begins with, and the rest as text.
std::pair<int64_t, std::string> cueOf(const std::vector<uint8_t>& payload) {
    if (payload.size() < 8) return {-1, ""};
    uint64_t duration = 0;
    for (int i = 0; i < 8; ++i) duration |= uint64_t(payload[size_t(i)]) << (8 * i);
    return {int64_t(duration), std::string(payload.begin() + 8, payload.end())};
}

bool readText(WebVTTCueReader& reader, const std::string& text) {
    return reader.read(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(WebVTTCueReader, Timestamps) {
    struct Case {
        const char* text;
        bool ok;
        int64_t ms;
    };
    const Case cases[] = {
        {"00:01.500", true, 1500},
        {"01:02.003", true, 62003},
        {"01:00:00.000", true, 3600000},
        {"100:00:00.001", true, 360000001},
        {"999999:59:59.999", true, ((999999LL * 60 + 59) * 60 + 59) * 1000 + 999},
        {"1000000:00:00.000", false, 0},  // hours past six digits
        {"1:00:00.000", false, 0},        // hours need two digits
        {"00:60.000", false, 0},
        {"60:00.000", false, 0},
        {"00:01.50", false, 0},
        {"00:01.5000", false, 0},
        {"00:01", false, 0},
        {"00:01:02", false, 0},
        {"00.01.000", false, 0},
        {"00:01.000x", false, 0},
        {"-00:01.000", false, 0},
        {"", false, 0},
        {"00:00:01:02.000", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t ns = -1;
        EXPECT_EQ(WebVTTCueReader::parseTimestamp(c.text, &ns), c.ok);
        if (c.ok) EXPECT_EQ(ns, c.ms * kMs);
    }
}

TEST(WebVTTCueReader, CuesWithIdentifiersSettingsAndOtherBlocks) {
    const std::string text =
        "\xEF\xBB\xBFWEBVTT - a title\r\n"
        "Kind: captions\r\n"
        "\r\n"
        "STYLE\r\n::cue { color: red }\r\n\r\n"
        "NOTE a comment\r\nspanning lines\r\n\r\n"
        "first\r\n"
        "00:00:01.000 --> 00:00:02.500 align:start line:10% position:20%,line-left size:50% vertical:up bogus\r\n"
        "Line one\r\nLine two\r\n\r\n"
        "00:03.000 --> 00:04.000 line:-1,end region:r1\n"
        "Third\n"
        "00:05.000 --> 00:06.000\n"
        "Fourth, opened by a timing line inside the payload\r"
        "\r"
        "00:02.000 --> 00:02.200\rOut of order\r";
    WebVTTCueReader reader;
    ASSERT_TRUE(readText(reader, text)) << reader.error();
    const auto& cues = reader.cues();
    ASSERT_EQ(cues.size(), 4u);
    EXPECT_EQ(cues[0].identifier, "first");
    EXPECT_EQ(cues[0].start, 1000 * kMs);
    EXPECT_EQ(cues[0].end, 2500 * kMs);
    EXPECT_EQ(cues[0].settings, "align:start line:10% position:20%,line-left size:50%");
    EXPECT_EQ(cues[0].text, "Line one\nLine two");
    EXPECT_EQ(cues[1].text, "Out of order");
    EXPECT_EQ(cues[1].start, 2000 * kMs);
    EXPECT_EQ(cues[2].settings, "line:-1,end region:r1");
    EXPECT_EQ(cues[2].text, "Third");
    EXPECT_EQ(cues[3].start, 5000 * kMs);
    EXPECT_EQ(cues[3].identifier, "");
    EXPECT_EQ(reader.skippedCues(), 0);
    EXPECT_FALSE(reader.timestampMap().present);
}

TEST(WebVTTCueReader, TimestampMapMovesEveryCue) {
    struct Case {
        const char* map;
        int64_t shiftMs;
    };
    const Case cases[] = {
        {"X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000", 10000},
        {"X-TIMESTAMP-MAP=LOCAL:00:00:02.000,MPEGTS:180000", 0},
        {"X-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00.500", -500},
        {"X-TIMESTAMP-MAP=MPEGTS:8589934591,LOCAL:00:00.000", 8589934591LL * 100000 / 9 / kMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        WebVTTCueReader reader;
        ASSERT_TRUE(readText(reader, std::string("WEBVTT\n") + c.map + "\n\n00:01.000 --> 00:02.000\nx\n"))
            << reader.error();
        ASSERT_EQ(reader.cues().size(), 1u);
        EXPECT_NEAR(double(reader.cues()[0].start), double((1000 + c.shiftMs) * kMs), double(kMs));
        EXPECT_EQ(reader.cues()[0].end - reader.cues()[0].start, 1000 * kMs);
    }
}

TEST(WebVTTCueReader, RefusedFilesSayWhy) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "does not begin with \"WEBVTT\""},
        {"WEBVTTX\n\n00:01.000 --> 00:02.000\nx\n", "does not begin with \"WEBVTT\""},
        {"1\n00:01.000 --> 00:02.000\nx\n", "does not begin with \"WEBVTT\""},
        {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:abc,LOCAL:00:00.000\n", "line 2: malformed X-TIMESTAMP-MAP"},
        {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000\n", "malformed X-TIMESTAMP-MAP"},
        {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:8589934592,LOCAL:00:00.000\n", "malformed X-TIMESTAMP-MAP"},
        {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:1,LOCAL:00:00.000,MPEGTS:2\n", "malformed X-TIMESTAMP-MAP"},
        {"WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:1,LOCAL:0:00.000\n", "malformed X-TIMESTAMP-MAP"},
        {"WEBVTT\n00:01.000 --> 00:02.000\nx\n", "line 2: a cue inside the file header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WebVTTCueReader reader;
        EXPECT_FALSE(readText(reader, c.text));
        EXPECT_NE(reader.error().find(c.reason), std::string::npos) << reader.error();
        EXPECT_TRUE(reader.cues().empty());
    }
}

TEST(WebVTTCueReader, BadCuesAreSkippedAndTheRestKept) {
    const std::string text =
        "WEBVTT\n\n"
        "00:01.000 --> 00:00.500\nends before it starts\n\n"
        "00:01.000-->00:02.000\nno blanks around the arrow\n\n"
        "00:01.000 --> \nno end\n\n"
        "just text\nwith no timing\n\n"
        "id\n00:0x.000 --> 00:02.000\nbad start\n00:03.000 --> 00:04.000\nkept after the bad one\n\n"
        "00:05.000 --> 00:06.000\nkept\n";
    WebVTTCueReader reader;
    ASSERT_TRUE(readText(reader, text));
    ASSERT_EQ(reader.cues().size(), 2u);
    EXPECT_EQ(reader.cues()[0].text, "kept after the bad one");
    EXPECT_EQ(reader.cues()[1].text, "kept");
    EXPECT_EQ(reader.skippedCues(), 5);
}

TEST(WebVTTParser, DeliversOneCaptionSamplePerCueAtTheEnd) {
    const std::string text = "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
                             "c1\n00:00.000 --> 00:01.000 align:end\nHello\n\n00:01.500 --> 00:03.000\nTwo\nlines\n";
    for (int32_t block : {1, 7, 4096}) {
        SCOPED_TRACE(block);
        demuxtest::Rig rig(new WebVTTParser(), demuxtest::Bytes(text.begin(), text.end()), block);
        auto& parser = *static_cast<WebVTTParser*>(rig.demuxer.get());
        EXPECT_TRUE(parser.needsHeader());
        rig.run();
        EXPECT_EQ(rig.completion.doneCount, 1);
        EXPECT_EQ(rig.source.position(), text.size());
        EXPECT_EQ(rig.receiver.endCount(), 1);
        EXPECT_EQ(parser.getState(), WebVTTParser::kEnded);
        const auto samples = rig.receiver.samples();
        ASSERT_EQ(samples.size(), 2u);
        for (const auto& s : samples) {
            EXPECT_EQ(s.mediaType, kMediaData);
            EXPECT_EQ(s.kind, kSampleCaption);
        }
        EXPECT_EQ(samples[0].time, 10000 * kMs);
        EXPECT_EQ(samples[0].duration, 1000 * kMs);
        EXPECT_EQ(cueOf(samples[0].payload), std::make_pair(1000 * kMs, std::string("c1\nalign:end\nHello")));
        EXPECT_EQ(samples[1].time, 11500 * kMs);
        EXPECT_EQ(cueOf(samples[1].payload), std::make_pair(1500 * kMs, std::string("\n\nTwo\nlines")));
    }
}

TEST(WebVTTParser, RefusedFileIsAParseErrorWithItsReason) {
    const std::string text = "<html>not a caption file</html>\n";
    demuxtest::Rig rig(new WebVTTParser(), demuxtest::Bytes(text.begin(), text.end()), 10);
    rig.run();
    EXPECT_EQ(rig.receiver.errors(), (std::vector<int32_t>{kDemuxParseError}));
    EXPECT_EQ(rig.receiver.endCount(), 0);
    EXPECT_TRUE(rig.receiver.samples().empty());
    auto& parser = *static_cast<WebVTTParser*>(rig.demuxer.get());
    EXPECT_EQ(parser.getState(), WebVTTParser::kFailed);
    EXPECT_NE(parser.errorText().find("WEBVTT"), std::string::npos);
}

TEST(WebVTTParser, SourceFailureIsReported) {
    const std::string text(100, 'x');
    demuxtest::Rig rig(new WebVTTParser(), demuxtest::Bytes(text.begin(), text.end()), 10);
    rig.source.failAt(50, kDemuxSourceAborted);
    rig.run();
    EXPECT_EQ(rig.receiver.errors(), (std::vector<int32_t>{kDemuxSourceAborted}));
    EXPECT_EQ(rig.receiver.endCount(), 0);
}

}  // namespace
