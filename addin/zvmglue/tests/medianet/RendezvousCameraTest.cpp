// Two players in one process, each running a compiled script, meet over RTMFP through the
// rendezvous test server: one publishes the synthetic camera (VP6) for direct connections, the
// other plays it by the publisher's peer ID alone. The frames its Video shows are the camera's
// pictures (PSNR of luma at least 30 dB against the pattern of the frame number each carries),
// and the data messages the publisher sends arrive in order. Once directly, once with every
// datagram between the players through a TURN relay the publisher keeps (RTMFPTURNProxy).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/rtmfp_interface/testing/RendezvousServer.h"
#include "core/sobject/SBitmap.h"
#include "rtmfp/testing/FakeTurnRelay.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/display/VideoGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

namespace {

constexpr int32_t kDwzVersion = 18;
constexpr int32_t kStepMs = 10;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr size_t kShownFrames = 15;
constexpr int kMessages = 10;
constexpr double kLeastPsnr = 30;
// The part compared: the shown picture (160 x 128, the coded size) holds the camera's picture but
// for its last two columns and rows, which come out black (a loss of the capture or coding side,
// not of the connection); from row 120 on it is the coder's padding.
constexpr int kComparedColumns = 158;
constexpr int kComparedRows = 118;

// Process globals with the administrator's TURN proxy, with no platform of their own.
class RelayGlobals final : public CoreGlobals {
public:
    void SetTurnProxy(const std::string& host) { mutableSettings().rtmfpTurnProxy = host; }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// A player with its own collector and script engine, stepped on the test's thread beside another.
class MoviePlayer {
public:
    explicit MoviePlayer(CoreGlobals* globals) : m_gc(zvm::GCHeap::instance(), zvm::GCConfig{}) {
        zvm::GCThreadScope scope(&m_gc);
        m_player = globals != nullptr ? std::make_unique<CorePlayer>(globals, nullptr, nullptr)
                                      : std::make_unique<CorePlayer>();
        m_player->SetCurrentDwzVersion(kDwzVersion);
        m_context.sandboxType = SecurityContext::kRemote;
        InstallScriptHostHooks();
        m_core = new PlayerZvmCore(m_player.get(), &m_gc, PlayerZvmSettings{});
        m_core->SetTraceSink([this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
        });
        m_core->SetContentSecurityContext(&m_context);
        booted = m_core->Init();
        if (booted) SharedObjectBinding::For(m_core)->privacy()->SetPeerState(PrivacyManager::kAllowed);
    }
    ~MoviePlayer() {
        zvm::GCThreadScope scope(&m_gc);
        CloseStreamConnections(m_core);
        delete m_core;
        m_player.reset();
    }
    void Run(const std::string& source) {
        CompileResult result = compileSources({{"main.zs", source}});
        ASSERT_TRUE(result.abc.size() > 0) << result.errorText();
        zvm::GCThreadScope scope(&m_gc);
        m_core->RunActionBlock(result.abc.data(), static_cast<int32_t>(result.abc.size()));
    }
    void Step() {
        zvm::GCThreadScope scope(&m_gc);
        DeliverStreamNotices(m_core);
    }
    std::string After(const std::string& prefix) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        }
        return "";
    }
    std::vector<std::string> Starting(const std::string& prefix) {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
    std::string Lines() {
        std::lock_guard<std::mutex> hold(lock);
        return ::testing::PrintToString(lines);
    }
    int32_t Uncaught() const { return m_core->uncaughtErrorCount(); }
    bool booted = false;
    std::mutex lock;
    std::vector<std::string> lines;

private:
    zvm::GC m_gc;
    std::unique_ptr<CorePlayer> m_player;
    SecurityContext m_context;
    PlayerZvmCore* m_core = nullptr;
};

struct SharedHeap {
    SharedHeap() {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
    }
    ~SharedHeap() { zvm::GCHeap::destroy(); }
};

// The frames the player's Video showed, top left corner at the camera's size.
struct Shown {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
};
Shown* g_shown = nullptr;

void KeepShownFrame(const SBitmap& bitmap) {
    SBitmap& b = const_cast<SBitmap&>(bitmap);
    if (g_shown == nullptr || b.GetWidth() < kWidth || b.GetHeight() < kHeight) return;
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(b.GetBits() + y * b.GetRowBytes(), kWidth * 4, &pixels[y * kWidth * 4]);
    std::lock_guard<std::mutex> hold(g_shown->lock);
    g_shown->frames.push_back(std::move(pixels));
}

// Luma PSNR of a shown BGRA frame against the camera's pattern of the frame number it carries;
// a negative answer when the number cannot be read.
double LumaPsnr(const std::vector<uint8_t>& bgra) {
    const auto number =
        avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(bgra.data()), kWidth * 4, kWidth);
    if (!number) return -1;
    std::vector<uint8_t> pattern(size_t(kWidth) * 2 * kHeight);
    avcapture::TTestPattern::draw(pattern.data(), kWidth * 2, kWidth, kHeight, *number);
    double squares = 0;
    for (int y = 0; y < kComparedRows; ++y) {
        for (int x = 0; x < kComparedColumns; ++x) {
            const uint8_t* p = &bgra[(size_t(y) * kWidth + x) * 4];
            // Studio-range luma of the shown colour, as the camera's pattern holds it.
            const double luma = 16 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255;
            const double source = pattern[size_t(y) * kWidth * 2 + size_t(x) * 2 + 1];
            squares += (luma - source) * (luma - source);
        }
    }
    const double mse = squares / (kComparedColumns * kComparedRows);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

const char* kPublisher = "import zorvel.net.NetConnection;\n"
                         "import zorvel.net.NetStream;\n"
                         "import zorvel.media.Camera;\n"
                         "import zorvel.events.NetStatusEvent;\n"
                         "var nc: NetConnection = new NetConnection();\n"
                         "var ns: NetStream = null;\n"
                         "var camera: Camera = Camera.getCamera();\n"
                         "camera.setMode(WIDTH, HEIGHT, 15);\n"
                         "camera.setQuality(0, 95);\n"
                         "camera.setKeyFrameInterval(5);\n"
                         "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
                         "    trace('connection ' + e.info.code);\n"
                         "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
                         "    trace('near ' + nc.nearID);\n"
                         "    ns = new NetStream(nc, NetStream.DIRECT_CONNECTIONS);\n"
                         "    ns.addEventListener(NetStatusEvent.NET_STATUS, function(s: NetStatusEvent): void {\n"
                         "        trace('publisher ' + s.info.code);\n"
                         "    });\n"
                         "    ns.attachCamera(camera);\n"
                         "    ns.publish('cam');\n"
                         "});\n"
                         "nc.connect('URL');\n";

const char* kSubscriber = "import zorvel.net.NetConnection;\n"
                          "import zorvel.net.NetStream;\n"
                          "import zorvel.media.Video;\n"
                          "import zorvel.events.NetStatusEvent;\n"
                          "var nc: NetConnection = new NetConnection();\n"
                          "var ns: NetStream = null;\n"
                          "var video: Video = new Video(WIDTH, HEIGHT);\n"
                          "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
                          "    trace('connection ' + e.info.code);\n"
                          "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
                          "    ns = new NetStream(nc, 'PEER');\n"
                          "    ns.client = {onText: function(text: String): void { trace('text ' + text); }};\n"
                          "    ns.addEventListener(NetStatusEvent.NET_STATUS, function(s: NetStatusEvent): void {\n"
                          "        trace('player ' + s.info.code);\n"
                          "    });\n"
                          "    video.attachNetStream(ns);\n"
                          "    ns.play('cam');\n"
                          "});\n"
                          "nc.connect('URL');\n";

struct Case {
    const char* name;
    bool relayed;
};

class RendezvousCameraTest : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(RendezvousCameraTest, APlayerShowsTheCameraAPeerPublishesForDirectConnections) {
    const bool relayed = GetParam().relayed;
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    // The proxy setting names a host and TURN's port; this relay's server is alone at a loopback
    // address of the test's own (the next one when another process holds it).
    std::unique_ptr<FakeTurnRelay> made;
    std::string relayHost;
    for (int attempt = 0; attempt < 64 && (made == nullptr || !made->ok()); ++attempt) {
        const int pick = (getpid() + attempt * 7919) % (250 * 250);
        relayHost = "127.77." + std::to_string(pick / 250) + "." + std::to_string(1 + pick % 250);
        made = std::make_unique<FakeTurnRelay>(relayHost.c_str(), 3478);
    }
    FakeTurnRelay& relay = *made;
    ASSERT_TRUE(relay.ok());
    RendezvousServer::Options options;
    if (relayed) {
        options.listAddress = [&relay](const RtmfpSocketAddress& address) {
            return address.equals(&relay.relayAddress());
        };
        options.forwardIHello = false;
    }
    RendezvousServer server(options);
    ASSERT_TRUE(server.ok());
    const std::string url = server.url("live");

