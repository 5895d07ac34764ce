// Socket policy files read from a scripted policy server on loopback, on a clock the test moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "core/SecurityPolicy/SocketPolicyLoader.h"
#include "testpeers/loopbacksocket.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/waitfor.h"

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::LoopbackSocket;
using quenth::testpeers::PollUntil;

const std::string kPolicy =
    "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy>";

// Answers each request the way the test chose; "hold" keeps connections open until released.
class PolicyServer : public quenth::testpeers::LoopbackTcpServer {
public:
    enum class Mode { kAnswer, kSilent, kHuge, kNotAPolicy, kCloseWithoutNul, kHold };
    explicit PolicyServer(Mode mode) : m_mode(mode) {}
    ~PolicyServer() override {
        Release();
        Stop();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int open() const { return m_open.load(); }
    int maxOpen() const { return m_maxOpen.load(); }
    std::string lastRequest() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_request;
    }

protected:
    void Serve(LoopbackSocket& connection) override {
        const int now = ++m_open;
        int seen = m_maxOpen.load();
        while (now > seen && !m_maxOpen.compare_exchange_weak(seen, now)) {
        }
        const std::string request = connection.ReceiveExactly(23, 10s);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_request = request;
        }
        switch (m_mode) {
        case Mode::kAnswer: connection.SendAll(kPolicy + std::string(1, '\0'), 10s); break;
        case Mode::kSilent:
            while (!Stopping() && !connection.WaitForClose(50ms)) {
            }
            break;
        case Mode::kHuge:
            connection.SendAll(std::string("<cross-domain-policy>") + std::string(20460, ' '), 10s);
            connection.WaitForClose(10s);
            break;
        case Mode::kNotAPolicy:
            connection.SendAll("HTTP/1.1 400 Bad Request\r\n", 10s);
            connection.WaitForClose(10s);
            break;
        case Mode::kCloseWithoutNul: connection.SendAll(kPolicy, 10s); break;
        case Mode::kHold: {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait_for(lock, 30s, [this] { return m_released || Stopping(); });
            lock.unlock();
            connection.SendAll(kPolicy + std::string(1, '\0'), 10s);
            break;
        }
        }
        --m_open;
    }

private:
    Mode m_mode;
    std::atomic<int> m_open{0};
    std::atomic<int> m_maxOpen{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    std::string m_request;
};

struct FakeClock {
    int32_t now = 100000;
};

// Services the loader until the file leaves the loading states (the sockets are real, the clock
// is the test's).
bool ServiceUntilSettled(SocketPolicyLoader& loader, const PolicyFile* file) {
    return PollUntil(
        [&] {
            loader.Service();
            const int32_t state = file->state();
            return state != PolicyFile::kCreated && state != PolicyFile::kLoading && state != PolicyFile::kLoadedSocket;
        },
        20s, 1ms);
}

TEST(SocketPolicyLoaderTest, AnAnswerUpToItsNulBecomesAReadyPolicy) {
    PolicyServer server(PolicyServer::Mode::kAnswer);
    QUENTH_START_PEER(server.Start());
    FakeClock clock;
    SocketPolicyLoader loader([&] { return clock.now; });
    PolicyFile* file = loader.Request("127.0.0.1", server.Port(), false);
    ASSERT_TRUE(ServiceUntilSettled(loader, file));
    EXPECT_EQ(file->state(), PolicyFile::kReady);
    EXPECT_EQ(server.lastRequest(), std::string("<policy-file-request/>\0", 23));
    EXPECT_TRUE(file->Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 5000));
    EXPECT_EQ(loader.ServerMeta("127.0.0.1")->socketMetaPolicy, kMetaPolicyAll);
    EXPECT_EQ(loader.openLoads(), 0);
}

TEST(SocketPolicyLoaderTest, AConnectionClosedWithoutNulIsParsedAsItStands) {
    PolicyServer server(PolicyServer::Mode::kCloseWithoutNul);
    QUENTH_START_PEER(server.Start());
    FakeClock clock;
    SocketPolicyLoader loader([&] { return clock.now; });
    PolicyFile* file = loader.Request("127.0.0.1", server.Port(), false);
    ASSERT_TRUE(ServiceUntilSettled(loader, file));
    EXPECT_EQ(file->state(), PolicyFile::kReady);
}

