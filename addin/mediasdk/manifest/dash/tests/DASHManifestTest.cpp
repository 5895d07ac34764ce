#include <gtest/gtest.h>

#include <string>

#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/dash/DASHManifestParser.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUENTH_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUENTH_SANITIZER_HEAP 1
#endif
#if QUENTH_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const std::string kURL = "http://media.test/live/manifest.mpd";

std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

// A manifest whose wall clock the test sets.
class ClockedManifest : public DASHManifest {
public:
    ClockedManifest(const std::string& url, StreamSource* source, const int64_t* clock, bool redirect = false)
        : DASHManifest(u8(url), nullptr, source, redirect, nullptr), m_clock(clock) {}

protected:
    int64_t wallClockNow() const override { return *m_clock; }
    DASHManifest* makeRefreshed() const override { return new ClockedManifest(str(mpdURL()), m_source, m_clock); }

private:
    const int64_t* m_clock;
};

const std::string kPeriodBody =
    "<AdaptationSet id=\"1\" mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"1000\">"
    "<SegmentTemplate timescale=\"1000\" duration=\"2000\" media=\"v$Number$.m4s\"/></Representation>"
    "</AdaptationSet>";

std::string staticMPD(const std::string& periods,
                      const std::string& attributes = "mediaPresentationDuration=\"PT6S\"") {
    return "<?xml version=\"1.0\"?><MPD type=\"static\" " + attributes + ">" + periods + "</MPD>";
}

std::string liveMPD(const std::string& attributes, int64_t firstTime, int32_t startNumber,
                    const std::string& id = "p0") {
    return "<MPD type=\"dynamic\" availabilityStartTime=\"1970-01-02T00:00:00Z\" " + attributes + "><Period id=\"" +
           id +
           "\"><AdaptationSet id=\"1\" mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"1000\">"
           "<SegmentTemplate timescale=\"1000\" startNumber=\"" +
           std::to_string(startNumber) + "\" media=\"v$Number$.m4s\"><SegmentTimeline><S t=\"" +
           std::to_string(firstTime) +
           "\" d=\"2000\" r=\"2\"/></SegmentTimeline></SegmentTemplate>"
           "</Representation></AdaptationSet></Period></MPD>";
}

struct Fixture {
    explicit Fixture(const std::string& body, bool redirect = false, const std::string& effective = {}) {
        source.fetcher.serve(kURL, body, effective);
        manifest = new ClockedManifest(kURL, &source, &clock, redirect);
    }
    ~Fixture() {
        manifest->releasePeriods();
        manifest->releaseRef();
    }
    int32_t parse() { return manifest->parseManifest(nullptr, false, nullptr, nullptr, 0); }

    int64_t clock = 10 * 86400 * kSecond;
    FakeStreamSource source;
    ClockedManifest* manifest;
};

class Trace : public TraceSink {
public:
    void* beginSpan(const char* label, const std::string& url, int64_t) override {
        labels.push_back(std::string(label) + " " + url);
        return &labels;
    }
    void endSpan(void* token, int64_t) override { ended.push_back(token); }
    std::vector<std::string> labels;
    std::vector<void*> ended;
};

class TracedFetcher : public FakeFetcher {
public:
    TraceSink* traceSink() override { return &trace; }
    Trace trace;
};
}  // namespace

