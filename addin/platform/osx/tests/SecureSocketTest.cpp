// The secure socket against openssl's own TLS server on loopback: each way a server's chain can
// be wrong gives its code, a good connection carries bytes both ways, and a close while the
// connect thread still works keeps the socket until the thread is done.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/CorePlayer/CorePlayer.h"
#include "platform/osx/SecureSocketStream.h"
#include "platform/osx/StreamPlatformSecureSocket.h"
#include "platform/osx/testing/SecureSocketPeers.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr uint32_t kEventWaitMs = 60000;

// What the script object would hear, on the player's thread (the test's).
struct RecordingClient : SecureSocketStreamClient {
    void SetConnectionResult(int32_t result) override {
        connectionResult = result;
        connectionResultSet = true;
    }
    void OnConnectResult(bool failed) override {
        ++connectResults;
        connectFailed = failed;
    }
    void OnReceive(bool failed, const uint8_t* bytes, size_t length) override {
        receiveFailed = receiveFailed || failed;
        received.append(reinterpret_cast<const char*>(bytes), length);
    }
    void OnClosed() override { ++closes; }
    void OnOutputProgress(uint32_t pending, uint32_t total) override {
        lastPending = pending;
        lastTotal = total;
    }

    int32_t connectionResult = -1;
    bool connectionResultSet = false;
    int connectResults = 0;
    bool connectFailed = false;
    bool receiveFailed = false;
    std::string received;
    int closes = 0;
    uint32_t lastPending = 0;
    uint32_t lastTotal = 0;
};

// Tells when the platform socket deletes it, and how often the socket was marked deleted.
struct WatchedStream : SecureSocketStream {
    WatchedStream(SecureSocketStreamClient* client, std::atomic<bool>* gone)
        : SecureSocketStream(client), m_gone(gone) {}
    ~WatchedStream() override { m_gone->store(true); }
    std::atomic<bool>* m_gone;
};

struct CountingSocket : StreamPlatformSecureSocket {
    CountingSocket(CorePlayer* player, std::atomic<int>* deletes)
        : StreamPlatformSecureSocket(player), m_deletes(deletes) {}
    void OnDelete() override { ++*m_deletes; }
    // Waits for the socket's thread to end (it is closed already): the socket is idle after.
    void JoinThread() { StopThread(); }
    std::atomic<int>* m_deletes;
};

