// Playing DASH periods: profiles, track selection, seek, cut and split, advancing, and the
// fragment requests they answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const std::string kURL = "http://media.test/live/manifest.mpd";

std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }
kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }

std::string rep(const std::string& id, int bandwidth, const std::string& extra = "") {
    return "<Representation id=\"" + id + "\" bandwidth=\"" + std::to_string(bandwidth) + "\" " + extra + "/>";
}

// Two-second segments named after the representation: seg-<id>-<n>.m4s.
const std::string kTemplate = "<SegmentTemplate timescale=\"1000\" duration=\"2000\" startNumber=\"1\" "
                              "initialization=\"init-$RepresentationID$.mp4\" "
                              "media=\"seg-$RepresentationID$-$Number$.m4s\"/>";

std::string videoSet(const std::string& reps, const std::string& attributes = "") {
    return "<AdaptationSet id=\"1\" mimeType=\"video/mp4\" codecs=\"avc1\" width=\"640\" height=\"360\" " + attributes +
           ">" + kTemplate + reps + "</AdaptationSet>";
}

std::string audioSet(const std::string& reps, int id = 2, const std::string& attributes = "") {
    return "<AdaptationSet id=\"" + std::to_string(id) + "\" mimeType=\"audio/mp4\" codecs=\"mp4a\" " + attributes +
           ">" + kTemplate + reps + "</AdaptationSet>";
}

std::string mpd(const std::string& periods,
                const std::string& attributes = "type=\"static\" mediaPresentationDuration=\"PT6S\"") {
    return "<MPD " + attributes + ">" + periods + "</MPD>";
}

std::string period(const std::string& sets, const std::string& attributes = "") {
    return "<Period " + attributes + ">" + sets + "</Period>";
}

const std::string kAV =
    videoSet(rep("v1", 300) + rep("v2", 100) + rep("v3", 200)) + audioSet(rep("a1", 20) + rep("a2", 10));

struct Selector : ProfileSelector {
    int32_t choose(StreamProfile* const*, uint32_t, int32_t) override { return 0; }
    void profilesChanged() override { ++changes; }
    void setExcluded(bool, int32_t) override {}
    bool isExcluded(int32_t) override { return false; }
    int changes = 0;
};

struct Fixture {
    explicit Fixture(const std::string& body, CaptionSink* captions = nullptr) {
        source.captions = captions;
        source.fetcher.serve(kURL, body);
        manifest = new DASHManifest(u8(kURL), nullptr, &source, false, nullptr);
        status = manifest->parseManifest(nullptr, false, nullptr, nullptr, 0);
    }
    ~Fixture() {
        manifest->releasePeriods();
        manifest->releaseRef();
    }
    DASHPeriod& p(uint32_t i = 0) { return *manifest->periods()[i]; }
    DASHProfile* profile(uint32_t i, bool trick = false) {
        return static_cast<DASHProfile*>(trick ? p().trickProfileAt(i) : p().profileAt(i));
    }
    std::vector<uint32_t> bandwidths(bool trick) {
        std::vector<uint32_t> out;
        const uint32_t n = trick ? p().trickProfileCount() : p().profileCount();
        for (uint32_t i = 0; i < n; ++i) out.push_back(profile(i, trick)->bandwidth);
        return out;
    }

    FakeStreamSource source;
    DASHManifest* manifest;
    int32_t status = -100;
};

// One fragment request, read back through its fragment info.
struct Fragment {
    int32_t status = 0;
    std::vector<std::string> urls;
    std::vector<std::string> inits;
    int64_t start = 0;
    int64_t duration = 0;
    int64_t skip = 0;
    int64_t endLimit = kNoTime;
    bool last = false;
    uint32_t subtitles = 0;
    std::vector<int32_t> demuxers;
};

