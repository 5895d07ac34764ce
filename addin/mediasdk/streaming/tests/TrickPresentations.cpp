#include "TrickPresentations.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The key frames of one transport-stream file as ffprobe finds them: where each begins and where
// the next video packet begins.
struct KeyFrameRange {
    int64_t offset;
    int64_t length;
};

std::vector<KeyFrameRange> keyFrameRanges(const fs::path& file) {
    const std::string command =
        "ffprobe -v error -select_streams v -show_entries packet=pos,flags -of csv=p=0 '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<KeyFrameRange> out;
    if (pipe == nullptr) return out;
    char line[256];
    bool open = false;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const size_t comma = text.find(',');
        if (comma == std::string::npos) continue;
        const int64_t pos = std::atoll(text.c_str());
        if (open) {
            out.back().length = pos - out.back().offset;
            open = false;
        }
        if (text.compare(comma + 1, 1, "K") == 0) {
            out.push_back({pos, 0});
            open = true;
        }
    }
    pclose(pipe);
    if (open) out.pop_back();  // a key frame ending the file has no next packet to end its range
    return out;
}

}  // namespace

void writePresentation(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string command =
        "cd " + folder.string() +
        " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
        std::to_string(kTrickSeconds) +
        " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k -f hls -hls_time 2 "
        "-hls_playlist_type vod index.m3u8";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ostringstream iframes;
    iframes << "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
               "#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-I-FRAMES-ONLY\n";
    int keyFrames = 0;
    for (int segment = 0; segment < kTrickSeconds / 2; ++segment) {
        const std::string name = "index" + std::to_string(segment) + ".ts";
        const auto ranges = keyFrameRanges(folder / name);
        ASSERT_EQ(ranges.size(), 2u) << name;
        for (const auto& r : ranges) {
            iframes << "#EXTINF:1.000000,\n#EXT-X-BYTERANGE:" << r.length << "@" << r.offset << "\n" << name << "\n";
            ++keyFrames;
        }
    }
    iframes << "#EXT-X-ENDLIST\n";
    ASSERT_EQ(keyFrames, kTrickSeconds);
    std::ofstream(folder / "iframes.m3u8") << iframes.str();
    std::ofstream(folder / "master.m3u8")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x90\nindex.m3u8\n"
           "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=40000,RESOLUTION=160x90,URI=\"iframes.m3u8\"\n";
}

void writeDashTrickPresentation(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string source = "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
                               "-f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                               std::to_string(kTrickSeconds) +
                               " -c:v libx264 -preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -b:a 64k main.mp4";
    // Lossless: the trick representation's pictures are the main video's key frames, bit for bit.
    const std::string keys =
        "ffmpeg -hide_banner -loglevel error -skip_frame nokey -i main.mp4 -an "
        "-fps_mode passthrough -c:v libx264 -preset ultrafast -qp 0 -g 1 -pix_fmt yuv420p keys.mp4";
    const std::string dash = "ffmpeg -hide_banner -loglevel error -i main.mp4 -i keys.mp4 -map 0:v -map 0:a -map 1:v "
                             "-c copy -f dash -seg_duration 2 -use_template 1 -use_timeline 1 "
                             "-adaptation_sets 'id=0,streams=0 id=1,streams=1 id=2,streams=2' manifest.mpd";
    for (const std::string& step : {source, keys, dash}) {
        const std::string command = "cd " + folder.string() + " && " + step;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // ffmpeg marks nothing as trick mode: the third set becomes one by the DASH-IF property, its
    // representation by its playout rate and its independent pictures.
    std::ifstream in(folder / "manifest.mpd");
    std::string mpd((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t set = mpd.find("<AdaptationSet id=\"2\"");
    ASSERT_NE(set, std::string::npos) << mpd;
    const size_t setEnd = mpd.find('>', set);
    mpd.insert(setEnd + 1,
               "\n\t\t\t<EssentialProperty schemeIdUri=\"http://dashif.org/guidelines/trickmode\" value=\"1\"/>");
    const size_t representation = mpd.find("<Representation ", set);
    ASSERT_NE(representation, std::string::npos) << mpd;
    mpd.insert(representation + std::strlen("<Representation "), "maxPlayoutRate=\"32\" codingDependency=\"false\" ");
    std::ofstream(folder / "manifest.mpd") << mpd;
}
