#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "MP4TestFiles.h"

namespace {

struct Packet {
    int stream;
    int64_t pos;
    int64_t size;
    double dts, pts;
    bool key;
};

// ffprobe's packets of a file, in file order.
std::vector<Packet> ProbePackets(const std::string& name) {
    const std::string command =
        "ffprobe -v error -show_entries packet=stream_index,pos,size,dts_time,pts_time,flags -of csv=p=0 '" +
        std::string(MP4_TEST_DATA) + "/" + name + "'";
    std::vector<Packet> packets;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return packets;
    char line[256];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        Packet p{};
        char flags[16] = {};
        long long pos = 0, size = 0;
        if (sscanf(line, "%d,%lf,%lf,%lld,%lld,%15s", &p.stream, &p.pts, &p.dts, &size, &pos, flags) == 6) {
            p.pos = pos;
            p.size = size;
            p.key = flags[0] == 'K';
            packets.push_back(p);
        }
    }
    pclose(pipe);
    return packets;
}

std::vector<MP4SampleInfo> Drain(MP4Demuxer& demuxer) {
    std::vector<MP4SampleInfo> samples;
    MP4SampleInfo info;
    for (int64_t i = 0; i < demuxer.messageCount() && demuxer.NextSample(&info); ++i) samples.push_back(info);
    return samples;
}

TEST(MP4SequencerTest, SequenceMatchesFfprobesPackets) {
    for (const char* name : {"faststart.mp4", "moov_at_end.mp4"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadTestFile(name);
        auto demuxer = std::make_unique<MP4Demuxer>();
        ASSERT_TRUE(ParseBytes(*demuxer, bytes, static_cast<int64_t>(bytes.size())));
        const auto samples = Drain(*demuxer);
        EXPECT_EQ(static_cast<int64_t>(samples.size()), demuxer->messageCount());
        MP4SampleInfo after;
        EXPECT_FALSE(demuxer->NextSample(&after));

        // Configurations first, then in decode order, and one end of sequence last.
        ASSERT_GE(samples.size(), 4u);
        EXPECT_EQ(samples[0].kind, kMP4AVCConfig);
        EXPECT_EQ(samples[1].kind, kMP4AVCSample);
        EXPECT_EQ(samples[2].kind, kMP4AACConfig);
        EXPECT_EQ(samples[3].kind, kMP4AACFrame);
        EXPECT_EQ(samples.back().kind, kMP4AVCEndOfSequence);
        for (size_t i = 1; i + 1 < samples.size(); ++i) EXPECT_LE(samples[i - 1].time, samples[i].time) << i;

        const auto packets = ProbePackets(name);
        for (int stream = 0; stream < 2; ++stream) {
            std::vector<Packet> expected;
            for (const Packet& p : packets) {
                if (p.stream == stream) expected.push_back(p);
            }
            std::vector<MP4SampleInfo> got;
            for (const MP4SampleInfo& s : samples) {
                if (s.track == stream && (s.kind == kMP4AVCSample || s.kind == kMP4AACFrame)) got.push_back(s);
            }
            ASSERT_EQ(got.size(), expected.size()) << stream;
            for (size_t i = 0; i < got.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(static_cast<int64_t>(got[i].offset), expected[i].pos);
                EXPECT_EQ(got[i].size, expected[i].size);
                // Edit lists are not applied: times count from the first decode time.
                EXPECT_NEAR(got[i].time, (expected[i].dts - expected[0].dts) * 1000, 1.0);
                EXPECT_NEAR(got[i].compositionOffset, (expected[i].pts - expected[i].dts) * 1000, 1.0);
                // Audio has no sync table: only video samples carry the key flag.
                if (stream == 0) EXPECT_EQ(got[i].flags != 0, expected[i].key);
            }
        }
    }
}

}  // namespace