Fragment next(DASHPeriod& period, int32_t offset = 0) {
    FragmentRequest request;
    Fragment f;
    f.status = period.nextFragment(&request, offset, 0);
    if (f.status != kStatusSuccess) return f;
    const FragmentInfo* info = request.fragment;
    for (int32_t i = 0; i < info->itemCount(); ++i) {
        f.urls.push_back(str(info->url(i)));
        int64_t a = 0;
        int64_t b = 0;
        f.inits.push_back(str(info->initRange(i, &a, &b)));
        f.demuxers.push_back(info->demuxerType(i));
    }
    f.start = request.start;
    f.duration = request.duration;
    f.skip = request.skip;
    f.endLimit = request.endLimit;
    f.last = request.last;
    f.subtitles = request.subtitles.count();
    for (uint32_t i = 0; i < request.subtitles.count(); ++i) f.demuxers.push_back(request.subtitles[i]->demuxerType(0));
    return f;
}

int32_t advance(DASHPeriod& period, uint32_t* switched = nullptr) {
    uint32_t mask = 0;
    bool highSAP = false;
    const int32_t status = period.advance(7, 0, 1, &mask, &highSAP, nullptr);
    if (switched != nullptr) *switched = mask;
    return status;
}
}  // namespace

TEST(DASHPeriod, ProfilesCombineTheSelectedSets) {
    const std::string trickVideo = videoSet(rep("v1", 300) + rep("v2", 100) + rep("v3", 200, "maxPlayoutRate=\"4\""));
    const std::string trickModeSet =
        "<AdaptationSet id=\"3\" mimeType=\"video/mp4\"><EssentialProperty schemeIdUri=\"" +
        std::string(kTrickModeScheme) + "\" value=\"1\"/>" + kTemplate + rep("t1", 50, "codingDependency=\"false\"") +
        rep("t2", 40, "codingDependency=\"false\"") + rep("t3", 30) + "</AdaptationSet>";
    const struct {
        const char* name;
        std::string sets;
        std::vector<uint32_t> regular;
        std::vector<uint32_t> trick;
    } cases[] = {
        {"three by two", kAV, {110, 120, 210, 220, 310, 320}, {}},
        // The trick representation leaves the audio alone on its paths: audio-only profiles.
        {"fast video", trickVideo + audioSet(rep("a1", 20) + rep("a2", 10)), {10, 20, 110, 120, 310, 320}, {200}},
        // No trick profile from the selected sets: the trick-mode set's own representations.
        {"trick-mode set", kAV + trickModeSet, {110, 120, 210, 220, 310, 320}, {40, 50}},
        {"audio only", audioSet(rep("a1", 20) + rep("a2", 10)), {10, 20}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(mpd(period(c.sets)));
        ASSERT_EQ(f.status, kStatusSuccess);
        EXPECT_EQ(f.bandwidths(false), c.regular);
        EXPECT_EQ(f.bandwidths(true), c.trick);
        // The first regular profile plays from the start.
        EXPECT_EQ(f.p().currentProfile(), f.p().profileAt(0));
    }
    Fixture f(mpd(period(trickVideo + audioSet(rep("a1", 20) + rep("a2", 10)))));
    const DASHProfile* audioOnly = f.profile(0);
    EXPECT_TRUE(audioOnly->audioOnly);
    EXPECT_STREQ(audioOnly->codecs, "mp4a");
    DASHProfile* both = f.profile(2);
    EXPECT_FALSE(both->audioOnly);
    EXPECT_STREQ(both->codecs, "avc1,mp4a");
    EXPECT_EQ(both->width, 640u);
    EXPECT_EQ(both->height, 360u);
    EXPECT_TRUE(f.profile(0, true)->trickPlay);
    EXPECT_NE(f.profile(0)->serial, f.profile(1)->serial);
    // Two-second segments of a six-second period.
    EXPECT_EQ(both->averageSegmentDuration(), 2 * kSecond);
    EXPECT_EQ(f.p().averageSegmentDuration(), 2 * kSecond);
}

TEST(DASHPeriod, SelectTrack) {
    const std::string sets = kAV + audioSet(rep("f1", 5), 4, "lang=\"fr\"") +
                             audioSet(rep("c1", 7), 5, "lang=\"en\"><Role value=\"commentary\"/");
    Fixture f(mpd(period(sets)));
    ASSERT_EQ(f.status, kStatusSuccess) << sets;
    DASHPeriod& p = f.p();
    ASSERT_EQ(p.trackLists()->audio.count(), 3u);
    const DASHAdaptationSet* mainAudio = p.selected(DASHPeriod::kAudioStream);
    const struct {
        int32_t kind;
        int32_t index;
        const char* text;
        int32_t status;
        bool changed;
        int32_t audioSetId;
    } cases[] = {
        {1, 3, "", kStatusRangeError, false, 2},  // one past the audio tracks
        {1, -1, "", kStatusRangeError, false, 2},      {2, 1, "", kStatusRangeError, false, 2},
        {4, 0, "", kStatusGenericError, false, 2},     {9, 0, "", kStatusGenericError, false, 2},
        {1, 0, "", kStatusSuccess, false, 2},  // already selected
        {5, 0, "fr", kStatusSuccess, true, 4},         {5, 0, "de", kStatusRangeError, false, 4},
        {6, 0, "commentary", kStatusSuccess, true, 5}, {1, 0, "", kStatusSuccess, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.index) + "/" + c.text);
        bool changed = true;
        EXPECT_EQ(p.selectTrack(c.kind, c.index, kernel::UTF8String::fromCString(c.text), &changed), c.status);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(p.selected(DASHPeriod::kAudioStream)->id, c.audioSetId);
    }
    EXPECT_EQ(p.selected(DASHPeriod::kAudioStream), mainAudio);

    // A change rebuilds the profiles when they are read next, and tells the selector.
    bool changed = false;
    ASSERT_EQ(p.selectTrack(5, 0, kernel::UTF8String::fromCString("fr"), &changed), kStatusSuccess);
    Selector selector;
    StreamProfile* const* list = nullptr;
    ASSERT_EQ(p.profiles(&selector, &list), 3u);
    EXPECT_EQ(selector.changes, 1);
    EXPECT_EQ(static_cast<const DASHProfile*>(list[0])->bandwidth, 105u);
    EXPECT_EQ(p.profiles(&selector, &list), 3u);
    EXPECT_EQ(selector.changes, 1);
    // The profile that was current had members no new profile has.
    EXPECT_EQ(p.currentProfile(), nullptr);
    EXPECT_EQ(p.trickProfiles(&selector, &list), 0u);
    EXPECT_EQ(list, nullptr);
}

