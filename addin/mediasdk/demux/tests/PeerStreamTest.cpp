// Streams made by ffmpeg (data/README.md) demuxed here and read by ffprobe: the same frames, sizes,
// times and key flags, whatever the size of the blocks the source pushes.
#include <gtest/gtest.h>

#include <map>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/M2TSDemuxer.h"
#include "mediasdk/demux/PackedAudioDemuxer.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;
using demuxtest::ProbedPacket;

int64_t ticksToNs(int64_t ticks) { return ticks * 1000000 / 90; }

std::vector<RecordedSample> demux(ElementaryStreamDemuxer* d, const Bytes& data, int32_t block,
                                  TrackPreferences* prefs = nullptr) {
    d->setTrackPreferences(prefs);
    demuxtest::Rig rig(d, data, block);
    rig.run();
    EXPECT_EQ(rig.completion.doneCount, 1);
    EXPECT_EQ(rig.receiver.endCount(), 1);
    EXPECT_TRUE(rig.receiver.errors().empty());
    for (const RecordedSample& s : rig.receiver.samples()) EXPECT_TRUE(s.ownedWhole);
    return rig.receiver.samples();
}

std::vector<RecordedSample> only(const std::vector<RecordedSample>& all, int32_t mediaType,
                                 std::vector<int32_t> kinds) {
    std::vector<RecordedSample> out;
    for (const RecordedSample& s : all)
        if (s.mediaType == mediaType && std::find(kinds.begin(), kinds.end(), s.kind) != kinds.end()) out.push_back(s);
    return out;
}

std::vector<ProbedPacket> streamPackets(const std::vector<ProbedPacket>& all, int stream) {
    std::vector<ProbedPacket> out;
    for (const ProbedPacket& p : all)
        if (p.stream == stream) out.push_back(p);
    return out;
}

// Every block size gives the sample stream the whole file gives.
void expectSameForEveryBlockSize(const std::function<ElementaryStreamDemuxer*()>& make, const Bytes& data,
                                 const std::vector<RecordedSample>& whole, TrackPreferences* prefs = nullptr) {
    for (int32_t block : {1, 7, 188, 4096}) {
        SCOPED_TRACE(block);
        const auto got = demux(make(), data, block, prefs);
        ASSERT_EQ(got.size(), whole.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].kind, whole[i].kind) << i;
            ASSERT_EQ(got[i].time, whole[i].time) << i;
            ASSERT_EQ(got[i].payload, whole[i].payload) << i;
        }
    }
}

// Video access units: one per ffprobe packet, same time and key flag, and the same NAL units
// byte for byte, each key frame after its configuration record.
void expectVideoLikeProbe(const std::vector<RecordedSample>& samples, const std::vector<ProbedPacket>& probed,
                          const std::vector<Bytes>& probedData, int32_t configKind, int32_t codec) {
    const auto frames = only(samples, kMediaVideo, {kSampleKeyFrame, kSampleFrame});
    ASSERT_EQ(frames.size(), probed.size());
    ASSERT_EQ(probedData.size(), probed.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].time, ticksToNs(probed[i].pts));
        EXPECT_EQ(frames[i].kind == kSampleKeyFrame, probed[i].key);
        EXPECT_EQ(demuxtest::lengthPrefixedUnits(frames[i].payload), demuxtest::annexBUnits(probedData[i]));
        EXPECT_EQ(frames[i].videoCodec, codec);
    }
    const auto configs = only(samples, kMediaVideo, {configKind});
    EXPECT_FALSE(configs.empty());
    for (size_t i = 0; i + 1 < samples.size(); ++i)
        if (samples[i].kind == configKind) EXPECT_EQ(samples[i + 1].kind, kSampleKeyFrame);
}