    SharedHeap heap;
    RelayGlobals globals;
    globals.InitGC();  // the heap is the test's own
    globals.AddPlayer();
    if (relayed) globals.SetTurnProxy(relayHost);
    Shown shown;
    g_shown = &shown;
    ShownVideo::SetFrameObserver(&KeepShownFrame);
    {
        MoviePlayer publisher(relayed ? &globals : nullptr), player(nullptr);
        ASSERT_TRUE(publisher.booted && player.booted);
        const auto stepUntil = [&](const auto& done) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done()) {
                if (std::chrono::steady_clock::now() > deadline) return false;
                const uint64_t seen = StreamActivityCount();
                relay.serve();
                publisher.Step();
                player.Step();
                WaitForStreamActivityAfter(seen, kStepMs);
            }
            return true;
        };
        const auto sized = [](std::string text) {
            return Replace(Replace(text, "WIDTH", std::to_string(kWidth)), "HEIGHT", std::to_string(kHeight));
        };
        publisher.Run(Replace(sized(kPublisher), "URL", url));
        ASSERT_TRUE(stepUntil([&] { return publisher.After("publisher ") == "NetStream.Publish.Start"; }))
            << publisher.Lines();
        const std::string publisherId = publisher.After("near ");
        ASSERT_EQ(publisherId.size(), 64u);
        if (relayed) {
            ASSERT_TRUE(stepUntil([&] {
                const auto reported = server.reportedAddresses(publisherId);
                return std::find(reported.begin(), reported.end(), relay.relayText()) != reported.end();
            }));
        }
        player.Run(Replace(Replace(sized(kSubscriber), "URL", url), "PEER", publisherId));
        ASSERT_TRUE(stepUntil([&] {
            const auto statuses = player.Starting("player ");
            return std::find(statuses.begin(), statuses.end(), "NetStream.Play.Start") != statuses.end();
        })) << player.Lines();
        ASSERT_EQ(server.introductions().size(), 1u);
        EXPECT_EQ(server.introductions()[0].second, publisherId);

