// The MP4 demuxer over files made by ffmpeg (isobox/tests/data/README.md), against ffprobe's
// reading of the same files, and over small hand-made inputs for its failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "DemuxTestSupport.h"
#include "mediasdk/demux/MP4Demuxer.h"
#include "mediasdk/demux/testing/SeekableBlockSource.h"
#include "mediasdk/engine/samples/MediaSample.h"
#include "mediasdk/kernel/IKernel.h"

using namespace mediasdk;

namespace {

using demuxtest::Bytes;

// The parse thread needs the kernel's process state.
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { kernel::startup(0, nullptr, nullptr); }
    void TearDown() override { kernel::shutdown(); }
};
[[maybe_unused]] ::testing::Environment* const kKernel = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

std::string fileDataPath(const std::string& name) {
    const char* root = std::getenv("QUENTH_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/addin/mediasdk/demux/isobox/tests/data/" + name;
}

struct Receiver : RecordingReceiver, DemuxPositionListener {
    void tracksFound(const demux::StreamFormat& f, const std::vector<DemuxTrackEntry>& tracks) override {
        std::lock_guard<std::mutex> lock(mutex);
        ++tracksFoundCount;
        format = f;
        trackNames.clear();
        for (const auto& t : tracks) trackNames.push_back(t.name);
    }
    void holdTrack(int64_t offset) override {
        std::lock_guard<std::mutex> lock(mutex);
        holds.push_back(offset);
    }
    void positionChanged(int64_t time, int32_t) override {
        std::lock_guard<std::mutex> lock(mutex);
        positions.push_back(time);
    }
    std::mutex mutex;
    int tracksFoundCount = 0;
    demux::StreamFormat format;
    std::vector<std::string> trackNames;
    std::vector<int64_t> holds;
    std::vector<int64_t> positions;
};

struct Rig {
    Rig(Bytes data, int32_t block) : source(std::move(data), block) {
        source.attach(&demuxer);
        demuxer.setPeer(&source);
        demuxer.link(&receiver);
    }
    ~Rig() {
        demuxer.link(nullptr);
        demuxer.setPeer(nullptr);
    }
    // parse until the demuxer ends; false when it stops answering 0 before that.
    bool drain() {
        for (int i = 0; i < 100000 && receiver.endCount() == 0; ++i)
            if (demuxer.parse(1) != kDemuxOk) return receiver.endCount() > 0;
        return receiver.endCount() > 0;
    }
    void run() {
        demuxer.parseHeader(&completion);
        EXPECT_TRUE(drain());
    }
    MP4Demuxer demuxer;
    SeekableBlockSource source;
    Receiver receiver;
    RecordingCompletion completion;
};

struct Probed {
    int stream;
    int64_t pts, size, pos;
    bool key;
    bool discard;  // outside the track's edit
};

struct ProbedFile {
    std::vector<Probed> packets;
    std::map<int, std::string> codecType;  // "video", "audio"
    std::map<int, std::pair<int64_t, int64_t>> timeBase;
};

ProbedFile probe(const std::string& path) {
    ProbedFile f;
    std::istringstream packets(demuxtest::runCommand(
        "ffprobe -v error -show_entries packet=stream_index,pts,size,pos,flags -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(packets, line)) {
        Probed p{};
        long long pts = 0, size = 0, pos = 0;
        char flags[16] = {};
        if (std::sscanf(line.c_str(), "%d,%lld,%lld,%lld,%15s", &p.stream, &pts, &size, &pos, flags) == 5) {
            p.pts = pts;
            p.size = size;
            p.pos = pos;
            p.key = flags[0] == 'K';
            p.discard = flags[1] == 'D';
            f.packets.push_back(p);
        }
    }
    std::istringstream streams(demuxtest::runCommand(
        "ffprobe -v error -show_entries stream=index,codec_type,time_base -of csv=p=0 '" + path + "'"));
    while (std::getline(streams, line)) {
        int index = 0;
        char type[16] = {};
        long long num = 0, den = 0;
        if (std::sscanf(line.c_str(), "%d,%15[a-z],%lld/%lld", &index, type, &num, &den) == 4) {
            f.codecType[index] = type;
            f.timeBase[index] = {num, den};
        }
    }
    return f;
}

std::vector<RecordedSample> frames(const std::vector<RecordedSample>& all, int32_t mediaType) {
    std::vector<RecordedSample> out;
    for (const RecordedSample& s : all) {
        const bool frame = mediaType == kMediaVideo ? (s.kind == kSampleKeyFrame || s.kind == kSampleFrame)
                                                    : s.kind == kSampleAudioFrame;
        if (s.mediaType == mediaType && frame) out.push_back(s);
    }
    return out;
}

// Each stream's frames as ffprobe reads them: count, bytes at ffprobe's position, key flags, and
// times that differ from ffprobe's by one constant; both apply the edit list, which leaves out
// the sound outside it (the encoder's priming) and keeps the pictures outside it to be decoded.
void expectLikeProbe(const std::vector<RecordedSample>& samples, const Bytes& file, const ProbedFile& probed) {
    for (const auto& [stream, type] : probed.codecType) {
        SCOPED_TRACE(type);
        const auto ours = frames(samples, type == "video" ? kMediaVideo : kMediaAudio);
        std::vector<Probed> theirs;
        for (const Probed& p : probed.packets)
            if (p.stream == stream && !(p.discard && type == "audio")) theirs.push_back(p);
        ASSERT_EQ(ours.size(), theirs.size());
        const int64_t num = probed.timeBase.at(stream).first, den = probed.timeBase.at(stream).second;
        auto ns = [&](int64_t pts) { return int64_t(double(pts) * 1e9 * double(num) / double(den)); };
        // A sound frame reaching into the edit from before it plays from the edit's start.
        size_t anchor = 0;
        while (type == "audio" && anchor + 1 < theirs.size() && theirs[anchor].pts < 0) ++anchor;
        const int64_t shift = ours.size() <= anchor ? 0 : ours[anchor].time - ns(theirs[anchor].pts);
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(int64_t(ours[i].payload.size()), theirs[i].size);
            EXPECT_TRUE(std::equal(ours[i].payload.begin(), ours[i].payload.end(), file.begin() + long(theirs[i].pos)));
            if (type == "video") EXPECT_EQ(ours[i].kind == kSampleKeyFrame, theirs[i].key);
            if (i < anchor) continue;
            EXPECT_NEAR(double(ours[i].time - shift), double(ns(theirs[i].pts)), 1000.0);
            EXPECT_TRUE(ours[i].ownedWhole);
        }
    }
}

void expectSameStream(const std::vector<RecordedSample>& got, const std::vector<RecordedSample>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].kind, want[i].kind) << i;
        ASSERT_EQ(got[i].time, want[i].time) << i;
        ASSERT_EQ(got[i].payload, want[i].payload) << i;
    }
}

