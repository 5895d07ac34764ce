// The TCP transport against a listener the test starts on a free loopback port: records reach
// the peer and its requests are answered; a missing listener, a peer that closes and a peer that
// stops reading each end the session without blocking the player.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TelemetryTestPeer.h"
#include "core/telemetry/PlayerTelemetryStack.h"
#include "platform/PlayerTrace.h"

namespace {

class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
        socklen_t size = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
    }
    ~Listener() {
        if (peer >= 0) ::close(peer);
        if (m_fd >= 0) ::close(m_fd);
    }
    // Accepts when a connection is waiting.
    bool TryAccept() {
        if (peer >= 0) return true;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1) peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    // Reads what has arrived.
    void Drain() {
        if (peer < 0) return;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            received.append(buffer, static_cast<size_t>(n));
        }
    }
    void SendAll(const std::string& bytes) {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void ClosePeer() {
        ::close(peer);
        peer = -1;
    }
    int fd() const { return m_fd; }

    int32_t port = 0;
    int peer = -1;
    std::string received;

private:
    int m_fd = -1;
};

// Drives the player's side until cond holds, waiting on the sockets between rounds. False after
// a generous deadline (a failure, never a pass).
bool DriveUntil(TelemetrySession& session, Listener& listener, const std::function<bool()>& cond) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        session.Tick();
        session.Flush();
        listener.TryAccept();
        listener.Drain();
        if (cond()) return true;
        pollfd p[2] = {{listener.fd(), POLLIN, 0}, {listener.peer, POLLIN, 0}};
        ::poll(p, listener.peer >= 0 ? 2 : 1, 5);
    }
    return false;
}

TEST(TelemetryTransport, RecordsReachTheListenerAndItsRequestsAreAnswered) {
    Listener listener;
    TelemetryTransport transport("127.0.0.1", listener.port);
    TelemetrySession session(&transport);
    session.Start();
    ASSERT_TRUE(session.active());
    PeerDecoder peer;
    std::vector<PeerRecord> records;
    auto collect = [&] {
        for (PeerRecord& r : peer.Decode(listener.received)) records.push_back(std::move(r));
        listener.received.clear();
    };
    ASSERT_TRUE(DriveUntil(session, listener, [&] {
        collect();
        return records.size() >= 3;
    }));
    EXPECT_TRUE(transport.IsConnected());
    EXPECT_EQ(records[0].name, ".tlm.version");
    EXPECT_EQ(records[0].Member("value")->stringValue(), "3,2");

    PeerEncoder encoder;
    listener.SendAll(encoder.Request(".bufferLength.get", nullptr, 7));
    const PeerRecord* response = nullptr;
    ASSERT_TRUE(DriveUntil(session, listener, [&] {
        collect();
        for (const PeerRecord& r : records) {
            if (r.className == ".response") response = &r;
        }
        return response != nullptr;
    }));
    EXPECT_EQ(response->Member("id")->intValue(), 7);
    EXPECT_EQ(response->Member("result")->intValue(), 1024);
    EXPECT_FALSE(peer.failed);
}

TEST(TelemetryTransport, WithoutAListenerTheConnectLineIsLoggedOnceAndNothingIsSent) {
    int32_t port = 0;
    {
        Listener closed;  // a port that was free and is closed again
        port = closed.port;
    }
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    TelemetryTransport transport("127.0.0.1", port);
    TelemetrySession session(&transport);
    session.Start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (session.active() && std::chrono::steady_clock::now() < deadline) {
        session.WriteValue(".dropped", 1u);
        session.Tick();
        ::poll(nullptr, 0, 2);
    }
    SetPlayerTraceObserver(nullptr);
    EXPECT_FALSE(session.active());
    EXPECT_FALSE(transport.IsConnected());
    int connectLines = 0;
    for (const std::string& line : lines) {
        if (line.find("PlayerTelemetry::Connect(\"127.0.0.1:" + std::to_string(port) + "\")") != std::string::npos) {
            ++connectLines;
        }
    }
    EXPECT_EQ(connectLines, 1);
    session.WriteValue(".after", 1u);  // dropped quietly
    session.Tick();
}

TEST(TelemetryTransport, APeerThatClosesStopsTheSession) {
    Listener listener;
    TelemetryTransport transport("127.0.0.1", listener.port);
    TelemetrySession session(&transport);
    session.Start();
    ASSERT_TRUE(DriveUntil(session, listener, [&] { return transport.IsConnected() && listener.peer >= 0; }));
    listener.ClosePeer();
    ASSERT_TRUE(DriveUntil(session, listener, [&] { return !session.active(); }));
    EXPECT_FALSE(transport.IsConnected());
}