TEST(DASHPeriod, CutKeepsAHeadOrATail) {
    const struct {
        int64_t from;
        int64_t to;
        int32_t status;
        int64_t start;
        int64_t duration;
    } cases[] = {
        {2 * kSecond, 4 * kSecond, kStatusCannotEraseTimeline, 0, 6 * kSecond},
        {6 * kSecond, 8 * kSecond, kStatusRangeError, 0, 6 * kSecond},
        {-4 * kSecond, -1, kStatusRangeError, 0, 6 * kSecond},
        {4 * kSecond, 6 * kSecond, kStatusSuccess, 0, 4 * kSecond},
        {0, 2 * kSecond, kStatusSuccess, 2 * kSecond, 4 * kSecond},
        // All of it: nothing is left, and no negative length.
        {-1 * kSecond, 9 * kSecond, kStatusSuccess, 6 * kSecond, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        Fixture f(mpd(period(kAV)));
        ASSERT_EQ(f.status, kStatusSuccess);
        EXPECT_EQ(f.p().cut(c.from, c.to), c.status);
        EXPECT_EQ(f.p().start, c.start);
        EXPECT_EQ(f.p().duration, c.duration);
    }
}

// Every segment of a static period in turn, then the end; a live period never has a last one.
TEST(DASHPeriod, FragmentsWalkThePeriod) {
    const std::string sets = "<BaseURL>p/</BaseURL>" +
                             videoSet("<BaseURL>v/</BaseURL><Representation id=\"v1\" "
                                      "bandwidth=\"100\"><BaseURL>hd/</BaseURL></Representation>") +
                             audioSet(rep("a1", 10));
    Fixture f(mpd(period(sets)));
    ASSERT_EQ(f.status, kStatusSuccess) << sets;
    DASHPeriod& p = f.p();
    EXPECT_EQ(next(p, -1).status, kStatusCurrentPeriodExpired);
    const std::string base = "http://media.test/live/p/";
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const Fragment fr = next(p);
        ASSERT_EQ(fr.status, kStatusSuccess);
        EXPECT_EQ(fr.urls, (std::vector<std::string>{base + "v/hd/seg-v1-" + std::to_string(n) + ".m4s",
                                                     base + "seg-a1-" + std::to_string(n) + ".m4s"}));
        EXPECT_EQ(fr.inits, (std::vector<std::string>{base + "v/hd/init-v1.mp4", base + "init-a1.mp4"}));
        EXPECT_EQ(fr.start, (n - 1) * 2 * kSecond);
        EXPECT_EQ(fr.duration, 2 * kSecond);
        EXPECT_EQ(fr.skip, 0);
        EXPECT_EQ(fr.last, n == 3);
        EXPECT_EQ(str(p.currentPlaylistURL()), fr.urls[0]);
        EXPECT_EQ(advance(p), n == 3 ? kStatusEndOfPeriod : kStatusSuccess);
    }

    Fixture live(mpd(period(kAV, "id=\"1\""),
                     "type=\"dynamic\" availabilityStartTime=\"1970-01-01T00:00:00Z\" minimumUpdatePeriod=\"PT2S\""));
    ASSERT_EQ(live.status, kStatusSuccess);
    DASHPeriod& l = live.p();
    // Without a timeline a live period lasts until now; walk a few segments.
    for (int n = 0; n < 4; ++n) {
        const Fragment fr = next(l);
        ASSERT_EQ(fr.status, kStatusSuccess);
        EXPECT_FALSE(fr.last);
        ASSERT_EQ(advance(l), kStatusSuccess);
    }
}

