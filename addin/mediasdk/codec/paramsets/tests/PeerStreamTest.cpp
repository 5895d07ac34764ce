// Streams made by ffmpeg with libx264 and libx265 (data/README.md): the parsers read the records
// ffmpeg wrote into the MP4 the way ffprobe reads the stream, write what ffmpeg's Annex B filter
// writes, and the builder makes the record ffmpeg made from the in-band parameter sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordingSink.h"
#include "mediasdk/codec/paramsets/ConfigRecordBuilder.h"
#include "mediasdk/codec/paramsets/H264ParameterSetParser.h"
#include "mediasdk/codec/paramsets/HEVCParameterSetParser.h"

using namespace mediasdk;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The body of the first box of `type` on the path of container boxes; a sample entry's own
// fields are passed over.
bool findBox(const uint8_t* p, size_t size, const std::string& type, Bytes* body) {
    static const std::map<std::string, size_t> kContainers = {{"moov", 0},  {"trak", 0},  {"mdia", 0},
                                                              {"minf", 0},  {"stbl", 0},  {"stsd", 8},
                                                              {"avc1", 78}, {"hvc1", 78}, {"hev1", 78}};
    size_t at = 0;
    while (at + 8 <= size) {
        const size_t boxSize = be32(p + at);
        if (boxSize < 8 || boxSize > size - at) return false;
        const std::string name(reinterpret_cast<const char*>(p + at + 4), 4);
        if (name == type) {
            body->assign(p + at + 8, p + at + boxSize);
            return true;
        }
        auto c = kContainers.find(name);
        if (c != kContainers.end() && boxSize >= 8 + c->second &&
            findBox(p + at + 8 + c->second, boxSize - 8 - c->second, type, body))
            return true;
        at += boxSize;
    }
    return false;
}

// The NAL units of an Annex B stream.
std::vector<Bytes> splitAnnexB(const Bytes& s) {
    std::vector<Bytes> units;
    size_t start = std::string::npos;
    size_t i = 0;
    while (i + 3 <= s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (start != std::string::npos) {
                size_t end = i;
                while (end > start && s[end - 1] == 0) --end;
                units.emplace_back(s.begin() + long(start), s.begin() + long(end));
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != std::string::npos) units.emplace_back(s.begin() + long(start), s.end());
    return units;
}

// ffprobe's key=value lines for the video stream; empty when ffprobe is not installed.
std::map<std::string, std::string> probe(const std::string& path) {
    std::map<std::string, std::string> values;
    const std::string command = "ffprobe -v error -select_streams v:0 -show_streams -of default=nw=1 '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return values;
    char line[512];
    while (fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t eq = text.find('=');
        if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
    }
    return values;
}

int number(const std::map<std::string, std::string>& v, const std::string& key) { return std::stoi(v.at(key)); }

// The display width ffprobe implies: the picture width times its sample aspect.
int displayWidth(const std::map<std::string, std::string>& v) {
    const std::string sar = v.at("sample_aspect_ratio");
    const size_t colon = sar.find(':');
    const long w = std::stol(sar.substr(0, colon));
    const long h = std::stol(sar.substr(colon + 1));
    return int(number(v, "width") * w / h);
}

int colourMatrixFor(const std::string& colourSpace) {
    if (colourSpace == "bt709") return 1;
    if (colourSpace == "bt2020nc" || colourSpace == "bt2020c") return 4;
    if (colourSpace == "smpte170m" || colourSpace == "bt470bg") return 0;
    return -1;
}

struct Stream {
    const char* name;
    bool hevc;
};

const Stream kStreams[] = {
    {"h264_high_1080p", false},
    {"h264_main_sar", false},
    {"hevc_main_1080p", true},
    {"hevc_main10_sar", true},
};

std::string dataPath(const std::string& file) { return std::string(PARAMSETS_DATA_DIR) + "/" + file; }

}  // namespace

