#include <gtest/gtest.h>

#include <string>

#include "mediasdk/manifest/AttributeTable.h"
#include "mediasdk/manifest/dash/DASHPeriod.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const uint8_t kNoReferences[] = {0};

std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

struct Parsed {
    explicit Parsed(const std::string& xml, PlaylistFetcher* loader = nullptr, CaptionSink* captions = nullptr) {
        context.loader = loader;
        context.captions = captions;
        context.effectiveURL = u8("http://media.test/dash/manifest.mpd");
        tokenizer.collapseWhitespace = true;
        tokenizer.open(xml.data(), false, true, true, int32_t(xml.size()));
        XmlToken token;
        status = tokenizer.next(&token, kNoReferences) == 0 ? period.parse(context, &tokenizer, &token, 1) : -100;
    }
    DASHParseContext context;
    MPDXmlTokenizer tokenizer;
    DASHPeriod period;
    int32_t status = -1;
};

std::string set(const std::string& attributes, const std::string& body = "<Representation bandwidth=\"1\"/>") {
    return "<Period><AdaptationSet " + attributes + ">" + body + "</AdaptationSet></Period>";
}
}  // namespace

TEST(DASHElements, KindsNamesAndTracks) {
    const struct {
        const char* attributes;
        const char* body;
        int32_t kinds;
        const char* name;
        const char* contentType;
    } cases[] = {
        {"mimeType=\"audio/mp4\" codecs=\"mp4a.40.2\"", "<Representation/>", kDASHAudio, "mp4a.40.2", "audio"},
        {"mimeType=\"text/vtt\"", "<Representation/>", kDASHText, "Main CC", "text"},
        {"mimeType=\"image/jpeg\"", "<Representation/>", kDASHOther, "Empty!", ""},
        {"", "<Representation mimeType=\"video/mp4\"/>", kDASHVideo, "Main video", "video"},
        {"mimeType=\"video/mp4\"",
         "<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"commentary\"/><Representation/>", kDASHVideo,
         "commentary", "video"},
        {"",
         "<ContentComponent id=\"1\" contentType=\"audio\"/><ContentComponent id=\"2\" contentType=\"video\"/>"
         "<Representation/>",
         kDASHAudio | kDASHVideo, "Main video", ""},
    };
    for (const auto& c : cases) {
        Parsed p(set(c.attributes, c.body));
        ASSERT_EQ(p.status, kStatusSuccess) << c.attributes << c.body;
        const DASHAdaptationSet* s = p.period.adaptationSets[0];
        EXPECT_EQ(s->mediaKinds, c.kinds) << c.attributes << c.body;
        EXPECT_EQ(str(s->name), c.name) << c.attributes << c.body;
        EXPECT_EQ(str(s->contentType), c.contentType) << c.attributes << c.body;
    }
    Parsed two(set("mimeType=\"video/mp4\"") + "");
    Parsed next(set("mimeType=\"video/mp4\""));
    EXPECT_EQ(next.period.adaptationSets[0]->group, two.period.adaptationSets[0]->group + 1);
    EXPECT_GE(two.period.adaptationSets[0]->group, 1000);

    Parsed trick(set("mimeType=\"video/mp4\"",
                     "<EssentialProperty schemeIdUri=\"http://dashif.org/guidelines/trickmode\" "
                     "value=\"1\"/><Representation/>"));
    TrackLists lists;
    trick.period.adaptationSets[0]->addTrack(&lists);
    EXPECT_EQ(lists.video.count(), 0u);
    Parsed audio(set("mimeType=\"audio/mp4\" lang=\"en\""));
    audio.period.adaptationSets[0]->addTrack(&lists);
    ASSERT_EQ(lists.audio.count(), 1u);
    EXPECT_STREQ(lists.audio[0]->language, "en");
    EXPECT_EQ(lists.audio[0]->owner, audio.period.adaptationSets[0]);
    lists.clear();
}