// A seek lands on the segment holding the time and the request says what to drop; a period that
// ends inside a segment stops there; a later period's segments start at its start.
TEST(DASHPeriod, SeekSkipAndEnds) {
    Fixture f(mpd(period(kAV, "duration=\"PT5S\"") + period(kAV, "id=\"second\""),
                  "type=\"static\" mediaPresentationDuration=\"PT11S\""));
    ASSERT_EQ(f.status, kStatusSuccess);
    DASHPeriod& first = f.p(0);
    int64_t position = 0;
    EXPECT_EQ(first.seek(3 * kSecond, &position, 0, 0, 0), kStatusSuccess);
    EXPECT_EQ(position, 2 * kSecond);
    Fragment fr = next(first);
    EXPECT_EQ(fr.start, 2 * kSecond);
    EXPECT_EQ(fr.skip, 1 * kSecond);
    EXPECT_EQ(fr.endLimit, kNoTime);
    ASSERT_EQ(advance(first), kStatusSuccess);
    fr = next(first);
    EXPECT_EQ(fr.start, 4 * kSecond);
    EXPECT_EQ(fr.skip, 0);  // the seek was taken by the request before
    EXPECT_EQ(fr.endLimit, 5 * kSecond);
    EXPECT_TRUE(fr.last);
    EXPECT_EQ(advance(first), kStatusEndOfPeriod);

    DASHPeriod& second = f.p(1);
    second.timelineStart = 5 * kSecond;  // as the period manager lays the periods out
    EXPECT_EQ(second.start, 5 * kSecond);
    EXPECT_EQ(second.duration, 6 * kSecond);
    EXPECT_EQ(second.segmentBoundary(false, 3, 0xFF), 5 * kSecond);
    EXPECT_EQ(second.seek(8 * kSecond, &position, 0, 0, 0), kStatusSuccess);
    EXPECT_EQ(position, 7 * kSecond);
    fr = next(second);
    EXPECT_EQ(fr.urls[0], "http://media.test/live/seg-v2-2.m4s");
    EXPECT_EQ(fr.start, 7 * kSecond);
    EXPECT_EQ(fr.skip, 1 * kSecond);
    EXPECT_EQ(second.segmentBoundary(true, 1, kDASHVideo), 9 * kSecond);
    EXPECT_EQ(second.segmentBoundary(true, 1, kDASHAudio), kNoTime);  // the video set is no audio
}