TEST(DASHManifest, RefusedDocuments) {
    const std::string period = "<Period>" + kPeriodBody + "</Period>";
    const struct {
        const char* what;
        std::string body;
        int32_t status;
    } cases[] = {
        {"type in capitals",
         "<MPD type=\"Dynamic\" availabilityStartTime=\"2020-01-01T00:00:00Z\">" + period + "</MPD>",
         kStatusParseError},
        {"static without duration", staticMPD(period, ""), kStatusParseError},
        {"duration in months", staticMPD(period, "mediaPresentationDuration=\"P1M\""), kStatusParseError},
        {"dynamic without start", "<MPD type=\"dynamic\">" + period + "</MPD>", kStatusParseError},
        {"dynamic with a bad start", "<MPD type=\"dynamic\" availabilityStartTime=\"soon\">" + period + "</MPD>",
         kStatusParseError},
        {"no period", staticMPD(""), kStatusParseError},
        {"no MPD element", "<?xml version=\"1.0\"?><Other/>", kStatusParseError},
        {"text before the MPD", "hello <MPD mediaPresentationDuration=\"PT6S\">" + period + "</MPD>",
         kStatusParseError},
        {"the period's own error",
         staticMPD("<Period><AdaptationSet><Representation><SegmentTemplate><SegmentTimeline>"
                   "<S t=\"0\"/></SegmentTimeline></SegmentTemplate></Representation>"
                   "</AdaptationSet></Period>"),
         kStatusParseError},
        {"BaseURL at the end", "<MPD mediaPresentationDuration=\"PT6S\"><BaseURL>http://x/", kStatusParseError},
        {"unterminated MPD", "<MPD mediaPresentationDuration=\"PT6S\">" + period, kStatusParseError},
        {"no type is static", staticMPD(period).replace(staticMPD(period).find("type=\"static\""), 13, ""),
         kStatusSuccess},
    };
    for (const auto& c : cases) {
        Fixture f(c.body);
        EXPECT_EQ(f.parse(), c.status) << c.what;
        EXPECT_EQ(f.manifest->isParsed(), c.status == kStatusSuccess) << c.what;
    }
}

// Periods up to the limit are read; one more refuses the document.
TEST(DASHManifest, PeriodsBeyondTheLimitAreRefused) {
    for (const uint32_t count : {DASHManifest::kMaxPeriods, DASHManifest::kMaxPeriods + 1}) {
        std::string periods;
        const std::string period = "<Period>" + kPeriodBody + "</Period>";
        periods.reserve(size_t(count) * period.size());
        for (uint32_t i = 0; i < count; ++i) periods += period;
        Fixture f(staticMPD(periods));
        EXPECT_EQ(f.parse(), count <= DASHManifest::kMaxPeriods ? kStatusSuccess : kStatusParseError) << count;
    }
}

TEST(DASHManifest, LoadFailuresComeBackBeforeParsing) {
    Fixture f("");
    f.source.fetcher.fail(kURL, kStatusOperationAborted);
    EXPECT_EQ(f.parse(), kStatusOperationAborted);
    // A completed download is used as it stands, without fetching again.
    FetchResult done;
    const std::string body = staticMPD("<Period>" + kPeriodBody + "</Period>");
    done.data.assign(body.begin(), body.end());
    kernel::UTF8String text;
    EXPECT_EQ(f.manifest->parseManifest(nullptr, false, &done, &text, 0), kStatusSuccess);
    EXPECT_EQ(str(text), body);
    EXPECT_EQ(f.source.fetcher.fetched.size(), 1u);
}

TEST(DASHManifest, StaticPresentation) {
    Fixture f(staticMPD("<Period duration=\"PT10S\">" + kPeriodBody + "</Period><Period id=\"second\">" + kPeriodBody +
                            "</Period><Period start=\"PT30S\">" + kPeriodBody + "</Period>",
                        "mediaPresentationDuration=\"PT1H30M10.5S\""));
    ASSERT_EQ(f.parse(), kStatusSuccess);
    DASHManifest& m = *f.manifest;
    EXPECT_FALSE(m.dynamic());
    EXPECT_EQ(m.duration(), (3600 + 1800 + 10) * kSecond + kSecond / 2);
    EXPECT_EQ(m.minimumUpdatePeriod(), 0);
    ASSERT_EQ(m.baseURLs().count(), 1u);
    EXPECT_EQ(str(*m.baseURLs()[0]), kURL);
    ASSERT_EQ(m.periods().count(), 3u);
    EXPECT_EQ(str(m.periods()[0]->id), "1");
    EXPECT_EQ(str(m.periods()[1]->id), "second");
    EXPECT_EQ(m.periods()[1]->start, 10 * kSecond);
    EXPECT_EQ(m.periods()[2]->start, 30 * kSecond);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.periods()[i]->manifest, &m);
        EXPECT_EQ(m.periods()[i]->trackLists()->video.count(), 1u);
    }
    EXPECT_EQ(m.currentPeriod(), 0);
    EXPECT_EQ(m.targetDuration(), 2 * kSecond);
    EXPECT_EQ(m.targetDurationMs(), 2000);
}