// ffmpeg's files: whole, moov at the end, fragmented with and without an index, HEVC, AC-3.
TEST(MP4Demuxer, PeerFilesGiveFfprobesPacketsForEveryBlockSize) {
    const struct {
        const char* name;
        int32_t videoCodec;
        int32_t audioCodec;
        int32_t videoConfigKind;
    } files[] = {
        {"faststart.mp4", kCodecH264, kCodecAAC, kSampleAVCConfig},
        {"moov_at_end.mp4", kCodecH264, kCodecAAC, kSampleAVCConfig},
        {"last_key_frame.mp4", kCodecH264, kCodecAAC, kSampleAVCConfig},
        {"fragmented.mp4", kCodecH264, kCodecAAC, kSampleAVCConfig},
        {"fragmented_sidx.mp4", kCodecH264, kCodecAAC, kSampleAVCConfig},
        {"fragmented_base_offset.mp4", kCodecH264, kCodecAAC, kSampleAVCConfig},
        {"hvc1.mp4", kCodecHEVC, kNoCodec, kSampleHEVCConfig},
        {"ac3.mp4", kCodecH264, kCodecAC3, kSampleAVCConfig},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string path = fileDataPath(f.name);
        const Bytes file = demuxtest::readFile(path);
        ASSERT_FALSE(file.empty());
        const ProbedFile probed = probe(path);
        ASSERT_FALSE(probed.packets.empty());

        Rig whole(file, int32_t(file.size()));
        whole.run();
        ASSERT_TRUE(whole.completion.waitForOutcome());
        EXPECT_EQ(whole.completion.doneCount, 1);
        EXPECT_TRUE(whole.receiver.errors().empty());
        const auto samples = whole.receiver.samples();
        expectLikeProbe(samples, file, probed);
        EXPECT_EQ(whole.receiver.tracksFoundCount, 1);
        EXPECT_EQ(whole.receiver.format.videoCodec, f.videoCodec);
        EXPECT_EQ(whole.receiver.format.audioCodec, f.audioCodec);
        EXPECT_EQ(whole.receiver.format.width, 64);
        EXPECT_EQ(whole.receiver.format.height, 48);
        EXPECT_EQ(whole.receiver.trackNames, (std::vector<std::string>{"Main Audio", "Main Video"}));
        // The decoder configuration comes before the first frame of its stream.
        ASSERT_FALSE(samples.empty());
        size_t firstVideo = 0;
        while (firstVideo < samples.size() && samples[firstVideo].mediaType != kMediaVideo) ++firstVideo;
        ASSERT_LT(firstVideo, samples.size());
        EXPECT_EQ(samples[firstVideo].kind, f.videoConfigKind);
        EXPECT_EQ(samples[firstVideo].videoCodec, f.videoCodec);

        for (int32_t block : {1, 7, 188, 4096}) {
            SCOPED_TRACE(block);
            Rig rig(file, block);
            rig.run();
            expectSameStream(rig.receiver.samples(), samples);
        }
    }
}

