#pragma once
// A small blocking TLS client for checking TLS fronts: it trusts one CA file, sends a server
// name (SNI) and checks the certificate against a host name, as a careful client does.

#include <cstdint>
#include <filesystem>
#include <string>

namespace quenth::testpeers {

struct TlsExchangeResult {
  bool handshake_ok = false;
  long verify_result = -1;  // X509_V_OK or the X509_V_ERR_* code of a failed verification
  std::string error;        // why the handshake failed, as OpenSSL says it
  std::string answer;       // what came back for the payload
};

// Connects to 127.0.0.1:port, sends `serverName` as SNI (none when empty), verifies the chain
// against `caFile` and the certificate against `verifyHost`, then sends `payload` and reads as
// many bytes back. Every socket operation has a time-out of a few seconds.
TlsExchangeResult TlsExchange(std::uint16_t port, const std::filesystem::path& caFile,
                              const std::string& serverName, const std::string& verifyHost,
                              const std::string& payload);

}  // namespace quenth::testpeers