// Connects to a peer that stops reading, then writes large values, each new, while the session
// lives, stop() is false and at most 2000 times; answers the number written.
template <typename Stop>
int FloodAStalledPeer(TelemetryTransport& transport, TelemetrySession& session, Listener& listener, Stop stop) {
    session.Start();
    if (!DriveUntil(session, listener, [&] { return transport.IsConnected() && listener.peer >= 0; })) return -1;
    int small = 4096;
    ::setsockopt(listener.peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string text(60000, 'x');
    int rounds = 0;
    for (; session.active() && !stop() && rounds < 2000; ++rounds) {
        // A new text each time: a repeated one would go out as a reference.
        std::string round = std::to_string(rounds);
        text.replace(0, round.size(), round);
        session.WriteValue(".big", text.c_str());
        session.Flush();
        session.Tick();
    }
    return rounds;
}

TEST(TelemetryTransport, APeerThatStopsReadingCostsTheConnectionNotThePlayer) {
    Listener listener;
    TelemetryTransport transport("127.0.0.1", listener.port);
    TelemetrySession session(&transport);
    // Far more than the socket buffers and the send queue hold; no call may block.
    const int rounds = FloodAStalledPeer(transport, session, listener, [] { return false; });
    ASSERT_GE(rounds, 0);
    EXPECT_FALSE(session.active());
    EXPECT_LT(rounds, 2000);
}

// Bytes waiting on a telemetry connection count as socket send-queue bytes of the process until
// they are sent or the connection goes.
TEST(TelemetryTransport, UnsentBytesAreCountedUntilTheConnectionGoes) {
    const uint64_t before = TelemetryTransport::QueuedBytes();
    Listener listener;
    {
        TelemetryTransport transport("127.0.0.1", listener.port);
        TelemetrySession session(&transport);
        ASSERT_GE(FloodAStalledPeer(transport, session, listener,
                                    [&] { return TelemetryTransport::QueuedBytes() != before; }),
                  0);
        ASSERT_TRUE(session.active());
        EXPECT_GT(TelemetryTransport::QueuedBytes(), before);
        EXPECT_LE(TelemetryTransport::QueuedBytes() - before, TelemetryTransport::kMaxQueuedBytes);
    }
    EXPECT_EQ(TelemetryTransport::QueuedBytes(), before);
}

class SilentHost : public PlayerTelemetryHost {
public:
    void GetMemoryFacts(PlayerMemoryFacts& facts) override { facts.heapCommittedPages = 10; }
    uint64_t OtherInstancesKiB() override { return 0; }
    PlayerTelemetry* RootTelemetry() override { return nullptr; }
    bool HasMainMovie() override { return false; }
    int32_t ScriptPlayerVersion() override { return 0; }
    std::string CapabilitiesString() override { return ""; }
    double GlobalsCreatedMillis() override { return 0; }
    Sampler* GetSampler() override { return nullptr; }
    bool ResolveToplevel() override { return false; }
    void RequestFullCollection() override {}
    bool HandleScriptCommand(PlayerTelemetry&, TelemetryRequest&) override { return false; }
};

TEST(PlayerTelemetryStack, APlayerWithAnAddressReportsToItsPeer) {
    SilentHost host;
    TelemetryConfig none;
    EXPECT_EQ(PlayerTelemetryStack::Create(&host, none), nullptr);

    Listener listener;
    TelemetryConfig config;
    std::string text = "TelemetryAddress = 127.0.0.1:" + std::to_string(listener.port) + "\n";
    config.LoadText(text.c_str(), text.size());
    std::unique_ptr<PlayerTelemetryStack> stack = PlayerTelemetryStack::Create(&host, config);
    ASSERT_NE(stack, nullptr);
    PeerDecoder peer;
    std::vector<std::string> names;
    ASSERT_TRUE(DriveUntil(stack->session(), listener, [&] {
        stack->Tick();
        for (const PeerRecord& r : peer.Decode(listener.received)) names.push_back(r.name);
        listener.received.clear();
        return std::find(names.begin(), names.end(), ".mem.total") != names.end();
    }));
    EXPECT_EQ(names[0], ".tlm.version");
    EXPECT_EQ(names[3], ".player.version");
    stack.reset();  // flushes and closes in order
}

}  // namespace