TEST(MP4Demuxer, DashSegmentsAfterTheirInitSegment) {
    const Bytes init = demuxtest::readFile(fileDataPath("dash_init.m4s"));
    const Bytes seg1 = demuxtest::readFile(fileDataPath("dash_seg1.m4s"));
    const Bytes seg2 = demuxtest::readFile(fileDataPath("dash_seg2.m4s"));
    // ffprobe reads the segments as one file after the init segment.
    auto dir = std::string(::testing::TempDir()) + "/dash_joined.mp4";
    Bytes joined = init;
    joined.insert(joined.end(), seg1.begin(), seg1.end());
    joined.insert(joined.end(), seg2.begin(), seg2.end());
    {
        std::ofstream out(dir, std::ios::binary);
        out.write(reinterpret_cast<const char*>(joined.data()), long(joined.size()));
    }
    const ProbedFile probed = probe(dir);
    ASSERT_FALSE(probed.packets.empty());

    for (int32_t block : {7, 4096}) {
        SCOPED_TRACE(block);
        MP4Demuxer demuxer;
        Receiver receiver;
        demuxer.link(&receiver);
        std::vector<std::unique_ptr<SeekableBlockSource>> sources;
        int segments = 0;
        for (const Bytes* segment : {&init, &seg1, &seg2}) {
            sources.push_back(std::make_unique<SeekableBlockSource>(*segment, block));
            sources.back()->attach(&demuxer);
            demuxer.setPeer(sources.back().get());
            RecordingCompletion completion;
            const int32_t endsBefore = receiver.endCount();
            demuxer.parseHeader(&completion);
            for (int i = 0; i < 1000 && receiver.endCount() == endsBefore; ++i)
                if (demuxer.parse(1) != kDemuxOk) break;
            ASSERT_TRUE(completion.waitForOutcome());
            EXPECT_EQ(completion.doneCount, 1) << segments;
            ++segments;
        }
        const auto video = frames(receiver.samples(), kMediaVideo);
        std::vector<Probed> theirs;
        for (const Probed& p : probed.packets)
            if (p.stream == 0) theirs.push_back(p);
        ASSERT_EQ(video.size(), theirs.size());
        for (size_t i = 0; i < video.size(); ++i) {
            EXPECT_EQ(int64_t(video[i].payload.size()), theirs[i].size) << i;
            EXPECT_EQ(video[i].kind == kSampleKeyFrame, theirs[i].key) << i;
        }
        demuxer.link(nullptr);
        demuxer.setPeer(nullptr);
    }
}

