#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SectionWriter.h"

#include "mediasdk/adsignal/VastParser.h"
#include "mediasdk/kernel/IKernel.h"
#include "mediasdk/sdk/KSDK.h"

using namespace mediasdk;

using kernel::UTF8String;

namespace {

std::string base64(const std::string& in) { return toBase64(std::vector<uint8_t>(in.begin(), in.end())); }

struct Cue {
    SdkRef<Metadata> m;
    Cue(std::initializer_list<std::pair<const char*, std::string>> values) {
        MetadataFactory* factory = nullptr;
        MetadataFactory::getInstance(&factory);
        factory->createMetadata(m.slot());
        for (const auto& [k, v] : values) m->setValue(UTF8String::fromCString(k), UTF8String(v.size(), v.data()));
    }
};

const std::string kAdFragment = base64("<r><AdTrackingFragment><VAST><Ad><InLine><Impression>i</Impression>"
                                       "</InLine></Ad></VAST></AdTrackingFragment></r>");

class TrackerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kernel::startup(0, nullptr, nullptr); }
    static void TearDownTestSuite() { kernel::shutdown(); }
    SSAIMarker* process(std::initializer_list<std::pair<const char*, std::string>> values) {
        Cue cue(values);
        return tracker.processMarker(*cue.m);
    }
    VastParser tracker;
};

}  // namespace

TEST_F(TrackerTest, AdBeginRecords) {
    struct Case {
        const char* duration;
        double ms;
    };
    const Case cases[] = {{"30", 30000}, {"7.5", 7000}, {nullptr, 0}, {"x", 0}};
    int number = 9001;
    for (const Case& c : cases) {
        SSAIMarker* m =
            c.duration ? process({{"TYPE", "AdBegin"}, {"ID", "a"}, {"DURATION", c.duration}, {"DATA", kAdFragment}})
                       : process({{"TYPE", "AdBegin"}, {"ID", "a"}, {"DATA", kAdFragment}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->durationMs, c.ms) << (c.duration ? c.duration : "none");
        ASSERT_TRUE(m->ad);
        EXPECT_EQ(m->ad->id().compareCString(std::to_string(number++).c_str()), 0);
        EXPECT_EQ(m->ad->duration(), c.ms);
        EXPECT_EQ(m->ads.size(), 1u);
    }
}

TEST_F(TrackerTest, CuesWithoutDataLeaveNoRecordAndTheFirstIdWins) {
    EXPECT_EQ(process({{"TYPE", "AdBegin"}, {"ID", "gone"}}), nullptr);
    EXPECT_EQ(process({{"TYPE", "AdBegin"}, {"ID", "gone"}, {"DATA", ""}}), nullptr);
    EXPECT_EQ(process({{"TYPE", "AdBegin"}, {"ID", "gone"}, {"DATA", "===="}}), nullptr);
    EXPECT_EQ(tracker.findMarker(UTF8String::fromCString("gone"), 2), nullptr);

    SSAIMarker* first = process({{"TYPE", "AdBegin"}, {"ID", "same"}, {"DATA", kAdFragment}});
    SSAIMarker* second = process({{"TYPE", "AdBegin"}, {"ID", "same"}, {"DATA", kAdFragment}});
    ASSERT_NE(first, second);
    EXPECT_EQ(tracker.findMarker(UTF8String::fromCString("same"), 2), first);

    // Types compare case-sensitively: a bare record.
    SSAIMarker* bare = process({{"TYPE", "podbegin"}, {"ID", "p"}, {"DATA", kAdFragment}});
    ASSERT_NE(bare, nullptr);
    EXPECT_FALSE(bare->adBreak);
    EXPECT_FALSE(bare->ad);
    EXPECT_TRUE(bare->ads.empty());
}

TEST_F(TrackerTest, PodKeepsBreakStartsAndLaterBreakEnds) {
    SSAIMarker* pod =
        process({{"TYPE", "PodBegin"},
                 {"ID", "p"},
                 {"DATA", base64("<r><AdTrackingFragment><vmap:VMAP><vmap:AdBreak><vmap:TrackingEvents>"
                                 "<vmap:Tracking event=\"breakEnd\">early</vmap:Tracking>"
                                 "<vmap:Tracking event=\"breakStart\">s</vmap:Tracking>"
                                 "<vmap:Tracking event=\"breakEnd\">e</vmap:Tracking>"
                                 "<vmap:Tracking event=\"other\">o</vmap:Tracking>"
                                 "</vmap:TrackingEvents></vmap:AdBreak></vmap:VMAP></AdTrackingFragment></r>")}});
    ASSERT_NE(pod, nullptr);
    EXPECT_TRUE(pod->adBreak);
    ASSERT_TRUE(pod->breakEvents);
    ASSERT_EQ(pod->breakEvents->size(), 2u);
    EXPECT_EQ((*pod->breakEvents)[0]->url.compareCString("s"), 0);
    EXPECT_EQ((*pod->breakEvents)[1]->url.compareCString("e"), 0);
}

TEST_F(TrackerTest, QuartileFlags) {
    SSAIMarker* m = process({{"TYPE", "AdBegin"}, {"ID", "q"}, {"DATA", kAdFragment}});
    ASSERT_NE(m, nullptr);
    tracker.updateProgress(m, 60);
    EXPECT_TRUE(m->firstQuartileSent && m->midpointSent);
    EXPECT_FALSE(m->thirdQuartileSent);
    tracker.updateProgress(m, 80);
    EXPECT_TRUE(m->thirdQuartileSent);
    tracker.fireEvent(m, VastParser::AdStart);
    EXPECT_FALSE(m->firstQuartileSent || m->midpointSent || m->thirdQuartileSent);
    tracker.updateProgress(m, std::nan(""));
    EXPECT_FALSE(m->firstQuartileSent);
    tracker.fireEvent(m, VastParser::AdComplete);
    EXPECT_TRUE(m->firstQuartileSent && m->midpointSent && m->thirdQuartileSent);
    tracker.fireEvent(m, 7);
    tracker.fireEvent(nullptr, VastParser::AdStart);
    tracker.updateProgress(nullptr, 50);
}