// Audio frames: one per ffprobe packet at its time; AAC without its ADTS header, AC-3 and E-AC-3
// whole. ffprobe times frames inside a PES in whole 90 kHz ticks, each step rounded, where ours are
// exact nanoseconds: they part by a few ticks at most, far below one frame.
void expectAudioLikeProbe(const std::vector<RecordedSample>& samples, const std::vector<ProbedPacket>& probed,
                          int32_t codec, int headerBytes, int64_t timeOffset = 0) {
    const auto frames = only(samples, kMediaAudio, {kSampleAudioFrame});
    ASSERT_EQ(frames.size(), probed.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(frames[i].time), double(ticksToNs(probed[i].pts) + timeOffset), 100000.0);
        EXPECT_EQ(int(frames[i].payload.size()) + headerBytes, probed[i].size);
        EXPECT_EQ(frames[i].audioCodec, codec);
    }
    if (codec == kCodecAAC) EXPECT_EQ(only(samples, kMediaAudio, {kSampleAudioConfig}).size(), frames.size());
}

TEST(PeerTransportStream, H264WithAacMatchesFfprobe) {
    const std::string path = demuxtest::dataPath("h264_aac.ts");
    const Bytes data = demuxtest::readFile(path);
    ASSERT_FALSE(data.empty());
    const auto probed = demuxtest::probePackets(path);
    ASSERT_FALSE(probed.empty()) << "ffprobe is needed";
    const auto whole = demux(new M2TSDemuxer(), data, int32_t(data.size()));
    expectVideoLikeProbe(whole, streamPackets(probed, 0), demuxtest::probePacketData(path, "v"), kSampleAVCConfig,
                         kCodecH264);
    expectAudioLikeProbe(whole, streamPackets(probed, 1), kCodecAAC, 7);
    expectSameForEveryBlockSize([] { return new M2TSDemuxer(); }, data, whole);
}

// MPEG audio (layer III at an MPEG-1 and an MPEG-2 rate): one frame per ffprobe packet, whole,
// timed by its own length in samples.
TEST(PeerTransportStream, H264WithMp3MatchesFfprobe) {
    for (const char* file : {"h264_mp3_48000.ts", "h264_mp3_22050.ts"}) {
        SCOPED_TRACE(file);
        const std::string path = demuxtest::dataPath(file);
        const Bytes data = demuxtest::readFile(path);
        ASSERT_FALSE(data.empty());
        const auto probed = demuxtest::probePackets(path);
        ASSERT_FALSE(probed.empty()) << "ffprobe is needed";
        const auto whole = demux(new M2TSDemuxer(), data, int32_t(data.size()));
        expectAudioLikeProbe(whole, streamPackets(probed, 1), kCodecMP3, 0);
        expectSameForEveryBlockSize([] { return new M2TSDemuxer(); }, data, whole);
    }
}

TEST(PeerTransportStream, HevcWithThreeLanguagesPicksTheAudioTrack) {
    const std::string path = demuxtest::dataPath("hevc_three_audio.ts");
    const Bytes data = demuxtest::readFile(path);
    ASSERT_FALSE(data.empty());
    const auto probed = demuxtest::probePackets(path);
    ASSERT_FALSE(probed.empty()) << "ffprobe is needed";
    struct Case {
        const char* language;
        int stream;
        int32_t codec;
        int header;
    };
    // Streams 1 to 3: AC-3 "fre" on the lowest audio PID, AAC "eng", E-AC-3 "deu".
    const Case cases[] = {{"", 1, kCodecAC3, 0}, {"eng", 2, kCodecAAC, 7}, {"deu", 3, kCodecEAC3, 0}};
    const auto video = demuxtest::probePacketData(path, "v");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ScriptedTrackPreferences prefs;
        prefs.language = c.language;
        const auto whole = demux(new M2TSDemuxer(), data, int32_t(data.size()), &prefs);
        expectVideoLikeProbe(whole, streamPackets(probed, 0), video, kSampleHEVCConfig, kCodecHEVC);
        expectAudioLikeProbe(whole, streamPackets(probed, c.stream), c.codec, c.header);
        // Every program map the stream repeats reports its three tracks again.
        ASSERT_GE(prefs.reported.size(), 3u);
        EXPECT_EQ(prefs.reported.size() % 3, 0u);
        EXPECT_EQ(prefs.reported[0].language, "fre");
        EXPECT_EQ(prefs.reported[1].language, "eng");
        EXPECT_EQ(prefs.reported[2].language, "deu");
        if (c.stream == 3) expectSameForEveryBlockSize([] { return new M2TSDemuxer(); }, data, whole, &prefs);
    }
}