// After a seek the stream starts with the configurations that precede the chosen point; the
// point is at or before the time asked for, and nothing is stamped before it.
TEST(MP4Demuxer, SeekStartsWithConfigurationsAtTheSyncPointAtOrBefore) {
    const Bytes file = demuxtest::readFile(fileDataPath("faststart.mp4"));
    Rig rig(file, 4096);
    rig.run();
    const auto all = rig.receiver.samples();
    std::vector<int64_t> keyTimes;
    for (const auto& s : all)
        if (s.kind == kSampleKeyFrame) keyTimes.push_back(s.time);
    ASSERT_GE(keyTimes.size(), 3u);

    const struct {
        int64_t time;
        int64_t latestPoint;  // the chosen point is at or before this
    } cases[] = {
        {keyTimes[1] + 1, keyTimes[1]},
        {keyTimes[2], keyTimes[2]},
        {-5, keyTimes[0]},  // before the first key frame: the first point
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        rig.receiver.clear();
        int64_t time = c.time, offset = -1;
        bool atEnd = true;
        ASSERT_EQ(rig.demuxer.timeToByteOffset(&time, &offset, &atEnd), kDemuxOk);
        EXPECT_FALSE(atEnd);
        EXPECT_LE(time, c.latestPoint);
        EXPECT_GT(offset, 0);
        ASSERT_EQ(rig.demuxer.seekToTime(c.time), kDemuxOk);
        EXPECT_TRUE(rig.drain());
        const auto after = rig.receiver.samples();
        ASSERT_GE(after.size(), 3u);
        if (c.time > keyTimes[0]) {
            EXPECT_EQ(after[0].kind, kSampleAudioConfig);
            EXPECT_EQ(after[1].kind, kSampleAVCConfig);
        }
        // Each stream starts with its configuration, whether it came before the point or after.
        for (int32_t type : {kMediaAudio, kMediaVideo}) {
            auto first =
                std::find_if(after.begin(), after.end(), [&](const RecordedSample& s) { return s.mediaType == type; });
            ASSERT_NE(first, after.end());
            EXPECT_EQ(first->kind, type == kMediaAudio ? kSampleAudioConfig : kSampleAVCConfig);
        }
        for (const auto& s : after) EXPECT_GE(s.time, time);
        const auto video = frames(after, kMediaVideo);
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(video[0].kind, kSampleKeyFrame);
        EXPECT_LE(video[0].time, std::max(c.latestPoint, keyTimes[0]));
        std::lock_guard<std::mutex> lock(rig.receiver.mutex);
        ASSERT_FALSE(rig.receiver.positions.empty());
        EXPECT_EQ(rig.receiver.positions.back(), time);
    }
}

// The file's last picture is the last sample its sync table lists: it is a key frame like every
// other listed one, and a seek anywhere after it lands on it.
TEST(MP4Demuxer, TheLastSyncSampleIsAKeyFrameAndTheLastSeekPoint) {
    const std::string path = fileDataPath("last_key_frame.mp4");
    const Bytes file = demuxtest::readFile(path);
    const ProbedFile probed = probe(path);
    Rig rig(file, 4096);
    rig.run();
    const auto video = frames(rig.receiver.samples(), kMediaVideo);
    std::vector<bool> listed;  // ffprobe reads a plain file's key flags from its sync table
    for (const Probed& p : probed.packets)
        if (probed.codecType.at(p.stream) == "video") listed.push_back(p.key);
    ASSERT_EQ(video.size(), listed.size());
    ASSERT_TRUE(listed.back()) << "the fixture no longer ends on a key frame";
    for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(video[i].kind == kSampleKeyFrame, listed[i]) << i;

    const int64_t lastKey = video.back().time;
    for (const int64_t time : {lastKey, lastKey + 1, lastKey + 10'000'000'000}) {
        SCOPED_TRACE(time);
        rig.receiver.clear();
        ASSERT_EQ(rig.demuxer.seekToTime(time), kDemuxOk);
        EXPECT_TRUE(rig.drain());
        const auto after = frames(rig.receiver.samples(), kMediaVideo);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].kind, kSampleKeyFrame);
        EXPECT_EQ(after[0].time, lastKey);
        EXPECT_EQ(after[0].payload, video.back().payload);
    }
}

