#include <gtest/gtest.h>

#include <string>

#include "RecordingListener.h"
#include "mediasdk/manifest/ManifestStatus.h"
#include "mediasdk/manifest/StreamSource.h"
#include "mediasdk/manifest/hls/HLSTagParser.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const char* const kBase = "http://media.test/live/index.m3u8";

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string str(const kernel::UTF8String& s) { return RecordingListener::str(s); }

struct Parse {
    explicit Parse(const std::string& text, bool master = false, const SubscribedTagConfig* tags = nullptr,
                   int32_t renditionType = 0, int32_t segmentStatus = 0) {
        listener.segmentStatus = segmentStatus;
        HLSTagParser parser(nullptr, &listener, reinterpret_cast<const uint8_t*>(text.data()), text.size(), tags, true);
        status = parser.parse(u8(kBase), master, renditionType);
        prerollStart = parser.prerollStart();
    }
    RecordingListener listener;
    int32_t status = -1;
    int64_t prerollStart = 0;
};
}  // namespace

TEST(HLSTagParser, RefusesTextsWithoutTheHeader) {
    for (const char* text : {"", "\n#EXTM3U\n#EXTINF:1,\na.ts\n", "#EXTINF:1,\na.ts\n", "#EXTM3", "EXTM3U\n"}) {
        Parse p(text);
        EXPECT_EQ(p.status, kStatusParseError) << text;
        EXPECT_TRUE(p.listener.segments.empty());
        EXPECT_EQ(p.listener.parseErrors, 1);
        EXPECT_EQ(p.listener.playlistEnds, 0);
    }
}

TEST(HLSTagParser, SegmentsTakeDurationSequenceAndDiscontinuities) {
    Parse p("#EXTM3U\r\n#EXT-X-TARGETDURATION:10\r\n#EXT-X-MEDIA-SEQUENCE:7\r\n#EXTINF:10,\r\nseg7.ts\r\n"
            "#EXT-X-MEDIA-SEQUENCE:100\n#EXT-X-DISCONTINUITY\n#EXTINF: 9.5, a title with spaces\nseg 8.ts\n"
            "#EXTINF:4.0000000004,\nseg9.ts\n#EXT-X-ENDLIST\n");
    ASSERT_EQ(p.status, kStatusSuccess);
    ASSERT_EQ(p.listener.segments.size(), 3u);
    const auto& s = p.listener.segments;
    EXPECT_EQ(s[0]->duration, 10 * kSecond);
    EXPECT_EQ(s[0]->sequence, 7);
    EXPECT_EQ(s[1]->sequence, 8);  // the second MEDIA-SEQUENCE changes nothing
    EXPECT_EQ(s[1]->duration, 9500000000);
    EXPECT_EQ(str(s[1]->uri), "seg8.ts");  // unquoted blanks are dropped
    EXPECT_TRUE(s[1]->discontinuity);
    EXPECT_EQ(s[1]->discontinuitySequence, 1);
    EXPECT_EQ(s[2]->duration, 4 * kSecond);
    EXPECT_EQ(s[2]->discontinuitySequence, 1);
    EXPECT_FALSE(s[2]->discontinuity);
    EXPECT_EQ(p.listener.targetDurations, std::vector<int32_t>{10000});
    EXPECT_EQ(p.listener.endLists, 1);
    EXPECT_TRUE(s[0]->endsResource);
    EXPECT_TRUE(s[2]->endsResource);
    EXPECT_EQ(p.listener.playlistEnds, 1);
    EXPECT_EQ(p.listener.parseErrors, 0);
}

