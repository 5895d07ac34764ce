// Files written through the recording interface, read back by FFmpeg and by our own reader. The
// samples come from a movie made by FFmpeg, read with our reader and checked against ffprobe first.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "BoxTestUtil.h"
#include "media/boxes/MediaBoxes.h"
#include "media/boxes/MovieBoxes.h"
#include "media/boxes/Recording.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/SampleTimingBoxes.h"
#include "media/boxes/TrackBoxes.h"
#include "media/boxes/testing/MovieSamples.h"

namespace {

using namespace boxtest;

using Sample = MovieSample;
using Track = MovieTrack;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What a command prints on standard output, and its exit status.
std::string RunCommand(const std::string& command, int* status) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

std::vector<Track> ReadTracks(const std::string& bytes) {
    MemoryMediaFile file(bytes);
    return readMovieSamples(&file);
}

// ffprobe's packets per stream: size, dts in the stream's time base counted from the first packet,
// and the key flag.
std::map<int, std::vector<std::string>> ProbePackets(const std::string& path) {
    int status = 0;
    const std::string out = RunCommand(
        "ffprobe -v error -show_entries packet=stream_index,size,dts,flags -of compact=p=0 '" + path + "'", &status);
    EXPECT_EQ(status, 0);
    std::map<int, std::vector<std::string>> packets;
    std::map<int, long long> first;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) {
            const size_t eq = part.find('=');
            if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        if (fields.count("stream_index") == 0) continue;
        const int stream = std::stoi(fields["stream_index"]);
        const long long dts = std::stoll(fields["dts"]);
        if (first.count(stream) == 0) first[stream] = dts;
        packets[stream].push_back(fields["size"] + " " + std::to_string(dts - first[stream]) + " " +
                                  (fields["flags"].find('K') != std::string::npos ? "K" : "_"));
    }
    return packets;
}

std::vector<std::string> Expected(const Track& t) {
    std::vector<std::string> out;
    for (const Sample& s : t.samples) {
        out.push_back(std::to_string(s.size) + " " + std::to_string(s.dts - t.samples[0].dts) + " " +
                      (s.key ? "K" : "_"));
    }
    return out;
}

// The parameter sets of an avcC box, and the AudioSpecificConfig of an esds box.
struct AvcSets {
    uint8_t profile, compatibility, level;
    std::vector<std::vector<uint8_t>> sps, pps;
};

AvcSets ParseAvcC(const std::vector<uint8_t>& b) {
    AvcSets s{b.at(9), b.at(10), b.at(11), {}, {}};
    size_t at = 13;
    for (int kind = 0; kind < 2; ++kind) {
        const int count = kind == 0 ? (b.at(at++) & 0x1F) : b.at(at++);
        for (int i = 0; i < count; ++i) {
            const size_t length = (size_t{b.at(at)} << 8) | b.at(at + 1);
            (kind == 0 ? s.sps : s.pps).emplace_back(b.begin() + long(at + 2), b.begin() + long(at + 2 + length));
            at += 2 + length;
        }
    }
    return s;
}

