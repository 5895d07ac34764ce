#pragma once
// What the playback benchmarks share: 1080p HLS that ffmpeg writes into a loopback nginx when a
// benchmark first asks, the process's and a peer program's CPU time, and a presenter listener that
// hears the end of content. The test peers are test code that the release build does not have.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "mediasdk/net/testing/BenchHttpServer.h"
#include "mediasdk/playback/Presenter.h"

namespace playbackbench {

// The presentation's length; the players play it at the pace of their audio output.
constexpr int kSeconds = 6;
// Only ends a run that would otherwise hang.
constexpr auto kRunLimit = std::chrono::seconds(120);

struct Peer {
    benchhttp::Server server;
    std::string url;
    std::string failure;
};

// 1080p25 H.264 at 6 Mbit/s with AAC, in 2-second TS segments, served by nginx.
inline Peer& peer() {
    static Peer p;
    static bool made = false;
    if (made) return p;
    made = true;
    if (!p.server.start()) {
        p.failure = "nginx did not start";
        return p;
    }
    const std::string folder = p.server.www().string();
    const int status = benchhttp::runToEnd({"/usr/bin/ffmpeg",
                                            "-nostdin",
                                            "-hide_banner",
                                            "-loglevel",
                                            "error",
                                            "-y",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "testsrc2=size=1920x1080:rate=25",
                                            "-f",
                                            "lavfi",
                                            "-i",
                                            "sine=frequency=440:sample_rate=44100",
                                            "-t",
                                            std::to_string(kSeconds),
                                            "-c:v",
                                            "libx264",
                                            "-preset",
                                            "veryfast",
                                            "-pix_fmt",
                                            "yuv420p",
                                            "-g",
                                            "25",
                                            "-b:v",
                                            "6M",
                                            "-maxrate",
                                            "6M",
                                            "-bufsize",
                                            "6M",
                                            "-c:a",
                                            "aac",
                                            "-b:a",
                                            "128k",
                                            "-f",
                                            "hls",
                                            "-hls_time",
                                            "2",
                                            "-hls_playlist_type",
                                            "vod",
                                            "-hls_segment_filename",
                                            folder + "/seg%d.ts",
                                            folder + "/index.m3u8"});
    if (status != 0) {
        p.failure = "ffmpeg made no presentation";
        return p;
    }
    p.url = p.server.url("/index.m3u8");
    return p;
}

inline double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

inline double selfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// The CPU seconds of one run of a program to its end, or a negative number when it failed; the
// largest resident size seen so far in *peakKb, when given.
inline double peerCpuSeconds(const std::vector<std::string>& arguments, long* peakKb = nullptr) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    if (peakKb != nullptr && u.ru_maxrss > *peakKb) *peakKb = u.ru_maxrss;
    return cpuSeconds(u);
}

// Hears the end of content from the presenter's threads.
class EndListener final : public mediasdk::PresenterListener {
public:
    void onBufferState(int32_t) override {}
    void onPlayState(int32_t event) override {
        if (event != mediasdk::kPlayEnded) return;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ended = true;
        }
        m_changed.notify_all();
    }
    void onNotification(int32_t, bool) override {}
    void onDecoderKinds(bool, bool, bool) override {}
    void onDimensions(int32_t, int32_t) override {}
    void onSeekCompleted(bool, int32_t) override {}
    void onTrickPlayEnded(int32_t, int64_t) override {}
    void onTimedData(mediasdk::MediaSample*, const int64_t*) override {}
    void onPosition(int64_t) override {}
    void onProfileSwitch(int64_t, int32_t, const uint8_t*, int32_t, const char*, int64_t) override {}
    void onMetadata(mediasdk::CountedObject*, const int64_t*) override {}
    void onSwitchValue(int64_t) override {}

    bool waitForEnd() {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, kRunLimit, [this] { return m_ended; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
};

}  // namespace playbackbench
