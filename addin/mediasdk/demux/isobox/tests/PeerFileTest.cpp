// Files made by ffmpeg (data/README.md), read by the box reader and by ffprobe: the same
// packets per stream (count, size, position, times, key frames) and the same stream facts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ParserFixture.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

using namespace boxfix;
using quenth::testpeers::RunProgram;

namespace {

struct Packet {
    int64_t pts = 0, dts = 0, size = 0, pos = 0;
    bool key = false;
};

std::string dataPath(const std::string& name) { return std::string(std::getenv("QUENTH_TEST_DATA")) + "/" + name; }

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool haveFFprobe() { return RunProgram({"/usr/bin/ffprobe", "-version"}, std::chrono::seconds(30)).exit_code == 0; }

std::vector<std::string> split(const std::string& line, char by) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, by)) out.push_back(field);
    return out;
}

// ffprobe's packets, by stream index.
std::map<int, std::vector<Packet>> probePackets(const std::string& path) {
    const auto r = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                               "packet=stream_index,pts,dts,size,pos,flags", "-of", "csv=p=0", path},
                              std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::map<int, std::vector<Packet>> packets;
    std::stringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto f = split(line, ',');
        if (f.size() < 6) continue;
        Packet p;
        p.pts = std::stoll(f[1]);
        p.dts = std::stoll(f[2]);
        p.size = std::stoll(f[3]);
        p.pos = std::stoll(f[4]);
        p.key = f[5][0] == 'K';
        packets[std::stoi(f[0])].push_back(p);
    }
    return packets;
}

