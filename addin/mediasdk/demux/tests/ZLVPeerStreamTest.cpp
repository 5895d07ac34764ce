// ZLV files and fragments whose payloads are cut from ffmpeg's output (data/README.md), read in
// every block size and checked against ffprobe's packets of the streams they came from.
#include <gtest/gtest.h>

#include "DemuxTestSupport.h"
#include "ZLVTestSupport.h"
#include "mediasdk/demux/ZLVParser.h"
#include "mediasdk/engine/samples/MediaSample.h"

using namespace mediasdk;

namespace {

using zlvtest::Bytes;

constexpr int64_t kAdtsTicksPerSecond = 28224000;  // ffprobe's time base of a raw ADTS stream

struct TimedTag {
    int64_t timeMs;
    Bytes tag;
};

struct PeerInput {
    std::vector<demuxtest::ProbedPacket> audioProbe;
    std::vector<Bytes> audioFrames;  // raw AAC, ADTS header cut off
    std::vector<demuxtest::ProbedPacket> videoProbe;
    std::vector<Bytes> videoUnits;  // Annex B access units as ffprobe dumps them
    Bytes tags;                     // every tag, in time order
};

Bytes lengthPrefixed(const Bytes& accessUnit) {
    Bytes out;
    for (const Bytes& unit : demuxtest::annexBUnits(accessUnit)) {
        zlvtest::appendBe(out, unit.size(), 4);
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

// An avcC body from the first SPS and PPS of the stream.
Bytes avcConfig(const std::vector<Bytes>& accessUnits) {
    Bytes sps, pps;
    for (const Bytes& au : accessUnits)
        for (const Bytes& unit : demuxtest::annexBUnits(au)) {
            if (!unit.empty() && (unit[0] & 0x1F) == 7 && sps.empty()) sps = unit;
            if (!unit.empty() && (unit[0] & 0x1F) == 8 && pps.empty()) pps = unit;
        }
    if (sps.size() < 4 || pps.empty()) return {};
    Bytes out = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1};
    zlvtest::appendBe(out, sps.size(), 2);
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(1);
    zlvtest::appendBe(out, pps.size(), 2);
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
}

PeerInput makeInput() {
    PeerInput in;
    const std::string aacPath = demuxtest::dataPath("tone_44100.aac");
    const std::string tsPath = demuxtest::dataPath("h264_aac.ts");
    in.audioProbe = demuxtest::probePackets(aacPath);
    for (const auto& p : demuxtest::probePackets(tsPath))
        if (p.stream == 0) in.videoProbe.push_back(p);
    in.videoUnits = demuxtest::probePacketData(tsPath, "v");

    std::vector<TimedTag> audioTags, videoTags;
    const Bytes adts = demuxtest::readFile(aacPath);
    Bytes asc;
    for (size_t at = 0, i = 0; at + 7 <= adts.size(); ++i) {
        const size_t length = size_t(adts[at + 3] & 3) << 11 | size_t(adts[at + 4]) << 3 | adts[at + 5] >> 5;
        const size_t header = (adts[at + 1] & 1) ? 7 : 9;
        if (length < header || at + length > adts.size()) break;
        if (asc.empty()) {
            const int profile = adts[at + 2] >> 6, frequency = (adts[at + 2] >> 2) & 15;
            const int channels = (adts[at + 2] & 1) << 2 | adts[at + 3] >> 6;
            const int word = (profile + 1) << 11 | frequency << 7 | channels << 3;
            asc = {uint8_t(word >> 8), uint8_t(word)};
        }
        in.audioFrames.emplace_back(adts.begin() + long(at + header), adts.begin() + long(at + length));
        const int64_t ms = i < in.audioProbe.size() ? in.audioProbe[i].pts * 1000 / kAdtsTicksPerSecond : 0;
        audioTags.push_back({ms, zlvtest::audioTag(uint32_t(ms), 1, in.audioFrames.back())});
        at += length;
    }
    const int64_t firstPts = in.videoProbe.empty() ? 0 : in.videoProbe[0].pts;
    for (size_t i = 0; i < in.videoUnits.size() && i < in.videoProbe.size(); ++i) {
        const int64_t ms = (in.videoProbe[i].pts - firstPts) / 90;
        videoTags.push_back({ms, zlvtest::videoTag(uint32_t(ms), in.videoProbe[i].key ? 1 : 2, 7, 1,
                                                   lengthPrefixed(in.videoUnits[i]))});
    }
    // Interleaved by time, each stream kept in its own (decode) order.
    std::vector<TimedTag> timed;
    for (size_t a = 0, v = 0; a < audioTags.size() || v < videoTags.size();) {
        const bool audioFirst =
            v == videoTags.size() || (a < audioTags.size() && audioTags[a].timeMs <= videoTags[v].timeMs);
        timed.push_back(audioFirst ? audioTags[a++] : videoTags[v++]);
    }
    in.tags =
        zlvtest::concat({zlvtest::tag(18, 0, {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}),
                         zlvtest::audioTag(0, 0, asc), zlvtest::videoTag(0, 1, 7, 0, avcConfig(in.videoUnits))});
    for (const TimedTag& t : timed) in.tags.insert(in.tags.end(), t.tag.begin(), t.tag.end());
    return in;
}

const PeerInput& input() {
    static const PeerInput in = makeInput();
    return in;
}

void expectLikeProbe(const std::vector<RecordedSample>& samples) {
    const PeerInput& in = input();
    std::vector<RecordedSample> audio, video;
    for (const RecordedSample& s : samples) {
        EXPECT_TRUE(s.ownedWhole);
        if (s.mediaType == kMediaAudio && s.kind == kSampleAudioFrame) audio.push_back(s);
        if (s.mediaType == kMediaVideo && (s.kind == kSampleKeyFrame || s.kind == kSampleFrame)) video.push_back(s);
    }
    ASSERT_EQ(audio.size(), in.audioProbe.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].payload.size() + 7, size_t(in.audioProbe[i].size)) << i;  // ffprobe counts the header
        EXPECT_EQ(audio[i].payload, in.audioFrames[i]) << i;
        EXPECT_EQ(audio[i].time, in.audioProbe[i].pts * 1000 / kAdtsTicksPerSecond * kNanosPerMs) << i;
    }
    ASSERT_EQ(video.size(), in.videoProbe.size());
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].kind == kSampleKeyFrame, in.videoProbe[i].key) << i;
        EXPECT_EQ(demuxtest::lengthPrefixedUnits(video[i].payload), demuxtest::annexBUnits(in.videoUnits[i])) << i;
        EXPECT_EQ(video[i].time, (in.videoProbe[i].pts - in.videoProbe[0].pts) / 90 * kNanosPerMs) << i;
    }
    EXPECT_EQ(samples.size(), audio.size() + video.size() + 3);  // script data and the two configurations
}

