#pragma once
// PlaybackPeers: the streams the end-to-end playback tests play, written by ffmpeg into a
// private temporary folder and served by nginx on a free loopback port, with what ffprobe and
// ffmpeg's framemd5 say of each.
//
//   PlaybackPeers peers;
//   QUENTH_START_PEER(peers.Start());             // writes the static streams, starts nginx
//   const std::string url = peers.Url(PlaybackPeers::kVodTs);
//   const StreamFacts& facts = peers.Facts(PlaybackPeers::kVodTs);   // frames, digests, ...
//   QUENTH_START_PEER(peers.StartLive());         // ffmpeg -re writing a sliding window
//
// Streams: VOD HLS in TS and fMP4 segments; a three-variant ladder whose variants nginx sends
// at the rates of LadderOptions (0: unlimited); a master whose first variant's segments answer
// 503 while its backup serves the same media; a live HLS sliding window; a progressive MP4; a
// DASH VOD. All share one source: testsrc2 and a 440 Hz sine, kSeconds long (the ladder
// kLadderSeconds).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace quenth::testpeers {

// What ffprobe and ffmpeg read from one stream.
struct StreamFacts {
    int64_t videoFrames = 0;
    int64_t audioFrames = 0;  // coded audio frames (packets)
    int32_t sampleRate = 0;
    int32_t width = 0;
    int32_t height = 0;
    double duration = 0;  // seconds
    // One entry per video frame in presentation order: its time and its yuv420p MD5.
    struct Frame {
        int64_t timeNs = 0;
        std::string digest;
    };
    std::vector<Frame> frames;
};

struct LadderOptions {
    // nginx's limit_rate for each variant's folder, in bytes per second; 0 leaves it unlimited.
    int64_t limitBytesPerSecond[3] = {0, 0, 48 * 1024};
};

class PlaybackPeers {
public:
    enum Stream { kVodTs, kVodFmp4, kLadder, kFailover, kProgressive, kDash, kLive };
    static constexpr int kSeconds = 6;
    static constexpr int kFrameRate = 25;
    static constexpr int kSampleRate = 44100;
    // The ladder's variants: width, height and video bitrate (bits per second).
    struct Variant {
        int width;
        int height;
        int64_t bitrate;
    };
    static constexpr Variant kVariants[3] = {{160, 90, 100000}, {320, 180, 300000}, {640, 360, 900000}};
    // The ladder is longer than the other streams: a bitrate switcher decides once a segment (2 s),
    // needs a few of them to come down and climb again, and decides nothing in a recorded
    // period's last 15 s.
    static constexpr int kLadderSeconds = 30;
    // What a test writes under Root() / "slow" nginx sends at this rate (bytes per second).
    static constexpr int64_t kSlowBytesPerSecond = 48 * 1024;

    explicit PlaybackPeers(LadderOptions ladder = {});
    ~PlaybackPeers();
    PlaybackPeers(const PlaybackPeers&) = delete;
    PlaybackPeers& operator=(const PlaybackPeers&) = delete;

    // Writes every static stream and starts nginx, once per fixture (later calls find both done).
    PeerStatus Start();
    // Starts ffmpeg -re writing the live window and waits until its playlist lists
    // minimumSegments segments.
    PeerStatus StartLive(int minimumSegments = 3, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    void StopLive();

    // The URL of a stream's main manifest (or file).
    std::string Url(Stream stream) const;
    std::string UrlOf(const std::string& path) const { return m_server.url(path); }
    // The folder nginx serves.
    const std::filesystem::path& Root() const { return m_www.Path(); }
    // The path and query of every request nginx has answered, in the order they ended.
    std::vector<std::string> RequestedPaths() const;
    // The live playlist's media sequence and segment names as they are now.
    std::vector<std::string> LiveSegments(int64_t* mediaSequence = nullptr) const;
    // What ffprobe and framemd5 say of a static stream, read once over HTTP and kept.
    const StreamFacts& Facts(Stream stream);

    static StreamFacts Probe(const std::string& url);
    // One GET with curl: the HTTP status and the average download speed in bytes per second.
    static std::pair<int, double> Fetch(const std::string& url);

private:
    PeerStatus Write();
    std::string ServerLines() const;

    LadderOptions m_ladder;
    TempDirectory m_www;
    TempDirectory m_logs;  // before the server, whose configuration names it
    NginxFolderServer m_server;
    bool m_written = false;
    pid_t m_live = -1;
    std::map<Stream, StreamFacts> m_facts;
};

}  // namespace quenth::testpeers