TEST(DASHPeriod, SwitchingProfiles) {
    Fixture f(mpd(period(kAV)));
    ASSERT_EQ(f.status, kStatusSuccess);
    DASHPeriod& p = f.p();
    EXPECT_EQ(p.switchProfile(nullptr, nullptr, nullptr, true), kStatusInvalidParameter);
    DASHProfile foreign(&p);
    EXPECT_EQ(p.switchProfile(nullptr, nullptr, &foreign, true), kStatusInvalidParameter);

    ASSERT_EQ(advance(p), kStatusSuccess);  // on segment 1 of v2 + a2
    DASHProfile* top = f.profile(5);
    ASSERT_EQ(p.switchProfile(nullptr, nullptr, top, false), kStatusSuccess);
    EXPECT_EQ(p.currentProfile(), top);
    // Until the streams move, the fragments still come from the profile before.
    EXPECT_TRUE(p.fragmentInfo().fromPreviousProfile());
    Fragment fr = next(p);
    EXPECT_EQ(fr.urls[0], "http://media.test/live/seg-v2-2.m4s");
    uint32_t switched = 0;
    ASSERT_EQ(advance(p, &switched), kStatusSuccess);
    EXPECT_EQ(switched, 3u);
    EXPECT_FALSE(p.fragmentInfo().fromPreviousProfile());
    fr = next(p);
    EXPECT_EQ(fr.urls,
              (std::vector<std::string>{"http://media.test/live/seg-v1-3.m4s", "http://media.test/live/seg-a1-3.m4s"}));
}

TEST(DASHPeriod, AnAudioOnlyProfilePlaysNoVideo) {
    Fixture f(mpd(period(videoSet(rep("v1", 300) + rep("v3", 200, "maxPlayoutRate=\"4\"")) + audioSet(rep("a1", 20)))));
    ASSERT_EQ(f.status, kStatusSuccess);
    DASHPeriod& p = f.p();
    DASHProfile* audioOnly = f.profile(0);
    ASSERT_TRUE(audioOnly->audioOnly);
    ASSERT_EQ(p.switchProfile(audioOnly, true, 0), kStatusSuccess);
    const Fragment fr = next(p);
    EXPECT_EQ(fr.urls, (std::vector<std::string>{"http://media.test/live/seg-a1-1.m4s"}));
    // Trick play remembers the regular profile it left.
    ASSERT_EQ(p.switchProfile(f.profile(0, true), true, 0), kStatusSuccess);
    EXPECT_EQ(p.profileBeforeTrick(), audioOnly);
    EXPECT_EQ(next(p).urls, (std::vector<std::string>{"http://media.test/live/seg-v3-1.m4s"}));
    ASSERT_EQ(p.switchProfile(f.profile(1), true, 0), kStatusSuccess);
    EXPECT_EQ(p.profileBeforeTrick(), nullptr);
}

