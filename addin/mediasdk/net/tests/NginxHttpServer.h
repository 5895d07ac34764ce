#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"
#include "testpeers/testcertificates.h"

// nginx serving files of its own folder (www/) on a free loopback port over HTTP and over TLS
// with the test CA's localhost certificate and, on a third port, a self-signed one; with a
// redirect chain, gzip, cookie locations, a rate-limited copy of www/ under /slow/ and an access
// log of every request.
class NginxHttpServer : public quenth::testpeers::ServerProcess {
public:
    NginxHttpServer() : ServerProcess("nginx-http") {}
    std::filesystem::path www() const { return Directory() / "www"; }
    std::string url(const std::string& path) const;
    std::string tlsUrl(const std::string& path) const;
    std::string selfSignedUrl(const std::string& path) const;
    std::string accessLog() const;
    // One line per request: method, URI, the Range, Accept-Encoding, Cache-Control, Connection
    // and X-MoneyTrace headers as received, and the status.
    std::string headsLog() const;
    const quenth::testpeers::TestCertificates& certificates() const { return m_certificates; }

protected:
    std::size_t PortCount() const override { return 3; }
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;

private:
    quenth::testpeers::TestCertificates m_certificates;
};