TEST(HLSTagParser, NumbersThatDoNotReadAreNotErrors) {
    const struct {
        const char* lines;
        int64_t duration;
        int64_t sequence;
        int parseErrors;
    } cases[] = {
        {"#EXT-X-MEDIA-SEQUENCE:0x10\n#EXTINF:2,\n", 2 * kSecond, 16, 0},
        {"#EXT-X-MEDIA-SEQUENCE:010\n#EXTINF:2,\n", 2 * kSecond, 8, 0},
        {"#EXT-X-MEDIA-SEQUENCE:x\n#EXTINF:2,\n", 2 * kSecond, 0, 0},
        {"#EXTINF:-3,\n", -1, 0, 2},   // negative, then a segment below 1 ns
        {"#EXTINF:inf,\n", -1, 0, 2},  // beyond the clock
        {"#EXTINF:nan,\n", -1, 0, 2},
        {"#EXTINF:abc,\n", 0, 0, 1},  // no digits: 0, a segment below 1 ns
        {"#EXT-X-TARGETDURATION:-1\n#EXTINF:1,\n", kSecond, 0, 1},
    };
    for (const auto& c : cases) {
        Parse p(std::string("#EXTM3U\n") + c.lines + "a.ts\n");
        ASSERT_EQ(p.status, kStatusSuccess) << c.lines;
        ASSERT_EQ(p.listener.segments.size(), 1u) << c.lines;
        EXPECT_EQ(p.listener.segments[0]->duration, c.duration) << c.lines;
        EXPECT_EQ(p.listener.segments[0]->sequence, c.sequence) << c.lines;
        EXPECT_EQ(p.listener.parseErrors, c.parseErrors) << c.lines;
    }
}

TEST(HLSTagParser, ByteRangesFollowEachOther) {
    Parse p("#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:1000@500\nmain.ts\n#EXTINF:1,\n#EXT-X-BYTERANGE:200\nmain.ts\n"
            "#EXTINF:1,\nother.ts\n#EXTINF:1,\nlast.ts\n");
    ASSERT_EQ(p.status, kStatusSuccess);
    ASSERT_EQ(p.listener.segments.size(), 4u);
    const auto& s = p.listener.segments;
    EXPECT_EQ(s[0]->byteOffset, 500);
    EXPECT_EQ(s[0]->byteLength, 1000);
    EXPECT_EQ(s[1]->byteOffset, 1500);
    EXPECT_EQ(s[1]->byteLength, 200);
    EXPECT_EQ(s[2]->byteLength, kNoTime);
    EXPECT_FALSE(s[0]->endsResource);  // the next segment has the same URI
    EXPECT_TRUE(s[1]->endsResource);
    EXPECT_EQ(s[3]->byteLength, kNoTime);
}

TEST(HLSTagParser, MalformedRangesAndAttributesFailTheParse) {
    for (const char* lines :
         {"#EXT-X-BYTERANGE:abc\n", "#EXT-X-BYTERANGE\n", "#EXT-X-BYTERANGE:\n", "#EXT-X-BYTERANGE:100@\n",
          "#EXT-X-BYTERANGE:9223372036854775807@1\n", "#EXT-X-BYTERANGE:99999999999999999999\n",
          "#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"x\"\n", "#EXT-X-MAP:URI=\"i.mp4\",BYTERANGE=\"5@\"\n"}) {
        Parse p(std::string("#EXTM3U\n#EXTINF:1,\nfirst.ts\n#EXTINF:1,\n") + lines + "b.ts\n");
        EXPECT_EQ(p.status, kStatusParseError) << lines;
        EXPECT_EQ(p.listener.segments.size(), 1u) << lines;
        EXPECT_EQ(p.listener.playlistEnds, 0) << lines;
    }
    for (const char* lines :
         {"#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640\nv.m3u8\n",
          "#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=x360\nv.m3u8\n",
          "#EXT-X-STREAM-INF:RESOLUTION=99999999999x2\nv.m3u8\n", "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1\n"}) {
        Parse p(std::string("#EXTM3U\n") + lines, true);
        EXPECT_EQ(p.status, kStatusParseError) << lines;
        EXPECT_TRUE(p.listener.variants.empty());
    }
}

