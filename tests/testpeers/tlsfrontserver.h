#pragma once
// TlsFrontServer: TLS termination on 127.0.0.1:<free port> in front of a plain TCP backend on
// loopback, by nginx's stream module. Each client's decrypted bytes go to the backend port and
// the backend's answers go back encrypted; the server presents the given certificate.
//
//   TestCertificates certificates;
//   TcpEchoServer backend;                   // or an NginxRtmpServer's Port() for RTMPS
//   QUENTH_START_PEER(backend.Start());
//   TlsFrontServer front(certificates.Localhost(), backend.Port());
//   QUENTH_START_PEER(front.Start());
//   ... connect a TLS client to front.Port() and close it ...
//   front.WaitForServerNames(1, 5s);         // {"localhost"}: the SNI each client sent
//
// The server name of a connection is logged when the connection ends (a client that sent none
// gives ""), so wait for it after closing the client.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"
#include "testpeers/testcertificates.h"

namespace quenth::testpeers {

class TlsFrontServer : public ServerProcess {
 public:
  TlsFrontServer(CertificateFiles certificate, std::uint16_t backendPort);

  std::uint16_t Port() const { return Ports().empty() ? 0 : Ports()[0]; }

  // Server names (SNI) of the connections that ended, in order.
  std::vector<std::string> ServerNames() const;
  // ServerNames() once it holds at least `count` names, or what it holds at the time-out.
  std::vector<std::string> WaitForServerNames(std::size_t count,
                                              std::chrono::milliseconds timeout) const;

  // Takes effect at the next Start or Restart.
  void SetCertificate(CertificateFiles certificate) { certificate_ = std::move(certificate); }

  static constexpr const char* kModule = "/usr/lib/nginx/modules/ngx_stream_module.so";

 protected:
  std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
  std::vector<std::filesystem::path> LogFiles() const override;

 private:
  std::filesystem::path ServerNameLog() const { return Directory() / "logs" / "server-names.log"; }

  CertificateFiles certificate_;
  std::uint16_t backend_port_;
};

}  // namespace quenth::testpeers