TEST(MP4Demuxer, SegmentListOfWholeAndIndexedFiles) {
    {
        Rig rig(demuxtest::readFile(fileDataPath("faststart.mp4")), 4096);
        rig.run();
        std::vector<SegmentIndexEntry> list;
        ASSERT_EQ(rig.demuxer.getSegmentIndex(&list), kDemuxOk);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].offset, 0);
        EXPECT_GT(list[0].size, 0);
        EXPECT_NEAR(double(list[0].duration), 1.5e9, 0.1e9);
    }
    {
        Rig rig(demuxtest::readFile(fileDataPath("fragmented_sidx.mp4")), 4096);
        rig.demuxer.parseHeader(&rig.completion);
        ASSERT_EQ(rig.demuxer.parse(1), kDemuxOk);
        std::vector<SegmentIndexEntry> list;
        ASSERT_EQ(rig.demuxer.getSegmentIndex(&list), kDemuxOk);
        ASSERT_GE(list.size(), 2u);
        for (size_t i = 1; i < list.size(); ++i) {
            EXPECT_EQ(list[i].offset, list[i - 1].offset + list[i - 1].size);
            EXPECT_EQ(list[i].startTime, list[i - 1].startTime + list[i - 1].duration);
        }
        // A time inside the second reference gives that reference.
        int64_t time = list[1].startTime + list[1].duration / 2, offset = 0;
        bool atEnd = true;
        ASSERT_EQ(rig.demuxer.timeToByteOffset(&time, &offset, &atEnd), kDemuxOk);
        EXPECT_EQ(time, list[1].startTime);
        EXPECT_EQ(offset, list[1].offset);
        time = list.back().startTime + list.back().duration;
        EXPECT_EQ(rig.demuxer.timeToByteOffset(&time, &offset, &atEnd), MP4Demuxer::kNoSeekPoint);
    }
    MP4Demuxer idle;
    std::vector<SegmentIndexEntry> list;
    EXPECT_EQ(idle.getSegmentIndex(&list), MP4Demuxer::kNoSegmentIndex);
}

// A sample larger than the reader's cap is passed over whole and reported, never handed over cut.
TEST(MP4Demuxer, OversizedSampleIsSkippedWithAnError) {
    Bytes file = demuxtest::readFile(fileDataPath("faststart.mp4"));
    Rig plain(file, 4096);
    plain.run();
    const auto before = frames(plain.receiver.samples(), kMediaVideo);

    // The last entry of the first track's (the video's) sample size table: 20 MiB.
    const Bytes stsz{'s', 't', 's', 'z'};
    auto at = std::search(file.begin(), file.end(), stsz.begin(), stsz.end());
    ASSERT_NE(at, file.end());
    const size_t t = size_t(at - file.begin());
    const uint32_t count =
        uint32_t(file[t + 12]) << 24 | uint32_t(file[t + 13]) << 16 | uint32_t(file[t + 14]) << 8 | file[t + 15];
    const size_t last = t + 16 + 4 * (count - 1);
    const uint32_t big = 20u << 20;
    for (int i = 0; i < 4; ++i) file[last + size_t(i)] = uint8_t(big >> (24 - 8 * i));

    Rig rig(file, 4096);
    rig.run();
    const auto after = frames(rig.receiver.samples(), kMediaVideo);
    EXPECT_EQ(after.size() + 1, before.size());
    for (const auto& s : rig.receiver.samples()) EXPECT_LT(s.payload.size(), size_t(big));
    EXPECT_EQ(rig.receiver.errors(), std::vector<int32_t>{kDemuxParseError});
    EXPECT_EQ(rig.demuxer.oversizedReported(), 1u);
}