TEST(DASHManifest, BaseURLsAndRedirects) {
    Fixture f(staticMPD("<BaseURL>http://cdn.test/a/</BaseURL><BaseURL>http://cdn2.test/a/</BaseURL><Period>" +
                        kPeriodBody + "</Period>"),
              true, "http://edge.test/x/manifest.mpd");
    ASSERT_EQ(f.parse(), kStatusSuccess);
    ASSERT_EQ(f.manifest->baseURLs().count(), 2u);
    EXPECT_EQ(str(*f.manifest->baseURLs()[1]), "http://cdn2.test/a/");
    EXPECT_EQ(str(f.manifest->mpdURL()), "http://edge.test/x/manifest.mpd");

    Fixture plain(staticMPD("<Period>" + kPeriodBody + "</Period>"), false, "http://edge.test/x/manifest.mpd");
    ASSERT_EQ(plain.parse(), kStatusSuccess);
    EXPECT_EQ(str(plain.manifest->mpdURL()), kURL);
}

TEST(DASHManifest, ParseIsTraced) {
    FakeStreamSource source;
    TracedFetcher fetcher;
    fetcher.serve(kURL, staticMPD("<Period>" + kPeriodBody + "</Period>"));
    struct Source : FakeStreamSource {
        PlaylistFetcher* loader = nullptr;
        PlaylistFetcher* fileLoader() override { return loader; }
    } traced;
    traced.loader = &fetcher;
    DASHManifestParser parser;
    EXPECT_EQ(parser.createManifest(3, u8(kURL), &traced, nullptr, false), nullptr);
    DASHManifest* m = parser.createManifest(DASHManifest::kLoadKind, u8(kURL), &traced, nullptr, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess);
    EXPECT_EQ(fetcher.trace.labels, std::vector<std::string>{"dash.parseManifest " + kURL});
    EXPECT_EQ(fetcher.trace.ended, std::vector<void*>{&fetcher.trace.labels});
    m->releasePeriods();
    m->releaseRef();
}

TEST(DASHManifest, DynamicTimesAndRefreshBeforeTheUpdatePeriod) {
    Fixture f(liveMPD("", 0, 1));
    ASSERT_EQ(f.parse(), kStatusSuccess);
    DASHManifest& m = *f.manifest;
    EXPECT_TRUE(m.dynamic());
    EXPECT_EQ(m.availabilityStartTime(), 86400 * kSecond);
    EXPECT_EQ(m.minimumUpdatePeriod(), DASHManifest::kDefaultUpdatePeriod);
    EXPECT_EQ(m.timeShiftBufferDepth(), DASHManifest::kDefaultTimeShiftDepth);
    EXPECT_EQ(m.fetchTime(), f.clock);
    EXPECT_EQ(m.duration(), f.clock - 86400 * kSecond);
    // Just short of an hour: only the duration moves.
    f.clock += DASHManifest::kDefaultUpdatePeriod;
    bool changed = false;
    int64_t startTime = -1;
    EXPECT_EQ(m.refresh(&changed, nullptr, &startTime), kStatusSuccess);
    EXPECT_FALSE(changed);
    EXPECT_EQ(startTime, 0);
    EXPECT_EQ(m.duration(), f.clock - 86400 * kSecond);
    EXPECT_EQ(f.source.fetcher.fetched.size(), 1u);
    f.clock += 1;
    EXPECT_EQ(m.refresh(&changed, nullptr, &startTime), kStatusSuccess);
    EXPECT_TRUE(changed);
    EXPECT_EQ(f.source.fetcher.fetched.size(), 2u);
}

