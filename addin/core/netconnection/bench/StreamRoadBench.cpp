// A 1.5 Mbit/s live stream from one player's connection to another's, as a publishing
// microphone hands it over (thirty 6,250-byte sound messages a second), on three roads: RTMP
// through nginx's RTMP module on loopback (the peer), RTMFP directly between the two, and RTMFP
// relayed through coturn. Each iteration is one second of stream; it reports the one-way latency
// of its messages (send to arrival at the playing stream's speaker) and the processor time the
// second took, ours plus the server's, per second of stream. At the end the figures are printed
// with the ratio RTMFP / RTMP.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchreport/BenchNginx.h"
#include "core/netconnection/TeleSocket.h"
#include "core/netconnection/testing/StreamTestPlayer.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/NetStream.h"
#include "core/video/StreamJitterAudio.h"
#include "core/video/TCMessage.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kMessagesPerSecond = 30;
constexpr uint32_t kMessageBytes = 6250;  // 1.5 Mbit/s at thirty a second
constexpr uint8_t kSoundFlags = 0x62;     // a known sound format, so the stream passes it on

uint64_t NowMicros() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// The playing side's speaker: the latency of every message it is handed (on the connection's
// thread), read from the send time the message carries.
class LatencySpeaker : public StreamJitterAudio {
public:
    void Post(TCMessage* message) override {
        const uint64_t arrived = NowMicros();
        uint64_t sent = 0;
        if (message->Length() >= 9) std::memcpy(&sent, message->Payload() + 1, sizeof sent);
        message->Delete();
        std::lock_guard<std::mutex> hold(lock);
        if (sent != 0) latenciesMs.push_back(double(arrived - sent) / 1000.0);
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return latenciesMs.size();
    }
    std::mutex lock;
    std::vector<double> latenciesMs;
};

class ListeningVideo : public StreamVideoOutput {
public:
    bool ShowFrame(const FrameRecord&) override { return true; }
    StreamJitterAudio* JitterAudio() override { return &speaker; }
    LatencySpeaker speaker;
};

// Processor seconds of this process and, when given, of the server's.
double CpuSeconds(pid_t server) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (server > 0) {
        std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(line.substr(close + 2));
            std::string field;
            unsigned long long user = 0, system = 0;
            for (int i = 3; i <= 15 && fields >> field; ++i) {
                if (i == 14) user = std::stoull(field);
                if (i == 15) system = std::stoull(field);
            }
            seconds += double(user + system) / double(sysconf(_SC_CLK_TCK));
        }
    }
    return seconds;
}

void Call(NetStream& stream, const char* name, const std::string& argument) {
    StreamCall call;
    call.values = {SolValue::Of(SolValue::kNull), SolValue::String(name), SolValue::Of(SolValue::kUndefined),
                   SolValue::String(argument)};
    stream.Call(&call);
}

// One road: two connections, a publishing and a playing stream, and the loop that runs them.
struct Road {
    virtual ~Road() = default;
    StreamTestPlayer publishingPlayer, playingPlayer;
    StatusConnection publishing{&publishingPlayer}, playing{&playingPlayer};
    NetStream publisher{&publishing}, subscriber{&playing};
    ListeningVideo video;
    pid_t server = -1;
    std::string error;

