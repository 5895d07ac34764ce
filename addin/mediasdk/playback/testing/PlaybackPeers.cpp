#include "mediasdk/playback/testing/PlaybackPeers.h"

#include <fstream>
#include <sstream>

#include "testpeers/nginxconfig.h"
#include "testpeers/runprogram.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

namespace quenth::testpeers {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kFfprobe = "/usr/bin/ffprobe";
constexpr auto kToolTimeout = 120s;

const char* const kPaths[] = {"/vod_ts/index.m3u8",    "/vod_fmp4/index.m3u8",   "/ladder/master.m3u8",
                              "/failover/master.m3u8", "/progressive/video.mp4", "/dash/manifest.mpd",
                              "/live/index.m3u8"};

// The shared source: kSeconds of testsrc2 at the given size and a sine, as ffmpeg input options.
std::vector<std::string> sourceInputs(int width, int height, bool realTime, int seconds) {
    std::vector<std::string> a = {kFfmpeg, "-hide_banner", "-loglevel", "error", "-y"};
    if (realTime) a.push_back("-re");
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    a.insert(a.end(), {"-f", "lavfi", "-i"});
    a.push_back("testsrc2=size=" + size + ":rate=" + std::to_string(PlaybackPeers::kFrameRate));
    if (realTime) a.push_back("-re");
    a.insert(a.end(), {"-f", "lavfi", "-i"});
    a.push_back("sine=frequency=440:sample_rate=" + std::to_string(PlaybackPeers::kSampleRate));
    a.push_back("-t");
    a.push_back(std::to_string(seconds));
    return a;
}

// x264 with a key frame every second and AAC, at the given video bitrate (0: the codec's choice).
void appendCodecs(std::vector<std::string>& a, int64_t bitrate) {
    for (const char* s : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-keyint_min",
                          "25", "-sc_threshold", "0", "-c:a", "aac", "-b:a", "64k"})
        a.push_back(s);
    if (bitrate > 0) {
        a.push_back("-b:v");
        a.push_back(std::to_string(bitrate));
        a.push_back("-maxrate");
        a.push_back(std::to_string(bitrate));
        a.push_back("-bufsize");
        a.push_back(std::to_string(bitrate));
    }
}

PeerStatus run(std::vector<std::string> arguments) {
    const ProgramResult r = RunProgram(arguments, kToolTimeout);
    if (r.exit_code != 0) return PeerStatus::Failed(r.Describe());
    return PeerStatus::Ok();
}