TEST(DASHManifest, ReloadMergesTheSamePeriodAndAppendsNewOnes) {
    Fixture f(liveMPD("minimumUpdatePeriod=\"PT2S\" timeShiftBufferDepth=\"PT30S\"", 0, 1));
    ASSERT_EQ(f.parse(), kStatusSuccess);
    DASHManifest& m = *f.manifest;
    EXPECT_EQ(m.minimumUpdatePeriod(), 2 * kSecond);
    EXPECT_EQ(m.timeShiftBufferDepth(), 30 * kSecond);
    // The window moved on by two segments.
    f.source.fetcher.serve(kURL, liveMPD("minimumUpdatePeriod=\"PT2S\"", 4000, 3));
    f.clock += 3 * kSecond;
    bool changed = false;
    ASSERT_EQ(m.refresh(&changed, nullptr, nullptr), kStatusSuccess);
    ASSERT_EQ(m.periods().count(), 1u);
    const DASHSegmentTemplate& t = *m.periods()[0]->adaptationSets[0]->representations[0]->segmentInfo.segmentTemplate;
    EXPECT_EQ(t.startNumber, 3);
    EXPECT_EQ(m.periods()[0]->start, 4 * kSecond);
    EXPECT_EQ(m.periods()[0]->timelineStart, 4 * kSecond);
    EXPECT_EQ(m.fetchTime(), f.clock);

    // A reload whose period ids all differ appends its periods after the old ones.
    f.source.fetcher.serve(kURL, liveMPD("minimumUpdatePeriod=\"PT2S\"", 0, 1, "p1"));
    f.clock += 3 * kSecond;
    ASSERT_EQ(m.refresh(&changed, nullptr, nullptr), kStatusSuccess);
    ASSERT_EQ(m.periods().count(), 2u);
    EXPECT_EQ(str(m.periods()[1]->id), "p1");
    EXPECT_EQ(m.periods()[1]->manifest, &m);

    // A representation the reload lost cannot be merged; a failed reload keeps the times.
    std::string lost = liveMPD("minimumUpdatePeriod=\"PT2S\"", 0, 1);
    lost.replace(lost.find("id=\"v\""), 6, "id=\"w\"");
    f.source.fetcher.serve(kURL, lost);
    f.clock += 3 * kSecond;
    EXPECT_EQ(m.refresh(&changed, nullptr, nullptr), kStatusGenericError);
    f.source.fetcher.serve(kURL, "<MPD type=\"dynamic\"/>");
    f.clock += 3 * kSecond;
    EXPECT_EQ(m.refresh(&changed, nullptr, nullptr), kStatusParseError);
    EXPECT_EQ(m.availabilityStartTime(), 86400 * kSecond);
    EXPECT_EQ(m.duration(), f.clock - 86400 * kSecond);
    EXPECT_EQ(m.periods().count(), 2u);
}

TEST(DASHManifest, ReloadedStaticEndsTheLivePresentation) {
    Fixture f(liveMPD("minimumUpdatePeriod=\"PT2S\"", 0, 1));
    ASSERT_EQ(f.parse(), kStatusSuccess);
    std::string ended = liveMPD("mediaPresentationDuration=\"PT6S\"", 0, 1);
    ended.replace(ended.find("dynamic"), 7, "static");
    f.source.fetcher.serve(kURL, ended);
    f.clock += 3 * kSecond;
    bool changed = false;
    ASSERT_EQ(f.manifest->refresh(&changed, nullptr, nullptr), kStatusSuccess);
    EXPECT_FALSE(f.manifest->dynamic());
}

TEST(DASHManifest, CuesOfTheCurrentPeriod) {
    // Cues carry no time of their own (0): a range holding 0 names all of them.
    Fixture f(staticMPD("<Period><AdaptationSet mimeType=\"video/mp4\"><Representation bandwidth=\"1\"><CueInfo>"
                        "<cue duration=\"30\" id=\"1\" time=\"5\" type=\"ad\"/><cue duration=\"30\" id=\"2\" "
                        "time=\"9\" type=\"ad\"/></CueInfo>"
                        "<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\"/></Representation>"
                        "</AdaptationSet></Period>"));
    ASSERT_EQ(f.parse(), kStatusSuccess);
    const struct {
        int64_t from;
        int64_t to;
        int32_t first;
        int32_t last;
    } cases[] = {{0, 10, 0, 1}, {0, 0, 0, 0}, {1, 10, -1, -2}, {-5, -1, -1, -2}};
    for (const auto& c : cases) {
        int32_t first = 7;
        int32_t last = 7;
        f.manifest->cueRange(c.from, c.to, &first, &last);
        EXPECT_EQ(first, c.first) << c.from << ".." << c.to;
        EXPECT_EQ(last, c.last) << c.from << ".." << c.to;
    }
    int64_t time = -1;
    ASSERT_NE(f.manifest->cueAt(1, &time), nullptr);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(f.manifest->cueAt(2, nullptr), nullptr);
    EXPECT_EQ(f.manifest->cueAt(-1, nullptr), nullptr);
}