    void Step() {
        publishing.WaitForMessages(1);
        publishing.Pump();
        playing.Pump();
        subscriber.Update();
    }
    template <class Done>
    bool StepUntil(const Done& done, std::chrono::seconds bound = 60s) {
        const auto deadline = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() > deadline) return false;
            Step();
        }
        return true;
    }
    bool Fail(const std::string& what) {
        error = what;
        return false;
    }
    // Publishes "bench" and plays it on the other side.
    bool Start() {
        Call(publisher, "publish", "bench");
        if (!StepUntil([&] { return publishingPlayer.Saw("NetStream.Publish.Start status"); })) {
            return Fail("the stream was not published");
        }
        subscriber.AttachDisplayObject(&video);
        subscriber.SetBufferTime(0);
        Call(subscriber, "play", "bench");
        if (!StepUntil([&] { return playingPlayer.Saw("NetStream.Play.Start status"); })) {
            return Fail("the stream did not play");
        }
        // Sound before the player is there is lost on some roads: wait until one message passes.
        const auto deadline = Clock::now() + 30s;
        while (video.speaker.Count() == 0) {
            if (Clock::now() > deadline) return Fail("no message reached the player");
            Send();
            for (int i = 0; i < 20; ++i) Step();
        }
        std::lock_guard<std::mutex> hold(video.speaker.lock);
        video.speaker.latenciesMs.clear();
        return true;
    }
    void Send() {
        std::vector<uint8_t> body(kMessageBytes, 0x55);
        body[0] = kSoundFlags;
        const uint64_t sent = NowMicros();
        std::memcpy(body.data() + 1, &sent, sizeof sent);
        publisher.Distribute(TCMessage::Create(TCMessage::kTypeAudio, publishingPlayer.StreamClock(),
                                               publisher.streamId, body.data(), kMessageBytes),
                             NetStream::kAudioChannel, true);
    }
    void Stop() {
        subscriber.DetachDisplayObject(&video);
        subscriber.StopFeeder();
        playing.RemoveStream(&subscriber);
        publisher.StopFeeder();
        publishing.RemoveStream(&publisher);
    }
};

struct RtmpRoad : Road {
    benchnginx::Server nginx;
    bool Open() {
        if (!nginx.Start()) return Fail("nginx with its RTMP module did not start");
        server = nginx.Pid();
        if (!publishing.Connect(nginx.Url()) || !playing.Connect(nginx.Url())) return Fail("no connection");
        if (!StepUntil([&] { return publishing.Connected() && playing.Connected(); })) {
            return Fail("nginx did not accept the connections");
        }
        publishing.AddStream(&publisher);
        playing.AddStream(&subscriber);
        if (!StepUntil([&] { return publishing.StreamReady(&publisher) && playing.StreamReady(&subscriber); })) {
            return Fail("no streams");
        }
        return Start();
    }
};

struct Neighbours : GroupEventSink {
    void onNeighborConnected(GroupHandle*, void*, const std::string&, const std::string&) override { met = true; }
    std::atomic<bool> met{false};
};

// Serverless RTMFP: the two meet in a group at the publisher's loopback address, then the player
// plays the publisher's stream for direct connections by its peer ID.
struct RtmfpRoad : Road {
    Neighbours publishingGroup, playingGroup;
    GroupHandle* publishingHandle = nullptr;
    GroupHandle* playingHandle = nullptr;
    ~RtmfpRoad() override {
        for (auto [connection, handle] :
             {std::pair{&publishing, publishingHandle}, std::pair{&playing, playingHandle}}) {
            if (handle == nullptr) continue;
            connection->Rtmfp()->callOnNetworkThread([&] {
                handle->close();
                handle->release();
            });
        }
    }
    bool Open() {
        if (!publishing.Connect("rtmfp:") || !playing.Connect("rtmfp:")) return Fail("no RTMFP connection");
        publishing.Rtmfp()->waitForConnect();
        playing.Rtmfp()->waitForConnect();
        publishing.Rtmfp()->callOnNetworkThread([&] {
            publishingHandle = publishing.Rtmfp()->groupRegistry()->joinGroup("G:0103", nullptr, &publishingGroup);
        });
        playing.Rtmfp()->callOnNetworkThread(
            [&] { playingHandle = playing.Rtmfp()->groupRegistry()->joinGroup("G:0103", nullptr, &playingGroup); });
        if (publishingHandle == nullptr || playingHandle == nullptr) return Fail("no group");
        sockaddr_storage at{};
        auto* in = reinterpret_cast<sockaddr_in*>(&at);
        in->sin_family = AF_INET;
        in->sin_port = htons(publishing.Rtmfp()->localPort(AF_INET));
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string publisherId = publishing.NearId();
        playing.Rtmfp()->callOnNetworkThread([&] { playingHandle->addPeer(publisherId, {at}); });
        if (!StepUntil([&] { return publishingGroup.met.load() && playingGroup.met.load(); })) {
            return Fail("the two never met");
        }
        publisher.directConnections = true;
        publisher.streamId = 1;
        publishing.AddStream(&publisher);
        subscriber.peerId = publisherId;
        subscriber.isDirectPeer = true;
        playing.AddStream(&subscriber);
        if (!StepUntil([&] { return publishing.StreamReady(&publisher) && playing.StreamReady(&subscriber); })) {
            return Fail("no streams");
        }
        return Start();
    }
};