TEST(HLSTagParser, MasterVariantsGroupsAndIFrameStreams) {
    const std::string master =
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English, main\",LANGUAGE=\"en\",DEFAULT=YES,"
        "AUTOSELECT=yes,URI=\"audio/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Deutsch\",FORCED=YES\n"
        "#EXT-X-STREAM-INF:PROGRAM-ID=1,BANDWIDTH=1280000,CODECS=\"avc1.4d401f,mp4a.40.2\",RESOLUTION=640x360,"
        "AUDIO=\"aud\",SUBTITLES=\"subs\"\n"
        "low/index.m3u8\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=86000,URI=\"low/iframe.m3u8\",RESOLUTION=640x360,CODECS=\"avc1.4d401f\"\n";
    Parse p(master, true);
    ASSERT_EQ(p.status, kStatusSuccess);
    ASSERT_EQ(p.listener.variants.size(), 1u);
    const HLSVariant& v = p.listener.variants[0];
    EXPECT_EQ(v.bandwidth, 1280000);
    EXPECT_EQ(str(v.codecs), "avc1.4d401f,mp4a.40.2");
    EXPECT_EQ(v.width, 640);
    EXPECT_EQ(v.height, 360);
    EXPECT_EQ(str(v.uri), "http://media.test/live/low/index.m3u8");
    EXPECT_EQ(str(v.audioGroup), "aud");
    EXPECT_EQ(str(v.subtitleGroup), "subs");
    EXPECT_EQ(str(v.programId), "1");
    ASSERT_EQ(p.listener.iframeVariants.size(), 1u);
    EXPECT_EQ(str(p.listener.iframeVariants[0].uri), "http://media.test/live/low/iframe.m3u8");
    EXPECT_EQ(p.listener.iframeVariants[0].bandwidth, 86000);
    ASSERT_EQ(p.listener.groups.size(), 2u);
    const HLSMediaGroup& audio = p.listener.groups[0];
    EXPECT_EQ(str(audio.name), "English, main");
    EXPECT_EQ(str(audio.uri), "http://media.test/live/audio/en.m3u8");
    EXPECT_TRUE(audio.isDefault);
    EXPECT_FALSE(audio.autoSelect);  // only exactly "YES"
    EXPECT_TRUE(audio.pending);
    EXPECT_EQ(str(p.listener.groups[1].uri), "");
    EXPECT_TRUE(p.listener.groups[1].forced);
    EXPECT_TRUE(p.listener.segments.empty());

    // In a media playlist the stream tag is ignored and its URI line is a segment.
    Parse media(master, false);
    ASSERT_EQ(media.status, kStatusSuccess);
    EXPECT_TRUE(media.listener.variants.empty());
    ASSERT_EQ(media.listener.segments.size(), 1u);
    EXPECT_EQ(str(media.listener.segments[0]->uri), "low/index.m3u8");
}

TEST(HLSTagParser, CuesAdTagsAndSubscribedTags) {
    const char* const subscribed[] = {"#EXT-X-CUE", "#EXT-X-DATERANGE"};
    const char* const ads[] = {"#EXT-X-CUE-OUT"};
    SubscribedTagConfig tags;
    tags.subscribedTags = subscribed;
    tags.subscribedTagCount = 2;
    tags.adTags = ads;
    tags.adTagCount = 1;
    Parse p("#EXTM3U\n#EXT-X-CUE:TYPE=\"SpliceOut\",ID=\"a,b\",DURATION=30\n#EXTINF:1,\na.ts\n"
            "#EXT-X-CUE-OUT:DURATION=15,EMPTY=,LATE=1\n#EXT-X-DATERANGE:ID=\"x\"\n#EXT-X-CUE\n",
            false, &tags);
    ASSERT_EQ(p.status, kStatusSuccess);
    EXPECT_EQ(p.listener.subscribed, (std::vector<std::string>{"#EXT-X-CUE:TYPE=\"SpliceOut\",ID=\"a,b\",DURATION=30",
                                                               "#EXT-X-DATERANGE:ID=\"x\"", "#EXT-X-CUE"}));
    ASSERT_EQ(p.listener.cues.size(), 3u);
    const auto& cue = p.listener.cues[0];
    EXPECT_EQ(cue.tagName, "#EXT-X-CUE");
    EXPECT_EQ(RecordingListener::attribute(cue, "TYPE"), "SpliceOut");
    EXPECT_EQ(RecordingListener::attribute(cue, "ID"), "a,b");
    EXPECT_EQ(RecordingListener::attribute(cue, "DURATION"), "30");
    // An empty value ends the list.
    EXPECT_EQ(p.listener.cues[1].tagName, "#EXT-X-CUE-OUT");
    EXPECT_EQ(p.listener.cues[1].pairs.size(), 1u);
    EXPECT_EQ(p.listener.cues[2].tagName, "#EXT-X-CUE");
    EXPECT_TRUE(p.listener.cues[2].pairs.empty());
}