std::vector<uint8_t> AudioSpecificConfig(const std::vector<uint8_t>& esds) {
    for (size_t at = 12; at + 2 < esds.size();) {
        const uint8_t tag = esds[at++];
        size_t length = 0;
        while (at < esds.size()) {
            const uint8_t b = esds[at++];
            length = (length << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        if (tag == 0x05) return {esds.begin() + long(at), esds.begin() + long(at + length)};
        if (tag == 0x03) {
            at += 3;
        } else if (tag == 0x04) {
            at += 13;
        } else {
            at += length;
        }
    }
    return {};
}

class PeerRoundTripTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/z4vboxes_peer.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_input = ReadFile(std::string(Z4V_TEST_DATA) + "/baseline.mp4");
        ASSERT_FALSE(m_input.empty());
        m_tracks = ReadTracks(m_input);
        ASSERT_EQ(m_tracks.size(), 2u);
    }
    void TearDown() override {
        int status = 0;
        if (!m_dir.empty() && getenv("Z4V_KEEP") == nullptr) RunCommand("rm -rf '" + m_dir + "'", &status);
    }

    // Writes the input's samples through the recording interface, interleaved by time.
    std::string Record(const std::string& name, bool fragmented, uint64_t videoShiftMs) {
        const std::string path = m_dir + "/" + name;
        MemoryMediaFile file;
        MovieWriterHandle movie;
        movie.open(&file, fillMovieParams(fragmented, 0, currentBoxDateTime(), currentBoxDateTime(), 1, 1, 1000, {}),
                   nullptr);
        std::vector<TrackHandle*> handles;
        for (const Track& t : m_tracks) {
            const bool video = t.handler == BoxType("vide");
            const char* label = video ? "VideoHandler" : "SoundHandler";
            TrackParams p = fillTrackParams(t.handler, 1, t.timescale, currentBoxDateTime(), currentBoxDateTime(), {},
                                            float(t.width), float(t.height), video ? 0 : 1, "eng", 12, 0);
            handles.push_back(addTrack(
                movie, p, video ? fillTrackCapacityParams(1, 50, 1000) : fillTrackCapacityParams(1, 10000, 10000),
                uint32_t(t.samples.size()), reinterpret_cast<const uint8_t*>(label)));
            uint8_t* box = nullptr;
            uint32_t size = 0;
            if (video) {
                const AvcSets sets = ParseAvcC(t.decoderBox);
                AvcConfigRecord avc(sets.profile, sets.compatibility, sets.level, 4, uint8_t(sets.sps.size()),
                                    uint8_t(sets.pps.size()));
                for (const auto& s : sets.sps) EXPECT_EQ(avc.addSequenceParameterSet(s.data(), uint32_t(s.size())), 0u);
                for (const auto& s : sets.pps) EXPECT_EQ(avc.addPictureParameterSet(s.data(), uint32_t(s.size())), 0u);
                EXPECT_EQ(buildAvcConfigBox(avc, &box, &size), 0u);
                VideoDescriptionParams d = fillVideoDescription(BoxType("H264"), size, t.width, t.height);
                selectSampleDescription(movie, handles.back(),
                                        setSampleDescription(movie, handles.back(), d, SampleBuffer{box}));
            } else {
                const std::vector<uint8_t> asc = AudioSpecificConfig(t.decoderBox);
                EXPECT_FALSE(asc.empty());
                EXPECT_EQ(buildEsdsBox(EsdsConfig(asc.data(), uint32_t(asc.size()), 0, 32000), &box, &size), 0u);
                AudioDescriptionParams d =
                    fillAudioDescription(BoxType("mp4a"), size, t.sampleRate, uint16_t(t.channels), 16);
                selectSampleDescription(movie, handles.back(),
                                        setSampleDescription(movie, handles.back(), d, SampleBuffer{box}));
            }
            delete[] box;
        }
        // Interleave by time, as a recorder hands samples over.
        std::vector<size_t> next(m_tracks.size(), 0);
        for (;;) {
            size_t best = m_tracks.size();
            double bestTime = 0;
            for (size_t i = 0; i < m_tracks.size(); ++i) {
                if (next[i] >= m_tracks[i].samples.size()) continue;
                const double time = double(m_tracks[i].samples[next[i]].dts) / m_tracks[i].timescale;
                if (best == m_tracks.size() || time < bestTime) best = i, bestTime = time;
            }
            if (best == m_tracks.size()) break;
            const Track& t = m_tracks[best];
            const Sample& s = t.samples[next[best]++];
            const uint64_t shift = t.handler == BoxType("vide") ? videoShiftMs * t.timescale / 1000 : 0;
            SampleParams p = fillSampleParams(t.handler, s.size, MediaTime{s.dts + shift, t.timescale},
                                              s.key ? kSampleSync : kSampleOrdinary);
            p.compositionOffset = s.cts;
            writeSample(movie, handles[best], SampleBuffer{reinterpret_cast<const uint8_t*>(m_input.data() + s.offset)},
                        p);
        }
        movie.flush();
        movie.close();
        std::ofstream(path, std::ios::binary) << file.bytes();
        return path;
    }

    void ExpectDecodesCleanly(const std::string& path) {
        int status = 0;
        const std::string errors = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors, "");
    }

    std::string m_dir;
    std::string m_input;
    std::vector<Track> m_tracks;
};