bool sameStream(const std::vector<RecordedSample>& a, const std::vector<RecordedSample>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].mediaType != b[i].mediaType || a[i].kind != b[i].kind || a[i].time != b[i].time ||
            a[i].payload != b[i].payload)
            return false;
    return true;
}

TEST(ZlvPeerStream, FragmentGivesFfprobesPacketsInEveryBlockSize) {
    ASSERT_FALSE(input().audioProbe.empty()) << "ffprobe is needed";
    ASSERT_FALSE(input().videoProbe.empty()) << "ffprobe is needed";
    const Bytes fragment =
        zlvtest::concat({zlvtest::box("ftyp", {'i', 's', 'o', '6', 0, 0, 0, 0}),
                         zlvtest::box("moof", zlvtest::box("mfhd", Bytes(8, 0))), zlvtest::box("mdat", input().tags)});
    std::vector<RecordedSample> whole;
    for (size_t chunk : {size_t(0), size_t(1), size_t(7), size_t(188), size_t(4096)}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        zlvtest::ZlvRig rig(new ZLVFragmentReader(), fragment, chunk);
        rig.reader->parseHeader(nullptr);
        rig.drain();
        if (chunk == 0) {
            whole = rig.receiver.samples();
            expectLikeProbe(whole);
        } else {
            EXPECT_TRUE(sameStream(rig.receiver.samples(), whole));
        }
    }
}

// The file read in two-second steps on the owner's thread gives the same stream.
TEST(ZlvPeerStream, FileInStepsGivesFfprobesPacketsInEveryBlockSize) {
    ASSERT_FALSE(input().audioProbe.empty()) << "ffprobe is needed";
    const Bytes file = zlvtest::concat({zlvtest::fileHeader(), input().tags});
    std::vector<RecordedSample> whole;
    for (size_t chunk : {size_t(0), size_t(1), size_t(7), size_t(188), size_t(4096)}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        zlvtest::ZlvRig rig(new ZLVParser(), file, chunk);
        auto& parser = static_cast<ZLVParser&>(*rig.reader);
        while (rig.source.position() < file.size()) {
            parser.parse(0);
            rig.drain();
        }
        if (chunk == 0) {
            whole = rig.receiver.samples();
            expectLikeProbe(whole);
        } else {
            EXPECT_TRUE(sameStream(rig.receiver.samples(), whole));
        }
    }
}

}  // namespace