PeerStatus writeHls(const fs::path& folder, int width, int height, int64_t bitrate, bool fmp4,
                    int seconds = PlaybackPeers::kSeconds) {
    fs::create_directories(folder);
    std::vector<std::string> a = sourceInputs(width, height, false, seconds);
    appendCodecs(a, bitrate);
    for (const char* s : {"-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod"}) a.push_back(s);
    if (fmp4) {
        for (const char* s : {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4"}) a.push_back(s);
        a.push_back("-hls_segment_filename");
        a.push_back((folder / "seg%d.m4s").string());
    } else {
        a.push_back("-hls_segment_filename");
        a.push_back((folder / "seg%d.ts").string());
    }
    a.push_back((folder / "index.m3u8").string());
    return run(a);
}

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string master(const std::vector<std::pair<std::string, PlaybackPeers::Variant>>& entries) {
    std::ostringstream m;
    m << "#EXTM3U\n#EXT-X-VERSION:3\n";
    for (const auto& [uri, v] : entries)
        m << "#EXT-X-STREAM-INF:BANDWIDTH=" << v.bitrate + 64000 << ",RESOLUTION=" << v.width << "x" << v.height
          << ",CODECS=\"avc1.42c01e,mp4a.40.2\"\n"
          << uri << "\n";
    return m.str();
}

}  // namespace

PlaybackPeers::PlaybackPeers(LadderOptions ladder)
    : m_ladder(ladder), m_www("playback-www"), m_logs("playback-logs"),
      m_server("nginx-playback", m_www.Path(), ServerLines(), "  log_format requests '$request_uri';\n") {}

PlaybackPeers::~PlaybackPeers() {
    StopLive();
    m_server.Stop();
}

std::string PlaybackPeers::ServerLines() const {
    std::ostringstream lines;
    // Every request's path, in the order the requests ended, for tests of what a player asked for.
    lines << "    access_log " << NginxQuoted(m_logs.Path() / "requests.log") << " requests;\n";
    // With its default output buffers (2 x 32k) nginx paces a limited response in bursts of two
    // buffers and then a second of silence. A bandwidth meter that samples every 500 ms reads a
    // silent window as no bandwidth at all, and a download that ends after one leaves the
    // switcher without a measurement at that segment boundary; in phase with the segments,
    // every boundary. Small buffers make the limited link steady, like a slow line.
    for (int i = 0; i < 3; ++i)
        if (m_ladder.limitBytesPerSecond[i] > 0)
            lines << "    location /ladder/v" << i << "/ { limit_rate " << m_ladder.limitBytesPerSecond[i]
                  << "; output_buffers 1 4k; }\n";
    // A slow line for streams a test writes: what lies under /slow/ comes at kSlowBytesPerSecond.
    lines << "    location /slow/ { limit_rate " << kSlowBytesPerSecond << "; output_buffers 1 4k; }\n";
    // The primary's playlist loads; every segment it names fails.
    lines << "    location ~ ^/failover/primary/.*\\.ts$ { return 503; }\n";
    lines << "    location /live/ { add_header Cache-Control no-cache; }\n";
    // The static streams again under /player-agent/, whose segments only a session that names its
    // player in the User-Agent ("<player>; <product>") is given; the manifests for everyone.
    lines << "    location ~ ^/player-agent/.*\\.(ts|m4s|mp4)$ { if ($http_user_agent !~ \"; \") { return 403; }"
             " rewrite ^/player-agent/(.*)$ /$1 break; }\n";
    lines << "    location /player-agent/ { rewrite ^/player-agent/(.*)$ /$1 break; }\n";
    return lines.str();
}

std::vector<std::string> PlaybackPeers::RequestedPaths() const {
    std::vector<std::string> paths;
    std::ifstream in(m_logs.Path() / "requests.log");
    for (std::string line; std::getline(in, line);) paths.push_back(line);
    return paths;
}

PeerStatus PlaybackPeers::Write() {
    if (m_written) return PeerStatus::Ok();
    const fs::path root = m_www.Path();
    PeerStatus status = writeHls(root / "vod_ts", 160, 90, 0, false);
    if (status.ok()) status = writeHls(root / "vod_fmp4", 160, 90, 0, true);
    for (int i = 0; status.ok() && i < 3; ++i)
        status = writeHls(root / "ladder" / ("v" + std::to_string(i)), kVariants[i].width, kVariants[i].height,
                          kVariants[i].bitrate, false, kLadderSeconds);
    if (!status.ok()) return status;
    writeText(
        root / "ladder" / "master.m3u8",
        master({{"v0/index.m3u8", kVariants[0]}, {"v1/index.m3u8", kVariants[1]}, {"v2/index.m3u8", kVariants[2]}}));
    // The same variant twice: the backup follows the primary with the same attributes.
    for (const char* name : {"primary", "backup"}) {
        fs::create_directories(root / "failover" / name);
        for (const auto& entry : fs::directory_iterator(root / "vod_ts"))
            fs::copy_file(entry.path(), root / "failover" / name / entry.path().filename());
    }
    const Variant small{160, 90, 100000};
    writeText(root / "failover" / "master.m3u8", master({{"primary/index.m3u8", small}, {"backup/index.m3u8", small}}));

    fs::create_directories(root / "progressive");
    std::vector<std::string> a = sourceInputs(160, 90, false, kSeconds);
    appendCodecs(a, 0);
    for (const char* s : {"-movflags", "+faststart"}) a.push_back(s);
    a.push_back((root / "progressive" / "video.mp4").string());
    if (status = run(a); !status.ok()) return status;

    fs::create_directories(root / "dash");
    a = sourceInputs(160, 90, false, kSeconds);
    appendCodecs(a, 0);
    for (const char* s : {"-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "0"})
        a.push_back(s);
    a.push_back((root / "dash" / "manifest.mpd").string());
    if (status = run(a); !status.ok()) return status;
    fs::create_directories(root / "live");
    m_written = true;
    return PeerStatus::Ok();
}

PeerStatus PlaybackPeers::Start() {
    PeerStatus status = Write();
    if (!status.ok()) return status;
    // Suites share one fixture: the second test finds nginx running.
    if (m_server.IsRunning()) return PeerStatus::Ok();
    return m_server.Start();
}

PeerStatus PlaybackPeers::StartLive(int minimumSegments, std::chrono::milliseconds timeout) {
    if (m_live > 0) return PeerStatus::Ok();
    const fs::path folder = m_www.Path() / "live";
    // A window of an earlier run would count as ready: each run starts from an empty folder.
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Long enough for any test; StopLive ends it.
    std::vector<std::string> a = sourceInputs(160, 90, true, 600);
    appendCodecs(a, 0);
    for (const char* s :
         {"-f", "hls", "-hls_time", "1", "-hls_list_size", "4", "-hls_flags", "delete_segments+temp_file"})
        a.push_back(s);
    a.push_back("-hls_segment_filename");
    a.push_back((folder / "seg%d.ts").string());
    a.push_back((folder / "index.m3u8").string());
    std::string error;
    m_live = SpawnProcess(a, folder, {}, folder / "ffmpeg.out", folder / "ffmpeg.err", &error);
    if (m_live < 0) return PeerStatus::Failed("ffmpeg -re did not start: " + error);
    // ffmpeg writes the playlist as files; there is no event to wait on.
    const bool ready = PollUntil([&] { return int(LiveSegments().size()) >= minimumSegments; }, timeout, 50ms);
    if (!ready) {
        std::ifstream err(folder / "ffmpeg.err");
        std::stringstream text;
        text << err.rdbuf();
        StopLive();
        return PeerStatus::Failed("the live playlist did not fill: " + text.str());
    }
    return PeerStatus::Ok();
}

void PlaybackPeers::StopLive() {
    if (m_live <= 0) return;
    ReapProcessGroup(m_live);
    m_live = -1;
}

std::vector<std::string> PlaybackPeers::LiveSegments(int64_t* mediaSequence) const {
    std::ifstream in(m_www.Path() / "live" / "index.m3u8");
    std::vector<std::string> segments;
    const std::string tag = "#EXT-X-MEDIA-SEQUENCE:";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(tag, 0) == 0 && mediaSequence != nullptr) *mediaSequence = std::stoll(line.substr(tag.size()));
        if (!line.empty() && line[0] != '#') segments.push_back(line);
    }
    return segments;
}

std::string PlaybackPeers::Url(Stream stream) const { return m_server.url(kPaths[stream]); }

const StreamFacts& PlaybackPeers::Facts(Stream stream) {
    auto found = m_facts.find(stream);
    if (found != m_facts.end()) return found->second;
    // The ladder's facts are those of its first variant, the failover's those of its backup.
    std::string url = Url(stream);
    if (stream == kLadder) url = m_server.url("/ladder/v0/index.m3u8");
    if (stream == kFailover) url = m_server.url("/failover/backup/index.m3u8");
    return m_facts[stream] = Probe(url);
}

std::pair<int, double> PlaybackPeers::Fetch(const std::string& url) {
    const ProgramResult r = RunProgram(
        {"/usr/bin/curl", "-sS", "-o", "/dev/null", "-w", "%{http_code} %{speed_download}", url}, kToolTimeout);
    int code = 0;
    double speed = 0;
    std::istringstream(r.output) >> code >> speed;
    return {code, speed};
}

StreamFacts PlaybackPeers::Probe(const std::string& url) {
    StreamFacts facts;
    auto fields = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> out;
        const ProgramResult r = RunProgram(arguments, kToolTimeout);
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream parts(line);
            for (std::string part; std::getline(parts, part, ',');) out.push_back(part);
        }
        return out;
    };
    const auto video = fields({kFfprobe, "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                               "stream=nb_read_packets,width,height", "-of", "csv=p=0", url});
    if (video.size() >= 3) {
        facts.width = std::stoi(video[0]);
        facts.height = std::stoi(video[1]);
        facts.videoFrames = std::stoll(video[2]);
    }
    const auto audio = fields({kFfprobe, "-v", "error", "-select_streams", "a:0", "-count_packets", "-show_entries",
                               "stream=sample_rate,nb_read_packets", "-of", "csv=p=0", url});
    if (audio.size() >= 2) {
        facts.sampleRate = std::stoi(audio[0]);
        facts.audioFrames = std::stoll(audio[1]);
    }
    const auto format = fields({kFfprobe, "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", url});
    if (!format.empty()) facts.duration = std::stod(format[0]);

    const ProgramResult md5 =
        RunProgram({kFfmpeg, "-v", "error", "-i", url, "-map", "0:v:0", "-pix_fmt", "yuv420p", "-f", "framemd5", "-"},
                   kToolTimeout);
    int64_t numerator = 1;
    int64_t denominator = 1;
    std::istringstream lines(md5.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("#tb 0: ", 0) == 0) {
            const std::string tb = line.substr(7);
            numerator = std::stoll(tb.substr(0, tb.find('/')));
            denominator = std::stoll(tb.substr(tb.find('/') + 1));
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');) parts.push_back(cell);
        if (parts.size() < 6) continue;
        StreamFacts::Frame frame;
        frame.timeNs = std::stoll(parts[2]) * numerator * 1'000'000'000 / denominator;
        const std::string& hash = parts[5];
        frame.digest = hash.substr(hash.find_first_not_of(' '));
        facts.frames.push_back(frame);
    }
    return facts;
}

}  // namespace quenth::testpeers