// A whole movie box over damaged media: tables overwritten, no media after it, media cut short.
// The demuxer fails its header or reports an error; it never ends as if the file were whole.
TEST(MP4Demuxer, DamagedFilesFailOrReportAnError) {
    const Bytes file = demuxtest::readFile(fileDataPath("faststart.mp4"));
    auto find = [&](const char* type, size_t from) {
        return size_t(std::search(file.begin() + long(from), file.end(), type, type + 4) - file.begin());
    };
    const size_t moov = find("moov", 0);
    ASSERT_LT(moov, file.size());
    const size_t moovEnd = moov - 4 +
                           (size_t(file[moov - 4]) << 24 | size_t(file[moov - 3]) << 16 | size_t(file[moov - 2]) << 8 |
                            size_t(file[moov - 1]));
    const size_t stbl = find("stbl", moov);
    ASSERT_LT(moovEnd, file.size());
    ASSERT_LT(stbl, moovEnd);
    Bytes garbled = file;
    for (size_t i = stbl + 4; i < stbl + 400 && i < moovEnd; ++i) garbled[i] = uint8_t(0xA5 ^ (i * 7));
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"garbled tables", garbled},
        {"no media after the movie box", Bytes(file.begin(), file.begin() + long(moovEnd))},
        {"media cut short", Bytes(file.begin(), file.begin() + long(moovEnd + (file.size() - moovEnd) / 2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.data, 4096);
        rig.demuxer.parseHeader(&rig.completion);
        ASSERT_TRUE(rig.completion.waitForOutcome());
        if (rig.completion.failedCount == 1) continue;
        for (int i = 0; i < 100000 && rig.receiver.endCount() == 0 && rig.receiver.errors().empty(); ++i)
            if (rig.demuxer.parse(1) != kDemuxOk) break;
        EXPECT_FALSE(rig.receiver.errors().empty())
            << rig.receiver.samples().size() << " samples, ended " << rig.receiver.endCount();
    }
}

// Inputs that are not MP4, or end early: a clear failure, and parse does not wait for ever.
TEST(MP4Demuxer, BadInputsFailTheHeaderAndParseReturns) {
    const Bytes faststart = demuxtest::readFile(fileDataPath("faststart.mp4"));
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"short", {0, 0, 0, 8, 'f', 't'}},
        {"unknown box", {0, 0, 0, 8, 'j', 'u', 'n', 'k', 0, 0}},
        {"moov box cut", Bytes(faststart.begin(), faststart.begin() + 600)},
        {"box size 7", {0, 0, 0, 7, 'f', 't', 'y', 'p', 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.data, 7);
        rig.demuxer.parseHeader(&rig.completion);
        EXPECT_NE(rig.demuxer.parse(1), kDemuxOk + 100);  // returns at all
        ASSERT_TRUE(rig.completion.waitForOutcome());
        EXPECT_EQ(rig.completion.failedCount + rig.completion.doneCount, 1);
        if (rig.completion.failedCount == 1) {
            EXPECT_NE(rig.completion.lastCode, 0);
            EXPECT_EQ(rig.demuxer.parse(1), kDemuxParseError);
        }
        for (const auto& s : rig.receiver.samples()) EXPECT_TRUE(s.ownedWhole);
    }
    MP4Demuxer unlinked;
    RecordingCompletion completion;
    unlinked.parseHeader(&completion);
    EXPECT_EQ(completion.lastCode, kDemuxNoStreamFormat);
    EXPECT_EQ(unlinked.parse(1), kDemuxParseError);
    demux::StreamFormat format;
    EXPECT_EQ(unlinked.getStreamFormat(&format), kDemuxNoStreamFormat);
}

// A stop while the header is still awaited fails it with 40.
TEST(MP4Demuxer, StopFailsAPendingHeader) {
    Rig rig(demuxtest::readFile(fileDataPath("faststart.mp4")), 1);
    rig.source.refuseSeeks();
    rig.demuxer.parseHeader(&rig.completion);
    rig.demuxer.stop();
    ASSERT_TRUE(rig.completion.waitForOutcome());
    EXPECT_EQ(rig.completion.failedCount + rig.completion.doneCount, 1);
    if (rig.completion.failedCount == 1) EXPECT_EQ(rig.completion.lastCode, kDemuxSourceAborted);
    EXPECT_TRUE(rig.source.stopped());
}