TEST(DASHPeriod, DemuxerTypesAndCaptionRequests) {
    const std::string text = "<AdaptationSet id=\"9\" contentType=\"text\" mimeType=\"text/vtt\" lang=\"de\">" +
                             kTemplate + rep("t1", 1) + "</AdaptationSet>";
    const std::string mimeAsType =
        "<AdaptationSet id=\"1\" contentType=\"video/mp4\"><ContentComponent contentType=\"video\"/>" + kTemplate +
        rep("m1", 100) + "</AdaptationSet>";
    FakeCaptionSink sink;
    sink.enabled = true;
    {
        Fixture f(mpd(period(kAV + text)), &sink);
        ASSERT_EQ(f.status, kStatusSuccess);
        DASHPeriod& p = f.p();
        TrackLists* lists = p.trackLists();
        ASSERT_EQ(lists->captions.count(), 11u);  // the ten channels, then the text set
        bool changed = false;
        ASSERT_EQ(p.selectTrack(3, 10, kernel::UTF8String(), &changed), kStatusSuccess);
        EXPECT_FALSE(changed);  // captions change without moving playback
        EXPECT_EQ(sink.subtitleLanguages, (std::vector<std::string>{"de"}));
        EXPECT_EQ(sink.selections.back(), (std::pair<int32_t, int32_t>{kCaptionSubtitle, 0}));
        Fragment fr = next(p);
        EXPECT_EQ(fr.subtitles, 1u);
        EXPECT_EQ(fr.demuxers, (std::vector<int32_t>{26, 26, 32}));
        // A caption channel lives in the video: no request of its own.
        ASSERT_EQ(p.selectTrack(3, 2, kernel::UTF8String(), &changed), kStatusSuccess);
        EXPECT_EQ(sink.selections.back(), (std::pair<int32_t, int32_t>{kCaption608, 2}));
        EXPECT_EQ(next(p).subtitles, 0u);
    }
    Fixture g(mpd(period(mimeAsType)));
    ASSERT_EQ(g.status, kStatusSuccess);
    EXPECT_EQ(next(g.p()).demuxers, (std::vector<int32_t>{44}));
}

// Lists give byte ranges; a SegmentBase resource is read by the subsegments the streamer finds.
TEST(DASHPeriod, RangesAndSubsegments) {
    const std::string list =
        "<AdaptationSet id=\"1\" mimeType=\"video/mp4\"><Representation id=\"l\" "
        "bandwidth=\"1\"><BaseURL>whole.mp4</BaseURL>"
        "<SegmentList timescale=\"1\" duration=\"3\"><Initialization sourceURL=\"init.mp4\" range=\"0-99\"/>"
        "<SegmentURL media=\"a.mp4\" mediaRange=\"100-199\"/><SegmentURL media=\"b.mp4\" mediaRange=\"200-\"/>"
        "</SegmentList></Representation></AdaptationSet>";
    Fixture f(mpd(period(list)));
    ASSERT_EQ(f.status, kStatusSuccess);
    FragmentRequest request;
    ASSERT_EQ(f.p().nextFragment(&request, 0, 0), kStatusSuccess);
    int64_t offset = 0;
    int64_t length = 0;
    EXPECT_EQ(str(request.fragment->url(0)), "http://media.test/live/a.mp4");
    ASSERT_EQ(request.fragment->byteRange(0, &offset, &length), kStatusSuccess);
    EXPECT_EQ(offset, 100);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(str(request.fragment->initRange(0, &offset, &length)), "http://media.test/live/init.mp4");
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 100);
    EXPECT_EQ(request.fragment->byteRange(1, &offset, &length), 1);  // no second item

    const std::string single =
        "<AdaptationSet id=\"1\" mimeType=\"video/mp4\"><Representation id=\"s\" "
        "bandwidth=\"1\"><BaseURL>whole.mp4</BaseURL>"
        "<SegmentBase indexRange=\"800-899\"><Initialization range=\"0-799\"/></SegmentBase></Representation>"
        "</AdaptationSet>";
    Fixture g(mpd(period(single)));
    ASSERT_EQ(g.status, kStatusSuccess);
    DASHPeriod& p = g.p();
    FragmentRequest first;
    ASSERT_EQ(p.nextFragment(&first, 0, 0), kStatusSuccess);
    EXPECT_EQ(str(first.fragment->url(0)), "http://media.test/live/whole.mp4");
    // The Initialization names a range of the BaseURL's resource.
    EXPECT_EQ(str(first.fragment->initRange(0, &offset, &length)), "http://media.test/live/whole.mp4");
    EXPECT_EQ(length, 800);
    const DASHSubsegment records[] = {{0, 2 * kSecond}, {2 * kSecond, 2 * kSecond}, {4 * kSecond, 2 * kSecond}};
    int64_t position = 0;
    ASSERT_EQ(p.seek(3 * kSecond, &position, 0, 0, 0), kStatusSuccess);
    FragmentRequest second;
    ASSERT_EQ(p.nextFragment(&second, 0, 0), kStatusSuccess);
    ASSERT_EQ(second.fragment->updateSubsegments(0, records, 3), kStatusSuccess);
    EXPECT_EQ(second.fragment->segmentStartTime(0), 2 * kSecond);  // the subsegment holding the seek
    EXPECT_EQ(second.fragment->updateSubsegments(1, records, 3), kStatusGenericError);
    uint32_t switched = 0;
    bool highSAP = false;
    EXPECT_EQ(p.stepStreams(1, 1, &switched, &highSAP), kStatusSuccess);
    EXPECT_EQ(p.stepStreams(1, 1, &switched, &highSAP), kStatusEndOfPeriod);
    EXPECT_EQ(p.stepStreams(1, -9, &switched, &highSAP), kStatusSuccess);
    EXPECT_EQ(p.selected(DASHPeriod::kVideoStream)->currentRepresentation->subsegmentIndex, 0);
}

