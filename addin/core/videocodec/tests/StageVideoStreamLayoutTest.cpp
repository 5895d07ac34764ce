// The layout of a StageVideo whose stream renders by itself: the part of the picture that zoom and
// pan select, the clipped destination, and what reaches the stream's sink.
#include <gtest/gtest.h>

#include <vector>

#include "core/videocodec/StageVideoStreamLayout.h"

namespace {

class RecordingSink : public StageVideoStreamSink {
public:
    RecordingSink(int32_t width, int32_t height, int32_t mode) : m_width(width), m_height(height), m_mode(mode) {}
    void VideoSize(int32_t* width, int32_t* height) override {
        *width = m_width;
        *height = m_height;
    }
    int32_t Mode() override { return m_mode; }
    void SetTargetRects(const PlaneRect& to, const PlaneRect& from) override { pushed.push_back({to, from}); }
    struct Push {
        PlaneRect destination, source;
    };
    std::vector<Push> pushed;

private:
    int32_t m_width, m_height, m_mode;
};

const PlaneRect kViewPort{0, 640, 0, 360};

TEST(StageVideoStreamLayout, ZoomAndPanPickThePartShownAndOnlyChangesArePushed) {
    struct Case {
        const char* name;
        double zoom[2];
        double pan[2];
        PlaneRect source;
    };
    const Case cases[] = {
        {"whole", {1, 1}, {0, 0}, {0, 640, 0, 360}},
        {"zoomed in the middle", {2, 2}, {0, 0}, {160, 480, 90, 270}},
        {"zoomed to a corner", {2, 2}, {1, -1}, {320, 640, 0, 180}},
        {"zoomed unevenly", {4, 1}, {-1, 0.5}, {0, 160, 0, 360}},
    };
    RecordingSink sink(640, 360, StageVideoStreamLayout::kSinkScales);
    StageVideoStreamLayout layout;
    for (const Case& c : cases) {
        sink.pushed.clear();
        layout.Update(kViewPort, nullptr, c.zoom, c.pan, &sink);
        ASSERT_EQ(sink.pushed.size(), 1u) << c.name;
        EXPECT_EQ(sink.pushed[0].source, c.source) << c.name;
        EXPECT_EQ(sink.pushed[0].destination, kViewPort) << c.name;
        EXPECT_EQ(layout.lastSource(), c.source) << c.name;
        // The same layout again pushes nothing.
        layout.Update(kViewPort, nullptr, c.zoom, c.pan, &sink);
        EXPECT_EQ(sink.pushed.size(), 1u) << c.name;
    }
    // A new destination alone is pushed.
    const double one[2] = {1, 1}, centre[2] = {0, 0};
    layout.Update(kViewPort, nullptr, one, centre, &sink);
    sink.pushed.clear();
    const PlaneRect moved{10, 650, 20, 380};
    layout.Update(moved, nullptr, one, centre, &sink);
    ASSERT_EQ(sink.pushed.size(), 1u);
    EXPECT_EQ(sink.pushed[0].destination, moved);
}

TEST(StageVideoStreamLayout, ClipsAndSinksThatDoNotScale) {
    const double one[2] = {1, 1}, centre[2] = {0, 0};
    // A sink that does not scale shows the part of the picture the clip keeps of the viewport; it
    // is never pushed to.
    RecordingSink unscaled(640, 360, 0);
    StageVideoStreamLayout layout;
    const PlaneRect leftHalf{0, 320, 0, 360};
    layout.Update(kViewPort, &leftHalf, one, centre, &unscaled);
    EXPECT_TRUE(unscaled.pushed.empty());
    EXPECT_EQ(layout.lastSource(), (PlaneRect{-320, 960, 0, 360}));
    // A clip outside the viewport leaves no destination.
    RecordingSink scaled(640, 360, StageVideoStreamLayout::kSinkScales);
    const PlaneRect outside{700, 800, 0, 100};
    layout.Update(kViewPort, &outside, one, centre, &scaled);
    ASSERT_EQ(scaled.pushed.size(), 1u);
    EXPECT_EQ(scaled.pushed[0].destination, PlaneRect{});
    // Without a sink the source stays what it was.
    layout.Update(kViewPort, nullptr, one, centre, nullptr);
    EXPECT_EQ(layout.lastSource(), (PlaneRect{0, 640, 0, 360}));
}

}  // namespace
