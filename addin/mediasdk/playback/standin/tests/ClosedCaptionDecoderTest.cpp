// The caption component's stand-in: the ten channels it gives manifests, its flags and the style
// it copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mediasdk/manifest/TrackLists.h"
#include "mediasdk/playback/standin/ClosedCaptionDecoder.h"

using namespace mediasdk;

namespace {

TEST(ClosedCaptionDecoderTest, GivesTheTenChannelsAfterWhatIsListed) {
    ClosedCaptionDecoder captions;
    TrackLists lists;
    auto* subtitle = new CaptionTrackInfo();
    subtitle->name = "English";
    subtitle->kind = kCaptionSubtitle;
    ASSERT_TRUE(lists.append(subtitle));
    captions.takeTrackLists(&lists);
    ASSERT_EQ(lists.captions.count(), 11u);
    const char* const names[] = {"CC1", "CC2", "CC3", "CC4", "CS1", "CS2", "CS3", "CS4", "CS5", "CS6"};
    for (uint32_t i = 0; i < 10; ++i) {
        const CaptionTrackInfo* c = lists.captions[i + 1];
        EXPECT_STREQ(c->name, names[i]);
        EXPECT_EQ(c->kind, i < 4 ? kCaption608 : kCaption708);
        EXPECT_FALSE(c->available || c->isDefault || c->autoSelect || c->forced);
    }
    captions.takeTrackLists(nullptr);  // nothing to fill, nothing happens
}

TEST(ClosedCaptionDecoderTest, KeepsFlagsSelectionsAndACopyOfTheStyle) {
    ClosedCaptionDecoder captions;
    EXPECT_FALSE(captions.isEnabled());
    captions.setEnabled(true);
    EXPECT_TRUE(captions.isEnabled());
    EXPECT_EQ(captions.clearsQueued(), 0);
    captions.setEnabled(false);  // turning captions off clears what is shown
    EXPECT_FALSE(captions.isEnabled());
    EXPECT_EQ(captions.clearsQueued(), 1);

    {
        std::vector<std::string> names, values;
        for (int i = 0; i < 11; ++i) {
            names.push_back("option" + std::to_string(i));
            values.push_back("value" + std::to_string(i));
        }
        std::vector<const char*> n, v;
        for (int i = 0; i < 11; ++i) {
            n.push_back(names[i].c_str());
            v.push_back(i == 3 ? nullptr : values[i].c_str());
        }
        EXPECT_TRUE(captions.setStyle(n.data(), v.data(), 11));
        EXPECT_FALSE(captions.setStyle(n.data(), v.data(), ClosedCaptionDecoder::kMaxStyleOptions + 1));
        EXPECT_FALSE(captions.setStyle(nullptr, v.data(), 2));
        EXPECT_FALSE(captions.setStyle(n.data(), v.data(), -1));
    }  // the caller's texts are gone: the copy stays
    const auto style = captions.style();
    ASSERT_EQ(style.size(), 11u);
    EXPECT_EQ(style[0], std::make_pair(std::string("option0"), std::string("value0")));
    EXPECT_EQ(style[3].second, "");
    EXPECT_EQ(style[10].first, "option10");

    captions.select(1, 2);
    EXPECT_EQ(captions.selection(), std::make_pair(1, 2));
    captions.reset(5, 6);
    EXPECT_EQ(captions.lastReset(), std::make_pair(int64_t(5), int64_t(6)));
    CaptionTrackInfo track;
    const std::string language = "fr";
    captions.subtitleEntry(&track, kernel::UTF8String(language.size(), language.data()));
    EXPECT_EQ(captions.subtitleLanguage(), "fr");
    int presenter = 0;
    captions.setPresenter(&presenter);
    captions.setSource(&presenter);
    captions.setVideoSink(&presenter);
    EXPECT_EQ(captions.presenter(), &presenter);
    captions.setSource(nullptr);
    EXPECT_EQ(captions.source(), nullptr);
    EXPECT_EQ(captions.videoSink(), &presenter);
}

}  // namespace