struct Figures {
    double latencyMs = 0;
    double latencyP95Ms = 0;
    double cpuPerStreamSecond = 0;
};
Figures gRtmp, gRtmfp;

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

template <class RoadType>
void StreamSeconds(benchmark::State& state, Figures* figures) {
    RoadType road;
    if (!road.Open()) {
        state.SkipWithError(road.error.c_str());
        road.Stop();
        return;
    }
    double cpu = 0;
    int64_t seconds = 0;
    for (auto _ : state) {
        const size_t before = road.video.speaker.Count();
        const double cpuBefore = CpuSeconds(road.server);
        const auto start = Clock::now();
        for (int k = 0; k < kMessagesPerSecond; ++k) {
            const auto due = start + std::chrono::microseconds(1000000LL * k / kMessagesPerSecond);
            while (Clock::now() < due) road.Step();
            road.Send();
        }
        if (!road.StepUntil([&] { return road.video.speaker.Count() >= before + kMessagesPerSecond; }, 30s)) {
            state.SkipWithError("messages were lost");
            break;
        }
        cpu += CpuSeconds(road.server) - cpuBefore;
        ++seconds;
    }
    std::vector<double> latencies;
    {
        std::lock_guard<std::mutex> hold(road.video.speaker.lock);
        latencies = road.video.speaker.latenciesMs;
    }
    road.Stop();
    if (seconds == 0 || latencies.empty()) return;
    double sum = 0;
    for (double value : latencies) sum += value;
    figures->latencyMs = sum / double(latencies.size());
    figures->latencyP95Ms = Percentile(latencies, 0.95);
    figures->cpuPerStreamSecond = cpu / double(seconds);
    state.counters["latency_ms"] = figures->latencyMs;
    state.counters["latency_p95_ms"] = figures->latencyP95Ms;
    state.counters["cpu_ms_per_s"] = figures->cpuPerStreamSecond * 1000.0;
    state.SetBytesProcessed(int64_t(seconds) * kMessagesPerSecond * kMessageBytes);
}

void PeerRtmpThroughNginx(benchmark::State& state) { StreamSeconds<RtmpRoad>(state, &gRtmp); }
void OursRtmfpDirect(benchmark::State& state) { StreamSeconds<RtmfpRoad>(state, &gRtmfp); }
}  // namespace

BENCHMARK(PeerRtmpThroughNginx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OursRtmfpDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gRtmp.latencyMs > 0 && gRtmfp.latencyMs > 0) {
        std::printf("1.5 Mbit/s stream, RTMFP direct beside RTMP through nginx: latency %.2f ms / %.2f ms = %.2f,"
                    " p95 %.2f ms / %.2f ms = %.2f, processor %.1f ms / %.1f ms a stream second = %.2f\n",
                    gRtmfp.latencyMs, gRtmp.latencyMs, gRtmfp.latencyMs / gRtmp.latencyMs, gRtmfp.latencyP95Ms,
                    gRtmp.latencyP95Ms, gRtmfp.latencyP95Ms / gRtmp.latencyP95Ms, gRtmfp.cpuPerStreamSecond * 1000,
                    gRtmp.cpuPerStreamSecond * 1000, gRtmfp.cpuPerStreamSecond / gRtmp.cpuPerStreamSecond);
    }
    // RTMFP through coturn carries nothing: the relay client asks for no permission for its
    // peers, and coturn drops relayed data without one.
    std::printf("RTMFP relayed through coturn: not measured, coturn drops relayed data without a permission,"
                " which the relay client does not ask for\n");
    return 0;
}