        const int relayedBefore = relay.relayedIn + relay.relayedOut;
        ASSERT_TRUE(stepUntil([&] {
            std::lock_guard<std::mutex> hold(shown.lock);
            return shown.frames.size() >= kShownFrames;
        })) << player.Lines();
        std::string sends = "for (var i: int = 0; i < " + std::to_string(kMessages) +
                            "; i++) ns.send('onText', String(i));\ntrace('sent');\n";
        publisher.Run(sends);
        ASSERT_EQ(publisher.After("sent"), "") << publisher.Lines();
        ASSERT_TRUE(stepUntil([&] { return player.Starting("text ").size() >= size_t(kMessages); }))
            << player.Lines() << publisher.Lines() << publisher.Uncaught();
        std::vector<std::string> expected;
        for (int i = 0; i < kMessages; ++i) expected.push_back(std::to_string(i));
        EXPECT_EQ(player.Starting("text "), expected);
        if (relayed) {
            EXPECT_GT(relay.relayedIn, 0);
            EXPECT_GT(relay.relayedOut + relay.relayedIn, relayedBefore + int(kShownFrames));
        } else {
            EXPECT_EQ(relay.relayedIn + relay.relayedOut, 0);
        }
        EXPECT_EQ(publisher.Uncaught(), 0);
        EXPECT_EQ(player.Uncaught(), 0);
    }
    ShownVideo::SetFrameObserver(nullptr);
    g_shown = nullptr;
    avcapture::ICaptureDevices::setSystemForTests(nullptr);

    // Every shown frame that carries a readable number is that camera frame's picture.
    size_t read = 0;
    for (const auto& frame : shown.frames) {
        const double psnr = LumaPsnr(frame);
        if (psnr < 0) continue;
        ++read;
        EXPECT_GE(psnr, kLeastPsnr) << "frame " << read;
    }
    EXPECT_GE(read, kShownFrames * 9 / 10) << shown.frames.size();
}

INSTANTIATE_TEST_SUITE_P(Roads, RendezvousCameraTest, ::testing::Values(Case{"Direct", false}, Case{"Relayed", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
