#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelEnvironment.h"
#include "ModelFixture.h"
#include "mediasdk/ads/VmapDownloader.h"
#include "mediasdk/ads/ZandrelVmapReader.h"
#include "mediasdk/sdk/CountedHold.h"

namespace mediasdk {
namespace {

using namespace mediasdk::testing;

std::string vmap(const std::string& breaks) {
    return "<vmap:VMAP xmlns:vmap='http://www.iab.net/videosuite/vmap' version='1.0'>" + breaks + "</vmap:VMAP>";
}

std::string adBreak(const std::string& offset, const std::string& extra = "", const std::string& type = "linear",
                    const std::string& inner = "") {
    return "<vmap:AdBreak timeOffset='" + offset + "' breakType='" + type + "'" + extra + ">" + inner +
           "</vmap:AdBreak>";
}

std::vector<int32_t> offsets(const VmapBreakList& breaks) {
    std::vector<int32_t> out;
    for (const SdkRef<VmapAdBreak>& b : breaks) out.push_back(b->timeOffset);
    return out;
}

TEST(VmapReader, TimeOffsets) {
    const struct {
        std::string text;
        int32_t seconds;
    } cases[] = {{"00:00:00", 0},
                 {"start", 0},
                 {"end", 100000},
                 {"01:02:03", 3723},
                 {"00:10:30.750", 630},
                 {"1:2:3:4", 3723},
                 {"25%", 0},
                 {"#1", 0},
                 {"", -1},
                 {"-1:00:00", -3600},
                 {"999999:00:00", int32_t(uint32_t(uint64_t(999999) * 3600))}};
    for (const auto& c : cases) EXPECT_EQ(ZandrelVmapReader::parseTimeOffset(u(c.text)), c.seconds) << c.text;
}

TEST(VmapReader, BreakTypesAndNegativeOffsets) {
    ZandrelVmapReader reader(nullptr, nullptr);
    const VmapBreakList breaks =
        reader.read(u(vmap(adBreak("00:00:01") + adBreak("00:00:02", "", "linear,nonlinear") +
                           adBreak("00:00:03", "", "nonlinear") + adBreak("00:00:04", "", "Linear") +
                           "<vmap:AdBreak timeOffset='00:00:05'/>" + adBreak("-1:00:00") + adBreak(""))));
    EXPECT_EQ(offsets(breaks), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(reader.read(u("")).empty());
    EXPECT_TRUE(reader.read(u("<vmap:VMAP>")).empty());
}

TEST(VmapReader, RepeatsSkipTimesPastADocumentBreak) {
    const struct {
        std::string breaks;
        std::vector<int32_t> expected;
    } cases[] = {
        {adBreak("00:10:00", " repeatAfter='00:05:00'"), {}},
        {adBreak("00:00:00", " repeatAfter='00:10:00'") + adBreak("00:25:00"), {0, 1500, 600, 1200}},
        {adBreak("00:00:00", " repeatAfter='00:10:00'") + adBreak("00:20:00"), {0, 1200, 600, 1200}},
    };
    ZandrelVmapReader reader(nullptr, nullptr);
    // A break at 600 repeating every 300 s: clones at 900 ... 9900.
    std::vector<int32_t> first{600};
    for (int32_t t = 900; t <= 10000; t += 300) first.push_back(t);
    EXPECT_EQ(offsets(reader.read(u(vmap(cases[0].breaks)))), first);
    for (size_t i = 1; i < std::size(cases); ++i) {
        const std::vector<int32_t> got = offsets(reader.read(u(vmap(cases[i].breaks))));
        ASSERT_GE(got.size(), cases[i].expected.size());
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + long(cases[i].expected.size())), cases[i].expected);
    }
    // No clone at 1800: the document break at 1500 lies between 1200 and 1800; they go on at 2400.
    const std::vector<int32_t> skipped = offsets(reader.read(u(vmap(cases[1].breaks))));
    EXPECT_EQ(std::count(skipped.begin(), skipped.end(), 1800), 0);
    EXPECT_EQ(std::count(skipped.begin(), skipped.end(), 2400), 1);
    // A repeat every second from 0 stays within the bound.
    EXPECT_LE(reader.read(u(vmap(adBreak("00:00:00", " repeatAfter='00:00:01'")))).size(),
              size_t(ZandrelVmapReader::kMaxExpandedBreaks));
}

TEST(VmapReader, AdSourcesTrackingAndClones) {
    const std::string embedded =
        "<vmap:AdSource allowMultipleAds='false' followRedirects=''><vmap:VASTAdData><VAST version='3.0'>"
        "<Ad id='e'><InLine><AdSystem>a &amp; b</AdSystem><Creatives><Creative><Linear><Duration>00:00:05</Duration>"
        "<MediaFiles><MediaFile type='video/mp4'>http://m/e.mp4?a=1&amp;b=2</MediaFile></MediaFiles></Linear>"
        "</Creative></Creatives></InLine></Ad></VAST></vmap:VASTAdData></vmap:AdSource>"
        "<vmap:TrackingEvents><vmap:Tracking event='breakStart'>http://t/start</vmap:Tracking>"
        "<vmap:Tracking event='error'>http://t/error</vmap:Tracking>"
        "<vmap:Tracking event='complete'>http://t/end</vmap:Tracking></vmap:TrackingEvents>";
    const std::string tag =
        "<vmap:AdSource allowMultipleAds='true'><vmap:AdTagURI templateType='vast3'>http://tag/1</vmap:AdTagURI>"
        "</vmap:AdSource>";
    ZandrelVmapReader reader(nullptr, nullptr);
    const VmapBreakList breaks = reader.read(
        u(vmap(adBreak("start", "", "linear", embedded) + adBreak("end", "", "linear", tag) + adBreak("00:01:00"))));
    ASSERT_EQ(breaks.size(), 3u);
    const VmapAdBreak* first = breaks[0].get();
    ASSERT_EQ(first->adSources.size(), 1u);
    const VastAdList* list = first->adSources[0].get();
    ASSERT_EQ(list->allAds().size(), 1u);
    const VastAdData* data = list->allAds()[0]->inLineList.at(0).get();
    EXPECT_EQ(s(data->adSystem), "a & b");
    EXPECT_EQ(s(data->linear->mediaFiles.at(0).url), "http://m/e.mp4?a=1&b=2");
    EXPECT_TRUE(first->hasAllowMultipleAds);
    EXPECT_EQ(s(first->allowMultipleAds), "false");
    EXPECT_TRUE(first->hasFollowRedirects);
    EXPECT_EQ(first->followRedirects.length(), 0u);
    ASSERT_EQ(first->trackingBeacons.size(), 2u);
    EXPECT_EQ(first->trackingBeacons[0].eventType, 7);
    EXPECT_EQ(first->trackingBeacons[1].eventType, 11);
    EXPECT_TRUE(first->trackingBeacons[0].appendParameters);

    const VmapAdBreak* second = breaks[1].get();
    EXPECT_EQ(second->timeOffset, ZandrelVmapReader::kEndOffset);
    ASSERT_EQ(second->adSources.size(), 1u);
    EXPECT_EQ(s(second->adSources[0]->pendingAdTagUri), "http://tag/1");
    EXPECT_FALSE(second->hasAllowMultipleAds);
    EXPECT_TRUE(breaks[2]->adSources.empty());

    SdkRef<VmapAdBreak> clone = SdkRef<VmapAdBreak>::adopt(first->cloneAt(nullptr, 42));
    EXPECT_EQ(clone->timeOffset, 42);
    EXPECT_EQ(clone->repeatAfter, 0);
    EXPECT_EQ(clone->adSources[0].get(), first->adSources[0].get());
    EXPECT_EQ(clone->trackingBeacons.size(), 2u);
    clone->addTrackingEvent(nullptr, 2, u("http://t/x"));
    EXPECT_EQ(clone->trackingBeacons.size(), 2u);
}

// An embedded VAST document is read under the ad source's rules: nested wrappers only when its
// redirects are followed, and the ads offered as its allowMultipleAds says.
TEST(VmapReader, EmbeddedAdsFollowTheirAdSourcesRules) {
    const std::string inLine = "<InLine><AdSystem>s</AdSystem><Creatives/></InLine>";
    const std::string vast = "<VAST version='3.0'><Ad id='a'>" + inLine + "</Ad><Ad id='b'>" + inLine +
                             "</Ad><Ad id='w'><Wrapper><AdSystem>s</AdSystem>"
                             "<VASTAdTagURI>http://127.0.0.1:9/next</VASTAdTagURI></Wrapper></Ad></VAST>";
    struct Case {
        const char* attributes;
        size_t read;      // ads kept in the list
        size_t playable;  // ads offered
    };
    const Case cases[] = {
        {"", 3, 3},
        {" followRedirects='true' allowMultipleAds='true'", 3, 1},
        {" followRedirects='' allowMultipleAds='false'", 2, 1},
        {" followRedirects='no'", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        AdRequestSettings settings;
        settings.currentEntryId = u("entry-1");
        ZandrelVmapReader reader(nullptr, &settings);
        const VmapBreakList breaks =
            reader.read(u(vmap(adBreak("start", "", "linear",
                                       std::string("<vmap:AdSource") + c.attributes + "><vmap:VASTAdData>" + vast +
                                           "</vmap:VASTAdData></vmap:AdSource>"))));
        ASSERT_EQ(breaks.size(), 1u);
        ASSERT_EQ(breaks[0]->adSources.size(), 1u);
        VastAdList* list = breaks[0]->adSources[0].get();
        ASSERT_NE(list->parent(), nullptr);
        EXPECT_EQ(s(list->parent()->id), "entry-1");
        EXPECT_EQ(list->allAds().size(), c.read);
        EXPECT_EQ(list->getPlayableAds().size(), c.playable);
        const std::string given = c.attributes;
        EXPECT_EQ(breaks[0]->hasFollowRedirects, given.find("followRedirects") != std::string::npos);
        EXPECT_EQ(breaks[0]->hasAllowMultipleAds, given.find("allowMultipleAds") != std::string::npos);
    }
}

// Breaks whose slots carry a submission naming them; a count of 0 gives a break without slots.
SdkRef<AdBreakList> breaksWithSlots(const std::vector<uint32_t>& slotCounts, const std::string& prefix,
                                    ZandrelResponseHead* head) {
    SdkRef<AdBreakList> list = SdkRef<AdBreakList>::adopt(held(new AdBreakList));
    for (size_t b = 0; b < slotCounts.size(); ++b) {
        auto adBreak = SdkRef<ZandrelAdBreak>::adopt(held(new ZandrelAdBreak(0, nullptr)));
        for (uint32_t j = 0; j < slotCounts[b]; ++j) {
            auto slot = SdkRef<ResponsePlacement>::adopt(held(new ResponsePlacement(0, ResponsePlacement::kMid)));
            slot->submission =
                kernel::UTF8String::fromCString((prefix + std::to_string(b) + "." + std::to_string(j)).c_str());
            if (head) slot->setHead(head);
            (void)adBreak->addSlot(slot.get());
        }
        (void)list->appendElement(adBreak.get());
    }
    return list;
}

std::vector<std::string> submissions(const AdBreakList* list) {
    std::vector<std::string> out;
    for (uint32_t b = 0; b < list->count(); ++b) {
        std::string line;
        for (uint32_t j = 0; j < (*list)[b]->slots->count(); ++j)
            line += (j ? " " : "") + std::string((*(*list)[b]->slots)[j]->submission.c_str());
        out.push_back(line);
    }
    return out;
}

// What the response said of its earlier breaks' slots stays with the breaks that replace them.
TEST(VmapDownloader, NewBreaksKeepThePlacementDataOfTheEarlierOnes) {
    struct Row {
        const char* name;
        std::vector<uint32_t> earlier, made;
        std::vector<std::string> after;
    };
    const Row rows[] = {
        {"three earlier, five new: by position, then the first earlier slot's",
         {1, 2, 1},
         {1, 1, 2, 1, 2},
         {"old0.0", "old1.0", "old2.0 new2.1", "old0.0", "old0.0 old0.0"}},
        {"a new break without slots takes the earlier break's", {2}, {0}, {"old0.0 old0.1"}},
        {"an earlier break without slots is passed over", {0, 1}, {1, 1, 1}, {"new0.0", "old1.0", "old1.0"}},
        {"no earlier breaks", {}, {1, 1}, {"new0.0", "new1.0"}},
        {"more earlier than new", {1, 1, 1}, {1}, {"old0.0"}},
    };
    auto head = SdkRef<ZandrelResponseHead>::adopt(held(new ZandrelResponseHead(nullptr)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SdkRef<AdBreakList> earlier = breaksWithSlots(row.earlier, "old", head.get());
        SdkRef<AdBreakList> made = breaksWithSlots(row.made, "new", nullptr);
        AdBreakListSnapshot* snapshot = nullptr;
        AdBreakListSnapshot::take(earlier.get(), &snapshot);
        VmapDownloader::carryOverPlacementData(made.get(), snapshot);
        drop(snapshot);
        EXPECT_EQ(submissions(made.get()), row.after);
        for (uint32_t b = 0; b < made->count(); ++b)
            for (uint32_t j = 0; j < (*made)[b]->slots->count(); ++j) {
                const ResponsePlacement* slot = (*(*made)[b]->slots)[j];
                EXPECT_EQ(slot->head(), slot->submission.c_str()[0] == 'o' ? head.get() : nullptr) << b << "." << j;
            }
    }
}

// Breaks by start time as first met, an empty pre-roll break ahead of a document without one, and
// VMAP tracking on a pre-roll request only for the break at 0.
TEST(VmapReader, BuiltBreaksShareStartTimesAndFollowTheRequestKind) {
    const auto make = [](int32_t offset) {
        SdkRef<VmapAdBreak> b = SdkRef<VmapAdBreak>::adopt(held(new VmapAdBreak(offset)));
        b->addTrackingEvent(nullptr, kTrackStart, kernel::UTF8String::fromCString("http://127.0.0.1:9/start"));
        return b;
    };
    const VmapBreakList later = {make(600), make(1200), make(600)};
    const VmapBreakList fromZero = {make(0), make(600)};
    struct Row {
        const VmapBreakList* breaks;
        int32_t requestKind;
        std::vector<double> positions;
        std::vector<uint32_t> slots;
        std::vector<uint32_t> startBeacons;
    };
    const Row rows[] = {
        // Breaks without ad sources get no placement; the leading pre-roll break has its own.
        {&later, ZandrelRequestContext::kPreRoll, {0, 600, 1200}, {1, 0, 0}, {0, 0, 0}},
        {&later, ZandrelRequestContext::kMidRoll, {0, 600, 1200}, {1, 0, 0}, {0, 2, 1}},
        {&fromZero, ZandrelRequestContext::kPreRoll, {0, 600}, {0, 0}, {1, 0}},
    };
    for (const Row& row : rows) {
        ZandrelRequestContext context;
        context.requestKind = row.requestKind;
        SdkRef<AdBreakList> built =
            SdkRef<AdBreakList>::adopt(VmapDownloader::buildBreaks(nullptr, &context, *row.breaks));
        ASSERT_EQ(built->count(), row.positions.size()) << row.requestKind;
        for (uint32_t i = 0; i < built->count(); ++i) {
            ZandrelAdBreak* b = (*built)[i];
            EXPECT_EQ(b->position, row.positions[i]) << i;
            EXPECT_EQ(b->index, int32_t(i));
            EXPECT_EQ(b->slots->count(), row.slots[i]) << i;
            ZandrelTrackingGroup* group = nullptr;
            b->findTrackingGroup(kTrackStart, &group, false);
            EXPECT_EQ(group ? group->records->count() : 0u, row.startBeacons[i]) << row.requestKind << " " << i;
            if (group) group->release();
        }
    }
}

}  // namespace
}  // namespace mediasdk