// A socket listening on a free loopback port; answers the port, 0 on failure.
// A loopback port held by the returned socket: listening on it, or (listening false) bound only,
// so that connections to it are refused and no other process can take it meanwhile.
int32_t LoopbackListener(int* listener, bool listening = true) {
    *listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (*listener < 0 || bind(*listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (listening && listen(*listener, 1) != 0) ||
        getsockname(*listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

SecureSocketCertificates& Certificates() {
    static SecureSocketCertificates* certificates = new SecureSocketCertificates;
    return *certificates;
}

// Socket events reach the stream through the player's service pass, which runs inside the page
// heap the process has while it plays.
class SecureSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
    }
    // A stream and its platform socket, linked both ways as the script object's connect makes them.
    void MakeSocket() {
        socket = new CountingSocket(&player, &deletes);
        stream = new WatchedStream(&client, &streamGone);
        socket->SetStream(stream);
        stream->SetPlatformSocket(socket);
        ASSERT_TRUE(socket->SetAnchorCertificates(Certificates().RootPem()));
    }
    bool RunUntil(const std::function<bool()>& done) { return player.RunPlayerThread(done, kEventWaitMs); }
    // The player's trash frees the socket once it is idle and marked deleted: its thread's end is
    // waited for, then the trash emptied once.
    bool FreedByTrash() {
        socket->JoinThread();
        player.EmptyTrash();
        return streamGone.load();
    }
    void TearDown() override {
        if (stream != nullptr && !streamGone.load()) {
            stream->Close();
            EXPECT_TRUE(FreedByTrash());
        }
        zvm::GCHeap::destroy();
    }

    CorePlayer player;
    RecordingClient client;
    std::atomic<bool> streamGone{false};
    std::atomic<int> deletes{0};
    CountingSocket* socket = nullptr;
    WatchedStream* stream = nullptr;
};

struct VerifyRow {
    const char* name;
    ServedCertificate (SecureSocketCertificates::*served)() const;
    const char* host;  // the name the certificate must carry; the connection goes to 127.0.0.1
    bool offerIntermediate;
    long verifyResult;
    SecureSocketResult code;
};

const VerifyRow kVerifyRows[] = {
    {"Good", &SecureSocketCertificates::Good, "localhost", false, X509_V_OK, kSslOk},
    {"GoodByAddress", &SecureSocketCertificates::Good, "127.0.0.1", false, X509_V_OK, kSslOk},
    {"Expired", &SecureSocketCertificates::Expired, "localhost", false, X509_V_ERR_CERT_HAS_EXPIRED, kSslCertExpired},
    {"NotYetValid", &SecureSocketCertificates::NotYetValid, "localhost", false, X509_V_ERR_CERT_NOT_YET_VALID,
     kSslCertNotYetValid},
    {"WrongHost", &SecureSocketCertificates::Good, "wrong.quenth.test", false, X509_V_ERR_HOSTNAME_MISMATCH,
     kSslCertPrincipalMismatch},
    {"WrongAddress", &SecureSocketCertificates::Good, "127.0.0.2", false, X509_V_ERR_IP_ADDRESS_MISMATCH,
     kSslCertPrincipalMismatch},
    {"SelfSigned", &SecureSocketCertificates::SelfSigned, "localhost", false, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
     kSslCertUntrustedSigners},
    {"UnknownAuthority", &SecureSocketCertificates::UnknownAuthority, "localhost", false,
     X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, kSslCertUntrustedSigners},
    {"MissingIntermediate", &SecureSocketCertificates::MissingIntermediate, "localhost", false,
     X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, kSslCertInvalidChain},
    {"MissingIntermediateOffered", &SecureSocketCertificates::MissingIntermediate, "localhost", true, X509_V_OK,
     kSslOk},
};

class SecureSocketVerifyTest : public SecureSocketTest, public ::testing::WithParamInterface<VerifyRow> {};

// Each server chain gives the verification result and the code of the one table, reported to the
// script object also when the connection failed; only a verified chain is secured.
TEST_P(SecureSocketVerifyTest, ServerChainGivesItsCode) {
    const VerifyRow& row = GetParam();
    OpenSslTlsServer server((Certificates().*row.served)());
    QUENTH_START_PEER(server.Start());
    MakeSocket();
    if (row.offerIntermediate) ASSERT_TRUE(socket->SetChainCertificates(Certificates().IntermediatePem()));
    ASSERT_TRUE(socket->ConnectAddress("127.0.0.1", row.host, server.Port()));
    ASSERT_TRUE(RunUntil([&] { return client.connectResults > 0; }));

    EXPECT_EQ(SecureSocketCodeForVerifyResult(row.verifyResult), row.code);
    EXPECT_EQ(socket->verifyResult(), row.verifyResult) << X509_verify_cert_error_string(socket->verifyResult()) << "\n"
                                                        << server.CollectLogs();
    EXPECT_EQ(socket->connectionResult(), row.code);
    EXPECT_TRUE(client.connectionResultSet);
    EXPECT_EQ(client.connectionResult, row.code);
    EXPECT_EQ(client.connectFailed, row.code != kSslOk);
    EXPECT_EQ(socket->handshakePhase() == PlatformSecureSocket::kPhaseSecured, row.code == kSslOk);
    EXPECT_EQ(socket->PeerCertificate() != nullptr, row.code == kSslOk);
}

INSTANTIATE_TEST_SUITE_P(Chains, SecureSocketVerifyTest, ::testing::ValuesIn(kVerifyRows),
                         [](const ::testing::TestParamInfo<VerifyRow>& info) { return std::string(info.param.name); });

// Every verification failure the table names is one of the certificate codes, and no failure,
// named or not, is a success.
TEST(SecureSocketResultTable, FailuresAreCertificateCodes) {
    EXPECT_EQ(SecureSocketCodeForVerifyResult(X509_V_OK), kSslOk);
    for (size_t i = 0; i < kSecureSocketVerifyTableSize; ++i) {
        EXPECT_GE(kSecureSocketVerifyTable[i].code, kSslCertExpired) << kSecureSocketVerifyTable[i].verifyResult;
        EXPECT_LE(kSecureSocketVerifyTable[i].code, kSslCertApiError) << kSecureSocketVerifyTable[i].verifyResult;
    }
    EXPECT_EQ(SecureSocketCodeForVerifyResult(X509_V_ERR_SUBTREE_MINMAX), kSslCertInvalid);
}

// A secured connection carries bytes both ways, reports its output, and the peer's end of the
// connection reaches the script object; closing frees the socket through the trash.
TEST_F(SecureSocketTest, GoodConnectionEchoesBothWays) {
    OpenSslTlsServer server(Certificates().Good());
    QUENTH_START_PEER(server.Start());
    MakeSocket();
    EXPECT_EQ(socket->connectionResult(), kSslNoConnection);
    EXPECT_EQ(socket->handshakePhase(), PlatformSecureSocket::kPhaseNone);
    ASSERT_TRUE(socket->Connect("localhost", server.Port()));
    ASSERT_TRUE(RunUntil([&] { return client.connectResults > 0; }));
    ASSERT_EQ(client.connectionResult, kSslOk);

    const std::string line = "secure socket line\n";
    ASSERT_TRUE(socket->Write(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    ASSERT_TRUE(RunUntil([&] { return client.received.size() >= line.size(); })) << server.CollectLogs();
    EXPECT_EQ(client.received, "enil tekcos eruces\n");
    EXPECT_FALSE(client.receiveFailed);
    EXPECT_EQ(client.lastPending, 0u);
    EXPECT_EQ(client.lastTotal, line.size());

    // s_server ends a connection that sends "CLOSE".
    const std::string quit = "CLOSE\n";
    ASSERT_TRUE(socket->Write(reinterpret_cast<const uint8_t*>(quit.data()), quit.size()));
    ASSERT_TRUE(RunUntil([&] { return client.closes > 0; })) << server.CollectLogs();

    stream->Close();
    stream->Close();
    EXPECT_TRUE(FreedByTrash());
    EXPECT_EQ(deletes.load(), 1);
}

// Nothing listening: the connection fails without a handshake, the result stays "no connection".
TEST_F(SecureSocketTest, RefusedConnectionKeepsNoConnection) {
    int held = -1;
    // Bound and kept, never listening: a closed port could be taken by another test meanwhile.
    const int32_t port = LoopbackListener(&held, false);
    ASSERT_GT(port, 0);

    MakeSocket();
    ASSERT_TRUE(socket->ConnectAddress("127.0.0.1", "localhost", port));
    ASSERT_TRUE(RunUntil([&] { return client.connectResults > 0; }));
    EXPECT_TRUE(client.connectFailed);
    EXPECT_EQ(client.connectionResult, kSslNoConnection);
    EXPECT_EQ(socket->handshakePhase(), PlatformSecureSocket::kPhaseNone);
    close(held);
}

// A peer that takes the connection and never answers the handshake: the script closes while the
// connect thread waits in it. The socket is marked deleted once, is not freed before the thread
// is done, and then goes with its stream; the script object hears nothing after its close.
TEST_F(SecureSocketTest, CloseDuringConnectKeepsSocketUntilRunReturns) {
    int listener = -1;
    const int32_t port = LoopbackListener(&listener);
    ASSERT_GT(port, 0);

    MakeSocket();
    ASSERT_TRUE(socket->ConnectAddress("127.0.0.1", "localhost", port));
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    char hello[512];
    ASSERT_GT(recv(peer, hello, sizeof hello, 0), 0);  // the client's hello: the handshake is under way

    stream->Close();
    stream->Close();
    EXPECT_EQ(deletes.load(), 1);
    EXPECT_TRUE(FreedByTrash());
    EXPECT_EQ(client.connectResults, 0);
    EXPECT_EQ(client.closes, 0);
    stream = nullptr;
    close(peer);
    close(listener);
}

}  // namespace
