// The stand-in WebVTT parser: it completes its header, takes in the whole segment, ends its output.
#include <gtest/gtest.h>

#include <string>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/WebVTTParser.h"

namespace {

TEST(WebVTTStub, ConsumesTheSegmentAndEndsItsOutput) {
    const std::string text = "WEBVTT\n\n00:00.000 --> 00:01.000\nHello\n";
    for (int32_t block : {1, 7, 4096}) {
        SCOPED_TRACE(block);
        demuxtest::Rig rig(new WebVTTParser(), demuxtest::Bytes(text.begin(), text.end()), block);
        auto& parser = *static_cast<WebVTTParser*>(rig.demuxer.get());
        EXPECT_TRUE(parser.needsHeader());
        rig.run();
        EXPECT_EQ(rig.completion.doneCount, 1);
        EXPECT_EQ(parser.collectedBytes(), int32_t(text.size()));
        EXPECT_EQ(rig.source.position(), text.size());
        EXPECT_EQ(rig.receiver.endCount(), 1);
        EXPECT_TRUE(rig.receiver.samples().empty());
        EXPECT_EQ(parser.getState(), WebVTTParser::kEnded);
    }
}

TEST(WebVTTStub, SourceFailureIsReported) {
    const std::string text(100, 'x');
    demuxtest::Rig rig(new WebVTTParser(), demuxtest::Bytes(text.begin(), text.end()), 10);
    rig.source.failAt(50, kDemuxSourceAborted);
    rig.run();
    EXPECT_EQ(rig.receiver.errors(), (std::vector<int32_t>{kDemuxSourceAborted}));
    EXPECT_EQ(rig.receiver.endCount(), 0);
}

}  // namespace