std::map<std::string, std::string> probeStream(const std::string& path, int index) {
    const auto r = RunProgram(
        {"/usr/bin/ffprobe", "-v", "error", "-select_streams", std::to_string(index), "-show_entries",
         "stream=codec_name,width,height,profile,level,sample_rate,channels,time_base", "-of", "default=nw=1", path},
        std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::map<std::string, std::string> values;
    std::stringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Every answer of the reader, fragment after fragment, as the demuxer asks for them.
struct ReadOut {
    std::vector<isobox::SampleInfo> answers;
    int64_t announced = 0;  // the sum of totalSamples over the movie and its fragments
};

ReadOut readAll(Reader& r) {
    ReadOut out;
    EXPECT_TRUE(r.whole());
    out.answers = r.samples();
    out.announced = r.parser->fragmented ? 0 : r.parser->totalSamples;
    if (!r.parser->fragmented) return out;
    int64_t length = 0;
    r.source.getLength(&length);
    while (r.position() < length) {
        const int64_t before = r.position();
        if (!r.more()) {
            ADD_FAILURE() << "fragment at " << r.position();
            break;
        }
        const auto some = r.samples();
        out.answers.insert(out.answers.end(), some.begin(), some.end());
        // Stopped at a fragment's media data: its samples are counted; go on after it.
        if (r.parser->resumePosition > r.position()) {
            out.announced += r.parser->totalSamples;
            if (!r.parser->seek(r.source, r.parser->resumePosition)) break;
        }
        if (r.position() <= before) {
            ADD_FAILURE() << "no progress at " << before;
            break;
        }
    }
    return out;
}

bool isPseudo(int32_t kind) { return kind == 6 || kind == 7 || kind == 9 || kind == 12; }

void comparePackets(Reader& r, const ReadOut& out, const std::string& path) {
    const auto probed = probePackets(path);
    for (int track = 0; track < r.parser->trackCount; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const isobox::MP4Track& t = r.track(track);
        std::vector<isobox::SampleInfo> ours;
        for (const auto& s : out.answers)
            if (s.trackIndex == track && !isPseudo(s.kind)) ours.push_back(s);
        if (!t.enabled) {
            EXPECT_TRUE(ours.empty());
            continue;
        }
        const auto& theirs = probed.at(track);
        ASSERT_EQ(ours.size(), theirs.size());
        const auto stream = probeStream(path, track);
        const auto base = split(stream.at("time_base"), '/');
        const double nsPerTick = 1e9 * std::stod(base[0]) / std::stod(base[1]);
        for (size_t i = 0; i < ours.size(); ++i) {
            SCOPED_TRACE("packet " + std::to_string(i));
            EXPECT_EQ(ours[i].size, theirs[i].size);
            EXPECT_EQ(ours[i].offset, theirs[i].pos);
            // ffprobe shifts times by the edit list; the reader does not read edit lists.
            const double dts = double(theirs[i].dts - theirs[0].dts) * nsPerTick;
            const double pts = double(theirs[i].pts - theirs[0].dts) * nsPerTick;
            EXPECT_NEAR(double(ours[i].decodeTime - ours[0].decodeTime), dts, 2.0);
            EXPECT_NEAR(double(ours[i].decodeTime + ours[i].compositionOffset - ours[0].decodeTime), pts, 2.0);
            if (t.isVideo) EXPECT_EQ((ours[i].syncFlags & 1) != 0, theirs[i].key);
        }
    }
}

void compareStreams(Reader& r, const std::string& path) {
    for (int track = 0; track < r.parser->trackCount; ++track) {
        SCOPED_TRACE("track " + std::to_string(track));
        const isobox::MP4Track& t = r.track(track);
        const auto s = probeStream(path, track);
        if (t.isVideo) {
            EXPECT_EQ(t.displayWidth, std::stoi(s.at("width")));
            EXPECT_EQ(t.displayHeight, std::stoi(s.at("height")));
            const std::string codecs = t.codecString;
            const int level = std::stoi(s.at("level"));
            if (s.at("codec_name") == "h264") {
                static const std::map<std::string, std::string> kProfiles = {
                    {"High", "64"}, {"Main", "4d"}, {"Baseline", "42"}, {"Constrained Baseline", "42"}};
                EXPECT_EQ(codecs.substr(5, 2), kProfiles.at(s.at("profile")));
                EXPECT_EQ(std::stoi(codecs.substr(9, 2), nullptr, 16), level);
            } else {
                EXPECT_EQ(s.at("codec_name"), "hevc");
                EXPECT_EQ(codecs.substr(5, 2), "1.");  // Main
                EXPECT_NE(codecs.find(".L" + std::to_string(level)), std::string::npos) << codecs;
            }
        } else if (t.isAudio && t.enabled) {
            const isobox::MP4SampleEntry& e = t.sampleEntries[0];
            EXPECT_EQ(int(e.sampleRate), std::stoi(s.at("sample_rate")));
            if (s.at("codec_name") == "aac") {
                EXPECT_EQ(e.channelCount, std::stoi(s.at("channels")));
                EXPECT_STREQ(t.codecString, "mp4a.40.2");
            }
        }
    }
}

struct PeerFile {
    const char* name;
    bool fragmented;
    int32_t videoKind;
    int32_t audioKind;  // 0: no audio samples
    uint32_t accepted = isobox::kAcceptAllAudio;
};

const PeerFile kFiles[] = {
    {"faststart.mp4", false, 5, 13},
    {"moov_at_end.mp4", false, 5, 13},
    {"last_key_frame.mp4", false, 5, 13},  // its last picture is a key frame, the last sync sample
    {"fragmented.mp4", true, 5, 13},
    {"fragmented_sidx.mp4", true, 5, 13},
    {"fragmented_base_offset.mp4", true, 5, 13},
    {"hvc1.mp4", false, 8, 0},
    {"hev1.mp4", false, 8, 0},
    {"ac3.mp4", false, 5, 16},
    {"ac3.mp4", false, 5, 0, 0},
};

}  // namespace

TEST(IsoBoxPeerFiles, ReadAsFFprobeReadsThem) {
    if (!haveFFprobe()) GTEST_SKIP() << "ffprobe is not installed";
    for (const PeerFile& f : kFiles) {
        SCOPED_TRACE(f.name);
        const std::string path = dataPath(f.name);
        Reader r(readFile(path), f.accepted);
        const ReadOut out = readAll(r);
        EXPECT_EQ(r.parser->fragmented != 0, f.fragmented);
        EXPECT_FALSE(r.parser->stopped);
        EXPECT_EQ(out.announced, int64_t(out.answers.size()));
        bool sawVideo = false, sawAudio = false;
        for (const auto& s : out.answers) {
            sawVideo |= s.kind == f.videoKind;
            sawAudio |= f.audioKind != 0 && s.kind == f.audioKind;
        }
        EXPECT_TRUE(sawVideo);
        EXPECT_EQ(sawAudio, f.audioKind != 0);
        comparePackets(r, out, path);
        compareStreams(r, path);
    }
}

TEST(IsoBoxPeerFiles, DashSegmentsAfterTheirInitialisationSegment) {
    if (!haveFFprobe()) GTEST_SKIP() << "ffprobe is not installed";
    const Bytes init = readFile(dataPath("dash_init.m4s"));
    const Bytes first = readFile(dataPath("dash_seg1.m4s"));
    const Bytes second = readFile(dataPath("dash_seg2.m4s"));
    const Bytes all = cat({init, first, second});
    quenth::testpeers::TempDirectory folder("isobox-dash");
    const std::string joined = (folder.Path() / "joined.mp4").string();
    std::ofstream(joined, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), long(all.size()));

    Reader r(all);
    const ReadOut out = readAll(r);
    EXPECT_EQ(out.announced, int64_t(out.answers.size()));
    comparePackets(r, out, joined);
    // The second segment's index points at its own moof, and covers moof and mdat.
    ASSERT_EQ(r.parser->segmentReferenceCount, 1u);
    const int64_t secondStart = int64_t(init.size() + first.size());
    const int64_t moof = secondStart + 24 + int64_t(second[24 + 3]) + (int64_t(second[24 + 2]) << 8);
    EXPECT_EQ(r.parser->segmentReferences[0].offset, moof);
    EXPECT_EQ(r.parser->segmentReferences[0].referencedSize, int32_t(all.size()) - moof);
    // The first segment's index came in the same call as the movie.
    EXPECT_TRUE(r.parser->segmentAnchored);
}
