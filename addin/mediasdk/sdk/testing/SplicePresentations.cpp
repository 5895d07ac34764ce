#include "mediasdk/sdk/testing/SplicePresentations.h"

#include <chrono>
#include <fstream>

#include "testpeers/runprogram.h"

namespace mediasdk {

quenth::testpeers::PeerStatus writeTestHls(const std::filesystem::path& folder, const std::string& video, int seconds,
                                           int width, int height) {
    std::filesystem::create_directories(folder);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::vector<std::string> a = {"/usr/bin/ffmpeg",
                                        "-hide_banner",
                                        "-loglevel",
                                        "error",
                                        "-y",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        video + "=size=" + size + ":rate=25",
                                        "-f",
                                        "lavfi",
                                        "-i",
                                        "sine=frequency=440:sample_rate=44100",
                                        "-t",
                                        std::to_string(seconds),
                                        "-c:v",
                                        "libx264",
                                        "-preset",
                                        "ultrafast",
                                        "-pix_fmt",
                                        "yuv420p",
                                        "-g",
                                        "25",
                                        "-keyint_min",
                                        "25",
                                        "-sc_threshold",
                                        "0",
                                        "-c:a",
                                        "aac",
                                        "-b:a",
                                        "64k",
                                        "-f",
                                        "hls",
                                        "-hls_time",
                                        "2",
                                        "-hls_playlist_type",
                                        "vod",
                                        "-hls_segment_filename",
                                        (folder / "seg%d.ts").string(),
                                        (folder / "index.m3u8").string()};
    const auto r = quenth::testpeers::RunProgram(a, std::chrono::seconds(120));
    if (r.exit_code != 0) return quenth::testpeers::PeerStatus::Failed(r.Describe());
    return quenth::testpeers::PeerStatus::Ok();
}

std::vector<std::string> servedSegments(const std::filesystem::path& accessLog) {
    std::vector<std::string> out;
    std::ifstream in(accessLog);
    for (std::string line; std::getline(in, line);) {
        const size_t get = line.find("\"GET ");
        if (get == std::string::npos) continue;
        const size_t begin = get + 5;
        const std::string path = line.substr(begin, line.find(' ', begin) - begin);
        if (path.size() > 3 && path.compare(path.size() - 3, 3, ".ts") == 0) out.push_back(path);
    }
    return out;
}

}  // namespace mediasdk
