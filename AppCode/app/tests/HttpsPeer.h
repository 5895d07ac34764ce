// The HTTPS peer of these tests: nginx terminating TLS with a test certificate for localhost in
// front of a scripted backend, and the test CA trusted by the application's requests.
#pragma once

#include "ScriptedHttpServer.h"

#include "testpeers/waitfor.h"

#include "testpeers/peerstatus.h"
#include "testpeers/testcertificates.h"
#include "testpeers/tlsfrontserver.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

class HttpsPeer {
 public:
  explicit HttpsPeer(bool trustedCertificate = true) { useCertificate(trustedCertificate); }
  ~HttpsPeer() {
    backend.release();
    if (front_) front_->Stop();
    backend.Stop();
    ::unsetenv("SSL_CERT_FILE");
  }
  quenth::testpeers::PeerStatus Start() {
    auto status = backend.Start();
    if (!status.ok()) return status;
    front_ = std::make_unique<quenth::testpeers::TlsFrontServer>(certificate_, backend.Port());
    ::setenv("SSL_CERT_FILE", certificates_.CaCertificate().c_str(), 1);
    return front_->Start();
  }
  void useCertificate(bool trusted) { certificate_ = trusted ? certificates_.Localhost() : certificates_.SelfSigned(); }
  std::string url(const std::string& path) const { return "https://localhost:" + std::to_string(front_->Port()) + path; }
  std::wstring wurl(const std::string& path) const {
    std::string u = url(path);
    return std::wstring(u.begin(), u.end());
  }

  ScriptedHttpServer backend;

 private:
  quenth::testpeers::TestCertificates certificates_;
  quenth::testpeers::CertificateFiles certificate_;
  std::unique_ptr<quenth::testpeers::TlsFrontServer> front_;
};

// Polls `done` (what the peers' threads record) until it holds or the time-out passes.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return quenth::testpeers::PollUntil(done, timeout);
}