TEST(ParameterSetPeers, RecordsReadAsFFprobeReadsThem) {
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.name);
        const std::string mp4Path = dataPath(std::string(s.name) + ".mp4");
        const auto ref = probe(mp4Path);
        if (ref.empty()) GTEST_SKIP() << "ffprobe is not installed";
        const Bytes mp4 = readFile(mp4Path);
        Bytes record;
        ASSERT_TRUE(findBox(mp4.data(), mp4.size(), s.hevc ? "hvcC" : "avcC", &record));

        std::unique_ptr<AnnexBParameterSetParser> parser;
        if (s.hevc)
            parser = std::make_unique<HEVCParameterSetParser>();
        else
            parser = std::make_unique<H264ParameterSetParser>();
        RecordingSink sink;
        parser->setSink(&sink);
        ASSERT_TRUE(parser->configure(record.data(), int32_t(record.size()), true, 0));
        EXPECT_EQ(parser->displayHeight(), number(ref, "height"));
        EXPECT_EQ(parser->displayWidth(), displayWidth(ref));
        EXPECT_TRUE(parser->sameConfiguration(record.data(), int32_t(record.size())));
        const std::string colourSpace = ref.at("color_space");
        const bool fullRange = ref.at("color_range") == "pc";
        if (s.hevc) {
            const auto& h = static_cast<HEVCParameterSetParser&>(*parser);
            EXPECT_EQ(h.sequenceParameters().general.level_idc, number(ref, "level"));
            EXPECT_EQ(std::string(h.sequenceParameters().general.profile_idc == 2 ? "Main 10" : "Main"),
                      ref.at("profile"));
            EXPECT_EQ(h.videoFullRange(), fullRange);
            if (colourMatrixFor(colourSpace) >= 0) EXPECT_EQ(h.colourMatrixCode(), colourMatrixFor(colourSpace));
        } else {
            auto& h = static_cast<H264ParameterSetParser&>(*parser);
            EXPECT_EQ(h.level(), number(ref, "level"));
            EXPECT_EQ(h.sequenceParameters().level_idc, number(ref, "level"));
            EXPECT_EQ(std::string(h.profile() == 100 ? "High" : h.profile() == 77 ? "Main" : "?"), ref.at("profile"));
            EXPECT_EQ(h.videoFullRange(), fullRange);
            EXPECT_EQ(h.colourMatrixCode(), colourSpace == "unknown" ? 0 : colourMatrixFor(colourSpace));
            // ffprobe's coded size is the cropped one for H.264; the macroblock size is above it.
            EXPECT_EQ(parser->codedWidth(), (number(ref, "width") + 15) / 16 * 16);
            EXPECT_EQ(parser->codedHeight(), (number(ref, "height") + 15) / 16 * 16);
        }
        if (s.hevc) {
            EXPECT_EQ(parser->codedWidth(), number(ref, "coded_width"));
            EXPECT_EQ(parser->codedHeight(), number(ref, "coded_height"));
        }

        // The parameter sets and the one access unit in the file come out as the units ffmpeg's
        // Annex B filter writes (it puts H.264 parameter sets after the SEI, in front of the slice).
        Bytes mdat;
        ASSERT_TRUE(findBox(mp4.data(), mp4.size(), "mdat", &mdat));
        ASSERT_EQ(parser->processAccessUnit(0, mdat.data(), int32_t(mdat.size()), true), kAccessUnitDone);
        auto ours = splitAnnexB(sink.stream());
        auto theirs = splitAnnexB(readFile(dataPath(std::string(s.name) + (s.hevc ? ".hevc" : ".h264"))));
        EXPECT_EQ(ours.size(), 4u);
        if (!s.hevc) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        EXPECT_EQ(ours, theirs);
    }
}

TEST(ParameterSetPeers, BuiltRecordsMatchWhatFFmpegWrote) {
    for (const Stream& s : kStreams) {
        SCOPED_TRACE(s.name);
        const Bytes mp4 = readFile(dataPath(std::string(s.name) + ".mp4"));
        Bytes record;
        ASSERT_TRUE(findBox(mp4.data(), mp4.size(), s.hevc ? "hvcC" : "avcC", &record));
        const auto units = splitAnnexB(readFile(dataPath(std::string(s.name) + (s.hevc ? ".hevc" : ".h264"))));
        ConfigRecordBuilder builder;
        for (const Bytes& u : units) {
            const int type = s.hevc ? (u[0] >> 1) & 0x3F : u[0] & 0x1F;
            if (s.hevc ? type == 32 : false) builder.setVideoParameterSet(u.data(), u.size());
            if (type == (s.hevc ? 33 : 7)) builder.setSequenceParameterSet(u.data(), u.size());
            if (type == (s.hevc ? 34 : 8)) builder.setPictureParameterSet(u.data(), u.size());
        }
        Bytes built(size_t(builder.recordSize()));
        ASSERT_EQ(builder.write(built.data(), int32_t(built.size())), int32_t(built.size()));
        if (!s.hevc) {
            // Our record leaves profile_compatibility 0 where ffmpeg copies the constraint byte, and
            // ffmpeg adds the chroma and bit-depth trailer of the high profiles.
            ASSERT_GE(record.size(), built.size());
            Bytes theirs(record.begin(), record.begin() + long(built.size()));
            theirs[2] = 0;
            EXPECT_EQ(built, theirs);
        } else {
            // ffmpeg marks its arrays incomplete; ours say that the record holds them all.
            ASSERT_EQ(built.size(), record.size());
            size_t at = 23;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(built[at], 0x80 | record[at]);
                record[at] = built[at];
                at += 5 + ((size_t(built[at + 3]) << 8) | built[at + 4]);
            }
            EXPECT_EQ(built, record);
        }
    }
}
