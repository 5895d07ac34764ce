#include "testpeers/tlsfrontserver.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include "testpeers/runprogram.h"
#include "testpeers/tcpechoserver.h"
#include "testpeers/testcertificates.h"
#include "tlstestclient.h"

namespace quenth::testpeers {
namespace {

using namespace std::chrono_literals;

class TlsFrontServerTest : public ::testing::Test {
 protected:
  void SetUp() override { QUENTH_START_PEER(echo_.Start()); }

  TestCertificates certificates_;
  TcpEchoServer echo_;
};

TEST_F(TlsFrontServerTest, CaSignedLocalhostCertificateVerifiesAndCarriesBytesToTheBackend) {
  TlsFrontServer front(certificates_.Localhost(), echo_.Port());
  QUENTH_START_PEER(front.Start());

  const auto result = TlsExchange(front.Port(), certificates_.CaCertificate(), "localhost",
                                  "localhost", "hello through TLS");
  ASSERT_TRUE(result.handshake_ok) << result.error << front.CollectLogs();
  EXPECT_EQ(result.verify_result, X509_V_OK);
  EXPECT_EQ(result.answer, "hello through TLS");

  // The address is in the certificate as well, for clients that connect by number.
  const auto byAddress =
      TlsExchange(front.Port(), certificates_.CaCertificate(), "", "127.0.0.1", "x");
  EXPECT_TRUE(byAddress.handshake_ok) << byAddress.error;

  EXPECT_EQ(front.WaitForServerNames(2, 5s), (std::vector<std::string>{"localhost", ""}));
}

// Each bad certificate fails the client's verification with its own reason, and the server
// still records the name the client asked for.
TEST_F(TlsFrontServerTest, BadCertificatesFailVerification) {
  struct Case {
    const char* what;
    CertificateFiles certificate;
    std::string host;
    long verify_error;
  };
  const Case cases[] = {
      {"another name only", certificates_.OtherName(), "localhost", X509_V_ERR_HOSTNAME_MISMATCH},
      {"right certificate, other name asked", certificates_.Localhost(),
       TestCertificates::kOtherName, X509_V_ERR_HOSTNAME_MISMATCH},
      {"self-signed", certificates_.SelfSigned(), "localhost",
       X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
      {"expired", certificates_.Expired(), "localhost", X509_V_ERR_CERT_HAS_EXPIRED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TlsFrontServer front(c.certificate, echo_.Port());
    QUENTH_START_PEER(front.Start());
    const auto result =
        TlsExchange(front.Port(), certificates_.CaCertificate(), c.host, c.host, "x");
    EXPECT_FALSE(result.handshake_ok);
    EXPECT_EQ(result.verify_result, c.verify_error) << result.error;
    EXPECT_EQ(front.WaitForServerNames(1, 5s), std::vector<std::string>{c.host});
  }
}

// An independent client (curl) agrees with ours about the generated certificates.
TEST_F(TlsFrontServerTest, CurlTrustsTheTestCaForLocalhostOnly) {
  TlsFrontServer front(certificates_.Localhost(), echo_.Port());
  QUENTH_START_PEER(front.Start());
  const std::string port = std::to_string(front.Port());
  auto curl = [&](const std::string& host) {
    // The echo backend answers curl's request with the request itself, which curl rejects as
    // an HTTP response; only the TLS outcome matters: 60 is curl's "certificate problem".
    return RunProgram({"/usr/bin/curl", "-sS", "--max-time", "10", "--cacert",
                       certificates_.CaCertificate().string(), "--resolve",
                       host + ":" + port + ":127.0.0.1", "https://" + host + ":" + port + "/"},
                      20s);
  };
  const ProgramResult good = curl("localhost");
  if (!good.started) QUENTH_START_PEER(PeerStatus::Failed("curl: " + good.errors));
  EXPECT_NE(good.exit_code, 60) << good.Describe();
  EXPECT_NE(good.exit_code, 35) << good.Describe();
  EXPECT_FALSE(good.timed_out);
  const ProgramResult wrong = curl(TestCertificates::kOtherName);
  EXPECT_EQ(wrong.exit_code, 60) << wrong.Describe();
}

TEST_F(TlsFrontServerTest, RestartPresentsANewCertificateOnTheSamePort) {
  TlsFrontServer front(certificates_.SelfSigned(), echo_.Port());
  QUENTH_START_PEER(front.Start());
  const auto port = front.Port();
  EXPECT_FALSE(
      TlsExchange(port, certificates_.CaCertificate(), "localhost", "localhost", "x").handshake_ok);
  front.SetCertificate(certificates_.Localhost());
  QUENTH_START_PEER(front.Restart());
  EXPECT_EQ(front.Port(), port);
  const auto result =
      TlsExchange(port, certificates_.CaCertificate(), "localhost", "localhost", "x");
  EXPECT_TRUE(result.handshake_ok) << result.error << front.CollectLogs();
}

}  // namespace
}  // namespace quenth::testpeers