TEST(DASHManifest, ResourcesOfEveryPeriod) {
    Fixture f(
        staticMPD("<BaseURL>http://cdn.test/a/</BaseURL><Period duration=\"PT4S\"><BaseURL>p1/</BaseURL>"
                  "<AdaptationSet mimeType=\"video/mp4\"><BaseURL>video/</BaseURL><Representation id=\"v\" "
                  "bandwidth=\"1\"><SegmentTemplate timescale=\"1000\" duration=\"2000\" initialization=\"init.mp4\" "
                  "media=\"$Number$.m4s\"/></Representation></AdaptationSet></Period><Period duration=\"PT2S\">" +
                  kPeriodBody + "</Period>"));
    ASSERT_EQ(f.parse(), kStatusSuccess);
    kernel::Array<ResourceList*> lists;
    ASSERT_EQ(f.manifest->listResources(&lists), kStatusSuccess);
    std::vector<std::string> seen;
    for (uint32_t i = 0; i < lists.count(); ++i) {
        seen.push_back("[" + str(lists[i]->baseFolder) + "]");
        for (uint32_t u = 0; u < lists[i]->urls.count(); ++u) seen.push_back(str(*lists[i]->urls[u]));
        delete lists[i];
    }
    const std::vector<std::string> expected = {
        "[http://cdn.test/a/]",
        kURL,
        // The MPD's BaseURL is the base of the periods' BaseURLs and segments, as they are fetched.
        "[http://cdn.test/a/p1/]",
        "http://cdn.test/a/p1/video/init.mp4",
        "http://cdn.test/a/p1/video/1.m4s",
        "http://cdn.test/a/p1/video/2.m4s",
        "[http://cdn.test/a/]",
        "http://cdn.test/a/v1.m4s",
    };
    EXPECT_EQ(seen, expected);
}

namespace {

// The bytes the heap holds for the program now, as the allocator counts them.
size_t heldBytes() {
#if QUENTH_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// What an MPD of count copies of one Period holds once parsed, less what the test itself holds.
size_t heldByPeriods(const std::string& period, uint32_t count) {
    std::string periods;
    periods.reserve(size_t(count) * period.size());
    for (uint32_t n = 0; n < count; ++n) periods += period;
    const std::string body = staticMPD(periods);
    Fixture f(body);
    const size_t before = heldBytes();
    EXPECT_EQ(f.parse(), kStatusSuccess);
    return heldBytes() - before;
}

}  // namespace

// Each Period holds what its own elements need: the smallest Period, of one set with one
// representation, costs a bounded number of bytes (empty lists hold no storage), and a Period of
// more representations costs more by what they hold, the same for 500 Periods as for 5000.
TEST(DASHManifest, EachPeriodHoldsWhatItsElementsNeed) {
    constexpr size_t kSmallestPeriodBytes = 2048;
    const std::string smallest = "<Period><AdaptationSet><Representation/></AdaptationSet></Period>";
    const std::string three = "<Period><AdaptationSet><Representation/><Representation/><Representation/>"
                              "</AdaptationSet></Period>";
    const size_t few = heldByPeriods(smallest, 500);
    const size_t many = heldByPeriods(smallest, 5000);
    const size_t perPeriod = (many - few) / 4500;
    EXPECT_LE(perPeriod, kSmallestPeriodBytes);
    // Proportionate: ten times the Periods hold ten times the bytes (within 5%).
    EXPECT_NEAR(double(many), 10.0 * double(few), 0.5 * double(few));
    const size_t perThree = (heldByPeriods(three, 5000) - heldByPeriods(three, 500)) / 4500;
    EXPECT_GT(perThree, perPeriod);
    EXPECT_LE(perThree, 3 * perPeriod);
}