TEST(DASHPeriod, SplitAndTheManifestsPeriodList) {
    Fixture f(mpd(period(kAV, "id=\"a\" duration=\"PT6S\"") + period(kAV, "id=\"b\" duration=\"PT6S\""),
                  "type=\"static\" mediaPresentationDuration=\"PT12S\""));
    ASSERT_EQ(f.status, kStatusSuccess);
    DASHManifest& m = *f.manifest;
    DASHPeriod& first = f.p(0);
    EXPECT_EQ(first.split(0), nullptr);
    EXPECT_EQ(first.split(6 * kSecond), nullptr);
    auto* tail = static_cast<DASHPeriod*>(first.split(4 * kSecond));
    ASSERT_NE(tail, nullptr);
    ASSERT_EQ(m.periods().count(), 3u);
    EXPECT_EQ(m.periods()[1], tail);
    EXPECT_NE(tail->ManifestPeriod::id(), first.ManifestPeriod::id());
    EXPECT_EQ(first.duration, 4 * kSecond);
    EXPECT_EQ(tail->start, 4 * kSecond);
    EXPECT_EQ(tail->duration, 2 * kSecond);
    EXPECT_EQ(tail->timelineStart, 4 * kSecond);
    EXPECT_EQ(tail->pendingSeek(), 4 * kSecond);
    ASSERT_NE(tail->currentProfile(), nullptr);
    EXPECT_EQ(static_cast<DASHProfile*>(tail->currentProfile())->bandwidth, 110u);
    Fragment fr = next(*tail);
    EXPECT_EQ(fr.urls[0], "http://media.test/live/seg-v2-3.m4s");
    EXPECT_TRUE(fr.last);

    EXPECT_EQ(m.selectPeriodAt(5 * kSecond), 4 * kSecond);
    EXPECT_EQ(m.currentPeriod(), 1);
    EXPECT_EQ(m.selectPeriodAt(13 * kSecond), 13 * kSecond);
    EXPECT_EQ(m.currentPeriod(), -1);
    EXPECT_EQ(m.selectPeriodAt(7 * kSecond), 6 * kSecond);
    EXPECT_EQ(m.currentPeriod(), 2);

    PeriodArray list;
    ASSERT_EQ(m.appendPeriodsTo(&list), kStatusSuccess);
    ASSERT_EQ(m.insertPeriodsAt(1, &list), kStatusSuccess);
    ASSERT_EQ(list.count(), 6u);
    EXPECT_EQ(list[1], m.periods()[0]);
    EXPECT_EQ(list[5], m.periods()[2]);

    ASSERT_EQ(m.removePeriod(tail), kStatusSuccess);
    EXPECT_EQ(m.currentPeriod(), 1);
    EXPECT_EQ(m.removePeriod(tail), kStatusInvalidParameter);
    delete tail;

    auto* copy = static_cast<DASHManifest*>(m.clone(7));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->periods().count(), 2u);
    EXPECT_EQ(copy->periods()[0]->tag, 7);
    EXPECT_EQ(copy->periods()[1]->timelineStart, 4 * kSecond);  // the first lasts 4 s since the split
    EXPECT_EQ(copy->periods()[1]->start, 6 * kSecond);
    EXPECT_EQ(copy->periods()[1]->manifest, copy);
    EXPECT_EQ(next(*copy->periods()[1]).urls[0], "http://media.test/live/seg-v2-1.m4s");
    copy->releasePeriods();
    copy->releaseRef();
}

