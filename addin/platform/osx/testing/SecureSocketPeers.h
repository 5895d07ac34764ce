#pragma once
// The peers of the secure socket's tests: certificates made by the openssl tool in a private
// folder (a root, an intermediate, leaves for each way a chain can be wrong), and openssl's own
// TLS server on a free loopback port presenting one of them. The server answers each line with
// the line reversed.

#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"
#include "testpeers/tempdirectory.h"

struct ServedCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;
    std::filesystem::path chain;  // empty: the server sends its certificate alone
};

class SecureSocketCertificates {
public:
    // Throws std::runtime_error with the tool's output when a step fails.
    SecureSocketCertificates();

    std::string RootPem() const;
    std::string IntermediatePem() const;
    // Signed by the intermediate, for localhost and 127.0.0.1, sent with the intermediate.
    ServedCertificate Good() const { return Served("good", true); }
    ServedCertificate Expired() const { return Served("expired", true); }
    ServedCertificate NotYetValid() const { return Served("future", true); }
    ServedCertificate SelfSigned() const { return {Path("self.pem"), Path("self.key"), {}}; }
    // Signed by a root the client does not trust, sent with that root.
    ServedCertificate UnknownAuthority() const {
        return {Path("stranger.pem"), Path("stranger.key"), Path("otherroot.pem")};
    }
    // The good certificate without its intermediate.
    ServedCertificate MissingIntermediate() const { return Served("good", false); }

private:
    std::filesystem::path Path(const std::string& name) const { return m_folder.Path() / name; }
    ServedCertificate Served(const std::string& name, bool withChain) const;
    void Run(const std::vector<std::string>& arguments) const;
    void MakeRoot(const std::string& name, const std::string& subject) const;
    void MakeRequest(const std::string& name, const std::string& subject) const;

    quenth::testpeers::TempDirectory m_folder{"securesocket-certs"};
};

class OpenSslTlsServer : public quenth::testpeers::ServerProcess {
public:
    explicit OpenSslTlsServer(ServedCertificate served)
        : ServerProcess("openssl-s-server"), m_served(std::move(served)) {}
    ~OpenSslTlsServer() override { Stop(); }
    int32_t Port() const { return Ports().empty() ? 0 : Ports()[0]; }

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;

private:
    ServedCertificate m_served;
};