TEST(HLSTagParser, PrerollMarkerNamesTheNextSegmentsStart) {
    Parse p("#EXTM3U\n#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n#EXT-X-MARKER:TYPE=\"PrerollPodBegin\",ID=7\n"
            "#EXT-X-MARKER:KIND=x\n#EXTINF:6,\nc.ts\n#EXT-X-MARKER\n#EXTINF:6,\nd.ts\n");
    ASSERT_EQ(p.status, kStatusSuccess);
    EXPECT_EQ(p.prerollStart, 12 * kSecond);
    ASSERT_EQ(p.listener.segments.size(), 4u);
    ASSERT_EQ(p.listener.segments[2]->markers.count(), 2u);
    EXPECT_EQ(str(*p.listener.segments[2]->markers[0]->get("ID")), "7");
    EXPECT_EQ(p.listener.segments[3]->markers.count(), 0u);

    Parse none("#EXTM3U\n#EXTINF:6,\na.ts\n");
    EXPECT_EQ(none.prerollStart, -1);
}

TEST(HLSTagParser, InitSectionsAndIFrameHeaders) {
    Parse p("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n#EXTINF:2,\n#EXT-X-BYTERANGE:5000@720\n"
            "media.mp4\n#EXT-X-MAP:URI=\"init2.mp4\"\n#EXTINF:2,\nb.m4s\n");
    ASSERT_EQ(p.status, kStatusSuccess);
    ASSERT_EQ(p.listener.inits.size(), 2u);
    EXPECT_EQ(p.listener.inits[0]->length, 720);
    EXPECT_EQ(p.listener.inits[1]->length, kNoTime);
    const auto& s = p.listener.segments;
    ASSERT_EQ(s.size(), 2u);
    const kernel::UTF8String base = u8(kBase);
    s[0]->playlistBase = &base;
    const HLSByteRange init = s[0]->initRange();
    EXPECT_EQ(str(init.url), "http://media.test/live/init.mp4");
    EXPECT_EQ(init.offset, 0);
    EXPECT_EQ(init.length, 720);
    EXPECT_EQ(s[1]->initSection, p.listener.inits[1].get());

    // An I-frames-only playlist without EXT-X-MAP reads its headers from the segment itself.
    Parse iframes("#EXTM3U\n#EXT-X-I-FRAMES-ONLY\n#EXTINF:1,\n#EXT-X-BYTERANGE:1000@5000\nmain.ts\n"
                  "#EXTINF:1,\n#EXT-X-BYTERANGE:1000@9000\nnext.ts\n#EXT-X-ENDLIST\n");
    ASSERT_EQ(iframes.status, kStatusSuccess);
    const auto& f = iframes.listener.segments;
    ASSERT_EQ(f.size(), 2u);
    f[0]->playlistBase = &base;
    const HLSByteRange header = f[0]->initRange();
    EXPECT_EQ(str(header.url), "http://media.test/live/main.ts");
    EXPECT_EQ(header.length, kIFrameHeaderLength);
    EXPECT_FALSE(f[0]->endsResource);  // a ranged I-frame segment does not end its resource
    EXPECT_FALSE(f[1]->endsResource);  // nor does ENDLIST in an I-frames-only playlist
}

TEST(HLSTagParser, ListenerStatusEndsTheParse) {
    Parse p("#EXTM3U\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n", false, nullptr, 0, kStatusInvalidParameter);
    EXPECT_EQ(p.status, kStatusInvalidParameter);
    EXPECT_EQ(p.listener.parseErrors, 1);
    EXPECT_EQ(p.listener.playlistEnds, 0);
}