TEST_F(PeerRoundTripTest, OurReadingAgreesWithFFprobe) {
    // With B-frames, so that composition offsets are read too.
    const std::string path = std::string(Z4V_TEST_DATA) + "/faststart.mp4";
    const std::vector<Track> tracks = ReadTracks(ReadFile(path));
    ASSERT_EQ(tracks.size(), 2u);
    const auto packets = ProbePackets(path);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets.at(0), Expected(tracks[0]));
    EXPECT_EQ(packets.at(1), Expected(tracks[1]));
    int status = 0;
    const std::string pts = RunCommand(
        "ffprobe -v error -select_streams v -show_entries packet=pts,dts -of csv=p=0 '" + path + "'", &status);
    std::istringstream lines(pts);
    for (const Sample& s : tracks[0].samples) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        const long long p = std::stoll(line.substr(0, line.find(','))), d = std::stoll(line.substr(line.find(',') + 1));
        EXPECT_EQ(p - d, s.cts);
    }
}

TEST_F(PeerRoundTripTest, ProgressiveRecordingReadsBack) {
    const std::string path = Record("progressive.mp4", false, 0);
    ExpectDecodesCleanly(path);
    int status = 0;
    const std::string streams =
        RunCommand("ffprobe -v error -show_entries stream=codec_name,codec_tag_string,width,height,"
                   "sample_rate,channels,nb_frames -of csv=p=0 '" +
                       path + "'",
                   &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(streams, "h264,avc1,160,120,10\naac,mp4a,44100,1,45\n");
    const std::string brand = RunCommand("ffprobe -v error -show_entries format_tags=major_brand,minor_version,"
                                         "compatible_brands -of csv=p=0 '" +
                                             path + "'",
                                         &status);
    EXPECT_EQ(brand, "z4v ,1,isommp42m4v \n");
    const auto packets = ProbePackets(path);
    EXPECT_EQ(packets.at(0), Expected(m_tracks[0]));
    EXPECT_EQ(packets.at(1), Expected(m_tracks[1]));
    // Our own reader: the same samples, bytes included.
    const std::string written = ReadFile(path);
    const std::vector<Track> back = ReadTracks(written);
    ASSERT_EQ(back.size(), 2u);
    for (size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(back[i].samples.size(), m_tracks[i].samples.size());
        for (size_t k = 0; k < back[i].samples.size(); ++k) {
            const Sample& a = back[i].samples[k];
            const Sample& b = m_tracks[i].samples[k];
            EXPECT_EQ(std::vector<uint64_t>({a.size, a.dts, a.cts, a.key}),
                      std::vector<uint64_t>({b.size, b.dts, b.cts, b.key}));
            EXPECT_EQ(written.substr(a.offset, a.size), m_input.substr(b.offset, b.size));
        }
    }
}

TEST_F(PeerRoundTripTest, LateVideoStartsAfterItsEmptyEdit) {
    const std::string path = Record("late.mp4", false, 500);
    ExpectDecodesCleanly(path);
    int status = 0;
    const std::string start = RunCommand(
        "ffprobe -v error -select_streams v -show_entries stream=start_time -of csv=p=0 '" + path + "'", &status);
    EXPECT_NEAR(std::stod(start), 0.5, 0.01);
}

TEST_F(PeerRoundTripTest, FragmentedRecordingReadsBack) {
    const std::string path = Record("fragmented.mp4", true, 0);
    ExpectDecodesCleanly(path);
    const auto packets = ProbePackets(path);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets.at(0), Expected(m_tracks[0]));
    EXPECT_EQ(packets.at(1), Expected(m_tracks[1]));
    int status = 0;
    const std::string boxes =
        RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'", &status);
    EXPECT_NEAR(std::stod(boxes), 1.0, 0.05);
}

}  // namespace