// Each level's BaseURL is resolved against the one above it, from the MPD's own down to the
// representation's; the segment URL then against the last.
TEST(DASHPeriod, SegmentURLsResolveLevelByLevel) {
    const struct {
        const char* mpdBase;
        const char* periodBase;
        const char* setBase;
        const char* repBase;
        const char* url;
    } cases[] = {
        {"", "", "", "", "http://media.test/live/seg-r-1.m4s"},
        {"http://cdn.test/a/", "", "", "", "http://cdn.test/a/seg-r-1.m4s"},
        {"http://cdn.test/a/", "p/", "s/", "r/", "http://cdn.test/a/p/s/r/seg-r-1.m4s"},
        {"", "p/", "/root/", "", "http://media.test/root/seg-r-1.m4s"},
        {"", "p/", "s/", "http://other.test/x/", "http://other.test/x/seg-r-1.m4s"},
        {"", "", "s", "r/", "http://media.test/live/r/seg-r-1.m4s"},  // "s" names a file, not a folder
    };
    const auto base = [](const char* text) {
        return *text != 0 ? "<BaseURL>" + std::string(text) + "</BaseURL>" : std::string();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string set = "<AdaptationSet id=\"1\" mimeType=\"video/mp4\">" + base(c.setBase) + kTemplate +
                                "<Representation id=\"r\" bandwidth=\"1\">" + base(c.repBase) +
                                "</Representation></AdaptationSet>";
        Fixture f("<MPD type=\"static\" mediaPresentationDuration=\"PT6S\">" + base(c.mpdBase) +
                  period(base(c.periodBase) + set) + "</MPD>");
        ASSERT_EQ(f.status, kStatusSuccess);
        EXPECT_EQ(next(f.p()).urls, (std::vector<std::string>{c.url}));
    }
}

// Combinations grow as a product: past the list's limit no more are made, and the period still
// plays its cheapest one.
TEST(DASHPeriod, ProfilesStopAtTheListLimit) {
    std::string video;
    std::string audio;
    for (int i = 0; i < 400; ++i) {
        video += rep("v" + std::to_string(i), 1000 + i);
        audio += rep("a" + std::to_string(i), 1 + i);
    }
    Fixture f(mpd(period(videoSet(video) + audioSet(audio))));
    ASSERT_EQ(f.status, kStatusSuccess);
    ASSERT_EQ(f.p().profileCount(), kernel::kArrayLimit);
    EXPECT_EQ(f.p().trickProfileCount(), 0u);
    for (uint32_t i = 1; i < kernel::kArrayLimit; i += 997)
        EXPECT_LE(f.profile(i - 1)->bandwidth, f.profile(i)->bandwidth);
    EXPECT_EQ(next(f.p()).urls.size(), 2u);
}