TEST(DASHElements, RepresentationsInheritAndNumber) {
    Parsed p(
        "<Period id=\"p\" start=\"PT10S\" duration=\"PT1M\"><BaseURL>period/</BaseURL>"
        "<AdaptationSet mimeType=\"video/mp4\" width=\"640\" height=\"360\"><BaseURL>video/</BaseURL>"
        "<SegmentTemplate timescale=\"1000\" duration=\"2000\" media=\"$RepresentationID$-$Number$.m4s\"/>"
        "<Representation id=\"a\" bandwidth=\"100\"/><Representation bandwidth=\"200\" width=\"1280\"/>"
        "<Representation bandwidth=\"300\"><CueInfo><cue duration=\"30\" id=\"1\" time=\"5\" type=\"ad\"/></CueInfo>"
        "</Representation></AdaptationSet></Period>");
    ASSERT_EQ(p.status, kStatusSuccess);
    EXPECT_EQ(p.period.start, 10 * kSecond);
    EXPECT_EQ(p.period.duration, 60 * kSecond);
    const DASHAdaptationSet* s = p.period.adaptationSets[0];
    ASSERT_EQ(s->representations.count(), 3u);
    EXPECT_EQ(str(s->representations[2]->id), "3");
    EXPECT_EQ(s->representations[1]->common.width, 1280);
    EXPECT_EQ(s->representations[0]->common.height, 360);                    // from the set
    ASSERT_NE(s->representations[0]->segmentInfo.segmentTemplate, nullptr);  // a copy of the set's template
    kernel::UTF8String url;
    int64_t a = 0;
    int64_t b = 0;
    ASSERT_TRUE(s->representations[0]->segmentInfo.segmentURL(0, &url, s->representations[0]->id, 100, &a, &b));
    EXPECT_EQ(str(url), "a-1.m4s");
    ASSERT_EQ(p.period.cues.count(), 1u);
    EXPECT_EQ(str(*p.period.cues[0].attributes->get("TYPE")), "ad");
    EXPECT_EQ(str(*p.period.cues[0].attributes->get("_tagName")), "#EXT-X-CUE");
    EXPECT_EQ(str(s->resolveURL(p.context, u8("x.m4s"))), "http://media.test/dash/period/video/x.m4s");
    EXPECT_EQ(str(p.period.resolveURL(p.context, u8("y.m4s"))), "http://media.test/dash/period/y.m4s");

    DASHAdaptationSet copy(*s, &p.period);
    ASSERT_EQ(copy.representations.count(), 3u);
    EXPECT_EQ(copy.representations[0]->owner, &copy);
    EXPECT_EQ(str(*copy.baseURLs[0]), "video/");
}

TEST(DASHElements, Refusals) {
    for (const std::string& xml :
         {std::string("<Period></Period>"), std::string("<Period><AdaptationSet/></Period>"),
          set("", "<Representation><CueInfo><cue duration=\"1\" id=\"1\" time=\"1\"/></CueInfo></Representation>"),
          std::string("<Period><AdaptationSet><Representation>"), std::string("<Period start=\"P1Y\">"),
          std::string("<Period><BaseURL>a<x/></Period>")}) {
        Parsed p(xml);
        EXPECT_EQ(p.status, kStatusParseError) << xml;
    }
}

TEST(DASHElements, RemoteAdaptationSetAndCaptionChannels) {
    FakeFetcher fetcher;
    fetcher.serve("http://media.test/dash/set.xml",
                  "<AdaptationSet mimeType=\"audio/mp4\"><Representation id=\"r\"/></AdaptationSet>");
    FakeCaptionSink captions;
    Parsed p("<Period><AdaptationSet xlink:href=\"set.xml\"/></Period>", &fetcher, &captions);
    EXPECT_EQ(fetcher.fetched.back(), "http://media.test/dash/set.xml");
    ASSERT_EQ(p.status, kStatusSuccess);
    ASSERT_EQ(p.period.adaptationSets[0]->representations.count(), 1u);
    EXPECT_EQ(p.period.adaptationSets[0]->mediaKinds, kDASHAudio);
    EXPECT_EQ(p.period.trackLists()->captions.count(), 10u);
    Parsed missing("<Period><AdaptationSet xlink:href=\"gone.xml\"/></Period>", &fetcher);
    EXPECT_EQ(missing.status, kStatusFileNotFound);
}