TEST(SocketPolicyLoaderTest, ASilentServerTimesOutAfterThreeSecondsAndIsRememberedForTen) {
    PolicyServer server(PolicyServer::Mode::kSilent);
    QUENTH_START_PEER(server.Start());
    FakeClock clock;
    SocketPolicyLoader loader([&] { return clock.now; });
    PolicyFile* file = loader.Request("127.0.0.1", server.Port(), false);
    loader.Service();
    ASSERT_TRUE(PollUntil([&] { return server.open() == 1; }, 20s));
    // Elapsed times are read with their lowest three bits cleared: 2999 and 3007 read as 2992 and
    // 3000, so the load gives up only once 3000 milliseconds have passed.
    clock.now += 2999;
    loader.Service();
    EXPECT_EQ(file->state(), PolicyFile::kLoading);
    clock.now += 1;
    loader.Service();
    EXPECT_EQ(file->state(), PolicyFile::kFailed);
    EXPECT_TRUE(loader.TimedOut(file));
    EXPECT_EQ(loader.openLoads(), 0);
    // Within ten seconds the failure stands.
    clock.now += 9990;
    EXPECT_EQ(loader.Request("127.0.0.1", server.Port(), false), file);
    EXPECT_EQ(file->state(), PolicyFile::kFailed);
    clock.now += 10;
    PolicyFile* again = loader.Request("127.0.0.1", server.Port(), false);
    EXPECT_EQ(again->state(), PolicyFile::kCreated);
}

TEST(SocketPolicyLoaderTest, ExplicitFilesWaitWithoutATimeOut) {
    PolicyServer server(PolicyServer::Mode::kSilent);
    QUENTH_START_PEER(server.Start());
    FakeClock clock;
    SocketPolicyLoader loader([&] { return clock.now; });
    PolicyFile* file = loader.Request("127.0.0.1", server.Port(), true);
    loader.Service();
    ASSERT_TRUE(PollUntil([&] { return server.open() == 1; }, 20s));
    clock.now += 60000;
    loader.Service();
    EXPECT_EQ(file->state(), PolicyFile::kLoading);
}

TEST(SocketPolicyLoaderTest, OversizedAndForeignAnswersAreIgnoredForGood) {
    struct Case {
        PolicyServer::Mode mode;
        int32_t reason;
    };
    for (const Case& c : {Case{PolicyServer::Mode::kHuge, SocketPolicyLoader::kTooLarge},
                          Case{PolicyServer::Mode::kNotAPolicy, SocketPolicyLoader::kNotAPolicy}}) {
        PolicyServer server(c.mode);
        QUENTH_START_PEER(server.Start());
        FakeClock clock;
        SocketPolicyLoader loader([&] { return clock.now; });
        PolicyFile* file = loader.Request("127.0.0.1", server.Port(), false);
        ASSERT_TRUE(ServiceUntilSettled(loader, file));
        EXPECT_EQ(file->state(), PolicyFile::kIgnored);
        EXPECT_EQ(loader.FailureReasonOf(file), c.reason);
        clock.now += 60000;
        EXPECT_EQ(loader.Request("127.0.0.1", server.Port(), false), file);
        EXPECT_EQ(file->state(), PolicyFile::kIgnored);
    }
}

TEST(SocketPolicyLoaderTest, AtMostTwoConnectionsAtATime) {
    PolicyServer server(PolicyServer::Mode::kHold);
    QUENTH_START_PEER(server.Start());
    FakeClock clock;
    SocketPolicyLoader loader([&] { return clock.now; });
    // Three names for the one server: three files.
    PolicyFile* first = loader.Request("127.0.0.1", server.Port(), true);
    PolicyFile* second = loader.Request("127.1", server.Port(), true);
    EXPECT_EQ(loader.Request("127.0.0.1", server.Port(), true), first);  // one host and port, one file
    PolicyFile* third = loader.Request("::ffff:127.0.0.1", server.Port(), true);
    loader.Service();
    ASSERT_TRUE(PollUntil([&] { return server.open() == 2; }, 20s));
    loader.Service();
    EXPECT_EQ(loader.openLoads(), 2);
    EXPECT_EQ(third->state(), PolicyFile::kCreated);
    server.Release();
    ASSERT_TRUE(ServiceUntilSettled(loader, first));
    ASSERT_TRUE(ServiceUntilSettled(loader, second));
    ASSERT_TRUE(ServiceUntilSettled(loader, third));
    EXPECT_EQ(third->state(), PolicyFile::kReady);
    EXPECT_EQ(server.maxOpen(), 2);
    EXPECT_EQ(server.Accepted(), 3u);
}

TEST(SocketPolicyLoaderTest, NothingListeningFailsAtOnce) {
    FakeClock clock;
    SocketPolicyLoader loader([&] { return clock.now; });
    PolicyFile* file;
    {
        PolicyServer server(PolicyServer::Mode::kAnswer);
        QUENTH_START_PEER(server.Start());
        file = loader.Request("127.0.0.1", server.Port(), false);
    }  // the port is closed again before the load starts
    ASSERT_TRUE(ServiceUntilSettled(loader, file));
    EXPECT_EQ(file->state(), PolicyFile::kFailed);
    EXPECT_FALSE(loader.TimedOut(file));
}

}  // namespace