// The segment window: delivery ends once an audio and a video frame at or past its end were met.
TEST(MP4Demuxer, SegmentWindowEndsDelivery) {
    const Bytes file = demuxtest::readFile(fileDataPath("faststart.mp4"));
    Rig rig(file, 4096);
    rig.demuxer.setSegment(0, 500000000);
    rig.demuxer.parseHeader(&rig.completion);
    // The header's records set the window; the owner's window applies after it.
    ASSERT_EQ(rig.demuxer.parseFor(0, 1), kDemuxOk);
    rig.demuxer.setSegment(0, 500000000);
    EXPECT_TRUE(rig.drain());
    const auto samples = rig.receiver.samples();
    Rig full(file, 4096);
    full.run();
    EXPECT_LT(samples.size(), full.receiver.samples().size());
    int lateAudio = 0, lateVideo = 0;
    for (const auto& s : samples) {
        if (s.time < 500000000) continue;
        lateAudio += s.kind == kSampleAudioFrame;
        lateVideo += s.kind == kSampleKeyFrame || s.kind == kSampleFrame;
    }
    EXPECT_GE(lateAudio + lateVideo, 1);
}

}  // namespace

namespace {

// The audio sample entry's format names the codec of every audio sample and of the stream format.
TEST(MP4Demuxer, AudioEntryFormatsGiveTheirCodecs) {
    const Bytes original = demuxtest::readFile(fileDataPath("ac3.mp4"));
    const Bytes ac3{'a', 'c', '-', '3'};
    const auto at = std::search(original.begin(), original.end(), ac3.begin(), ac3.end());
    ASSERT_NE(at, original.end());
    const struct {
        const char* format;
        int32_t codec;
    } cases[] = {{"ac-3", kCodecAC3},  {"ec-3", kCodecEAC3}, {"dtsc", kCodecDTSC},
                 {"dtse", kCodecDTSE}, {"dtsh", kCodecDTSH}, {"dtsl", kCodecDTSL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Bytes file = original;
        std::copy(c.format, c.format + 4, file.begin() + (at - original.begin()));
        Rig rig(file, 4096);
        rig.run();
        const auto audio = frames(rig.receiver.samples(), kMediaAudio);
        ASSERT_FALSE(audio.empty());
        for (const auto& s : audio) EXPECT_EQ(s.audioCodec, c.codec);
        EXPECT_EQ(rig.receiver.format.audioCodec, c.codec);
    }
}

// parseFor pauses once the delivered time passes the span, and goes on from there.
TEST(MP4Demuxer, ParseForPausesAfterTheSpan) {
    Rig rig(demuxtest::readFile(fileDataPath("faststart.mp4")), 4096);
    rig.demuxer.parseHeader(&rig.completion);
    constexpr int64_t kSpan = 400000000;
    ASSERT_EQ(rig.demuxer.parseFor(0, kSpan), kDemuxOk);
    const auto first = rig.receiver.samples();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(rig.receiver.endCount(), 0);
    EXPECT_GT(first.back().time, kSpan);
    for (size_t i = 0; i + 1 < first.size(); ++i) EXPECT_LE(first[i].time, kSpan + 200000000) << i;
    EXPECT_TRUE(rig.drain());
    Rig whole(demuxtest::readFile(fileDataPath("faststart.mp4")), 4096);
    whole.run();
    expectSameStream(rig.receiver.samples(), whole.receiver.samples());
}

// A fragment that ends where an indexed segment starts holds the track there.
TEST(MP4Demuxer, FragmentEndingAtAnIndexedSegmentHoldsTheTrack) {
    Rig rig(demuxtest::readFile(fileDataPath("fragmented_sidx.mp4")), 4096);
    rig.run();
    std::vector<SegmentIndexEntry> list;
    ASSERT_EQ(rig.demuxer.getSegmentIndex(&list), kDemuxOk);
    std::lock_guard<std::mutex> lock(rig.receiver.mutex);
    ASSERT_FALSE(rig.receiver.holds.empty());
    for (int64_t offset : rig.receiver.holds)
        EXPECT_TRUE(
            std::any_of(list.begin(), list.end(), [&](const SegmentIndexEntry& e) { return e.offset == offset; }));
}

}  // namespace