size_t pictureCount(const std::vector<RecordedSample>& samples) {
    return only(samples, kMediaVideo, {kSampleKeyFrame, kSampleFrame}).size();
}

TEST(PeerTransportStream, TwoHlsSegmentsThroughOneDemuxerLoseNothing) {
    // As the streamer drives it: each segment without the final flush but the last. The second
    // segment's batch is dropped once and the segment downloaded again, as a switch or a seek
    // does; each segment's samples must be whole in its own batch.
    const std::string first = demuxtest::dataPath("segment_0.ts");
    const std::string second = demuxtest::dataPath("segment_1.ts");
    const auto probedFirst = demuxtest::probePackets(first);
    const auto probedSecond = demuxtest::probePackets(second);
    ASSERT_FALSE(probedFirst.empty()) << "ffprobe is needed";
    auto probed = probedFirst;
    probed.insert(probed.end(), probedSecond.begin(), probedSecond.end());
    auto video = demuxtest::probePacketData(first, "v");
    const auto moreVideo = demuxtest::probePacketData(second, "v");
    video.insert(video.end(), moreVideo.begin(), moreVideo.end());
    for (const bool dropSecondBatch : {false, true}) {
        SCOPED_TRACE(dropSecondBatch ? "second batch dropped and downloaded again" : "straight through");
        demuxtest::Rig rig(new M2TSDemuxer(), demuxtest::readFile(first), 4096);
        rig.demuxer->parseHeader(&rig.completion);
        EXPECT_EQ(rig.demuxer->parse(0), kDemuxEndOfData);
        const auto firstBatch = rig.receiver.samples();
        EXPECT_EQ(pictureCount(firstBatch), streamPackets(probedFirst, 0).size());
        rig.receiver.clear();
        rig.source.appendData(demuxtest::readFile(second));
        if (dropSecondBatch) {
            EXPECT_EQ(rig.demuxer->parse(0), kDemuxEndOfData);
            rig.receiver.clear();
            rig.demuxer->flush(true);
            // The re-download reads the segment from its start again.
            rig.source.appendData(demuxtest::readFile(second));
        }
        EXPECT_EQ(rig.demuxer->parse(1), kDemuxEndOfData);
        auto all = firstBatch;
        const auto secondBatch = rig.receiver.samples();
        EXPECT_EQ(pictureCount(secondBatch), streamPackets(probedSecond, 0).size());
        all.insert(all.end(), secondBatch.begin(), secondBatch.end());
        expectVideoLikeProbe(all, streamPackets(probed, 0), video, kSampleAVCConfig, kCodecH264);
        expectAudioLikeProbe(all, streamPackets(probed, 1), kCodecAAC, 7);
        EXPECT_TRUE(rig.receiver.errors().empty());
    }
}

TEST(PeerTransportStream, ProgramMapOverTwoPacketsReachesTheLastTrack) {
    const std::string path = demuxtest::dataPath("h264_sixteen_languages.ts");
    const Bytes data = demuxtest::readFile(path);
    ASSERT_FALSE(data.empty());
    const auto probed = demuxtest::probePackets(path);
    ASSERT_FALSE(probed.empty()) << "ffprobe is needed";
    ScriptedTrackPreferences prefs;
    prefs.language = "tur";
    M2TSDemuxer* ts = new M2TSDemuxer();
    demuxtest::Rig rig(ts, data, 188);
    ts->setTrackPreferences(&prefs);
    rig.run();
    // The sixteenth track's entry lies in the table's second packet.
    EXPECT_EQ(ts->programStreamCount(), 17u);
    EXPECT_EQ(ts->selectedAudioPid(), 0x110);
    ASSERT_GE(prefs.reported.size(), 16u);
    EXPECT_EQ(prefs.reported[15].language, "tur");
    expectAudioLikeProbe(rig.receiver.samples(), streamPackets(probed, 16), kCodecAAC, 7);
}

}  // namespace
