// Socket policy files read from a scripted policy server on loopback, on a clock the test moves;
// and the manager's socket gating over connections whose answers wait before they are polled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/SecurityPolicy/PolicyFileManager.h"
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

// Connections whose answer is already waiting when they are handed over: the loader sees its
// connection open and the whole document in one step. Each port answers its own document.
class AnsweringConnector {
public:
    explicit AnsweringConnector(std::map<int32_t, std::string> answers) : m_answers(std::move(answers)) {}
    ~AnsweringConnector() {
        for (int fd : m_peers) close(fd);
    }
    int Connect(int32_t port) {
        asked.push_back(port);
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            close(listener);
            return -1;
        }
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const int server = accept(listener, nullptr, nullptr);
        close(listener);
        const std::string answer = m_answers[port] + std::string(1, '\0');
        EXPECT_EQ(send(server, answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
        m_peers.push_back(server);
        // The answer is in the client's buffer before the loader ever polls it.
        pollfd ready{client, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 10000), 1);
        fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
        return client;
    }
    std::vector<int32_t> asked;

private:
    std::map<int32_t, std::string> m_answers;
    std::vector<int> m_peers;
};

class NoFetches : public PolicyFileFetcher {
public:
    void Fetch(const std::string&) override { ADD_FAILURE() << "a URL policy file was fetched"; }
};

TEST(SocketPolicyLoaderTest, TheMastersMetaPolicyDecidesWhetherTheTargetPortsFileIsRead) {
    struct Row {
        const char* name;
        std::string siteControl;
        bool allowed;
        std::vector<int32_t> asked;
    };
    const std::string portPolicy =
        "<cross-domain-policy><allow-access-from domain=\"*\" to-ports=\"5000\"/></cross-domain-policy>";
    const std::vector<Row> rows = {
        {"no site-control", "", true, {843, 5000}},
        {"by-content-type means nothing to sockets", "by-content-type", true, {843, 5000}},
        {"master-only", "master-only", false, {843}},
        {"none", "none", false, {843}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string meta = row.siteControl.empty()
                                     ? ""
                                     : "<site-control permitted-cross-domain-policies=\"" + row.siteControl + "\"/>";
        AnsweringConnector connector(
            {{843, "<cross-domain-policy>" + meta + "<allow-access-from domain=\"*\" to-ports=\"6000\"/>" +
                       "</cross-domain-policy>"},
             {5000, portPolicy}});
        NoFetches fetcher;
        FakeClock clock;
        PolicyFileManager manager(fetcher, [&] { return clock.now; });
        manager.socketLoader().SetConnector(
            [&](const std::string&, int32_t port, bool) { return connector.Connect(port); });
        std::optional<bool> answer;
        std::string pinned;
        auto request = std::make_unique<SecurityCheckRequest>();
        request->requestorUrl = "http://movies.example/m.dwz";
        request->targetUrl = "xmlsocket://data.example:5000";
        request->socketCompletion = [&](bool allowed, const std::string& address) {
            answer = allowed;
            pinned = address;
        };
        manager.CheckRequest(std::move(request));
        ASSERT_TRUE(PollUntil(
            [&] {
                manager.Service();
                return answer.has_value();
            },
            20s, 1ms));
        EXPECT_EQ(*answer, row.allowed);
        EXPECT_EQ(connector.asked, row.asked);
        // The allowed connection goes where the policy connection went.
        if (row.allowed) EXPECT_EQ(pinned, "127.0.0.1");
    }
}

}  // namespace