TEST(HLSTagParser, MediaTimeOnlyInSubtitleRenditions) {
    const std::string text = "#EXTM3U\n#EXT-X-MEDIA-TIME:12.5\n#EXT-X-MEDIA-TIME:-1\n";
    Parse subtitles(text, false, nullptr, kRenditionSubtitles);
    EXPECT_EQ(subtitles.listener.mediaTimes, std::vector<int64_t>{12500000000});
    EXPECT_EQ(subtitles.listener.parseErrors, 1);
    Parse audio(text, false, nullptr, kRenditionAudio);
    EXPECT_TRUE(audio.listener.mediaTimes.empty());
}

TEST(HLSTagParser, NamesThatOnlyShareAnIdAreNotTags) {
    // "#EXT-X-ENDLIUS" has the id of "#EXT-X-ENDLIST"; "!FXT-X-ENDLIST" too, and reads as a URI.
    ASSERT_EQ(shiftSumHash(u8("#EXT-X-ENDLIUS")), shiftSumHash(u8("#EXT-X-ENDLIST")));
    ASSERT_EQ(shiftSumHash(u8("!FXT-X-ENDLIST")), shiftSumHash(u8("#EXT-X-ENDLIST")));
    Parse p("#EXTM3U\n#EXTINF:1,\na.ts\n#EXT-X-ENDLIUS\n#EXTINF:1,\n!FXT-X-ENDLIST\n");
    ASSERT_EQ(p.status, kStatusSuccess);
    EXPECT_EQ(p.listener.endLists, 0);
    ASSERT_EQ(p.listener.segments.size(), 2u);
    EXPECT_EQ(str(p.listener.segments[1]->uri), "!FXT-X-ENDLIST");

    HLSTagParser parser(nullptr, nullptr, nullptr, 0, nullptr, true);
    bool subscribed = true;
    EXPECT_EQ(parser.classifyLine("#EXT-X-VERSION:3", &subscribed), kHLSVersion);
    EXPECT_FALSE(subscribed);
    EXPECT_EQ(parser.classifyLine("#EXT-X-UNKNOWN:3", &subscribed), kHLSUnknownTag);
    EXPECT_EQ(parser.classifyLine("# a comment", &subscribed), kHLSComment);
    EXPECT_EQ(parser.classifyLine("format-x:1", &subscribed), kHLSURI);
    EXPECT_EQ(parser.classifyLine(":x", &subscribed), kHLSUnknownTag);
}

TEST(HLSTagParser, AttributeReading) {
    const std::string line = "#EXT-X-STREAM-INF:BANDWIDTH=5,CODECS=\"a,b\",NAME=x,BANDWIDTH=9,URI=\"open";
    EXPECT_EQ(str(HLSTagParser::getAttribute(line, "BANDWIDTH")), "5");
    EXPECT_EQ(str(HLSTagParser::getAttribute(line, "CODECS")), "a,b");
    EXPECT_EQ(str(HLSTagParser::getAttribute(line, "NAME")), "x");
    EXPECT_EQ(str(HLSTagParser::getAttribute(line, "URI")), "open");
    EXPECT_EQ(str(HLSTagParser::getAttribute(line, "name")), "");
    EXPECT_EQ(str(HLSTagParser::getAttribute("#EXT-X-MAP:URI=\"a\"X=1,Y=2", "Y")), "");  // no ',' after the quote
    EXPECT_EQ(str(HLSTagParser::getAttribute("#EXT-X-MAP", "URI")), "");

    std::string_view name;
    std::string_view value;
    const std::string cue = "#EXT-X-CUE:A=\"1,2\",B=3,C=\"unclosed";
    int64_t p = HLSTagParser::nextAttribute(cue, 10, &name, &value);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(value, "\"1,2\"");
    p = HLSTagParser::nextAttribute(cue, p, &name, &value);
    EXPECT_EQ(name, "B");
    EXPECT_EQ(value, "3");
    p = HLSTagParser::nextAttribute(cue, p, &name, &value);
    EXPECT_EQ(name, "C");
    EXPECT_EQ(value, "\"unclosed");
    EXPECT_EQ(p, int64_t(cue.size()));
    EXPECT_EQ(HLSTagParser::nextAttribute(cue, p, &name, &value), -1);
}
