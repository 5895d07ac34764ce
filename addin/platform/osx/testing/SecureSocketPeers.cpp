#include "platform/osx/testing/SecureSocketPeers.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testpeers/runprogram.h"

namespace {

constexpr const char* kOpenSsl = "/usr/bin/openssl";
constexpr std::chrono::seconds kToolTimeout{60};
constexpr const char* kLeafNames = "subjectAltName=DNS:localhost,IP:127.0.0.1";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

void SecureSocketCertificates::Run(const std::vector<std::string>& arguments) const {
    quenth::testpeers::ProgramResult result = quenth::testpeers::RunProgram(arguments, kToolTimeout);
    if (result.exit_code != 0) throw std::runtime_error(result.Describe());
}

void SecureSocketCertificates::MakeRoot(const std::string& name, const std::string& subject) const {
    Run({kOpenSsl,
         "req",
         "-x509",
         "-newkey",
         "ec",
         "-pkeyopt",
         "ec_paramgen_curve:P-256",
         "-nodes",
         "-keyout",
         Path(name + ".key"),
         "-out",
         Path(name + ".pem"),
         "-subj",
         subject,
         "-days",
         "30",
         "-addext",
         "basicConstraints=critical,CA:TRUE",
         "-addext",
         "keyUsage=critical,keyCertSign,cRLSign"});
}

void SecureSocketCertificates::MakeRequest(const std::string& name, const std::string& subject) const {
    Run({kOpenSsl, "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         Path(name + ".key"), "-out", Path(name + ".csr"), "-subj", subject});
}

SecureSocketCertificates::SecureSocketCertificates() {
    WriteFile(Path("ca.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    WriteFile(Path("leaf.ext"), std::string(kLeafNames) + "\nbasicConstraints=CA:FALSE\n");
    MakeRoot("root", "/CN=Secure Socket Test Root");
    MakeRoot("otherroot", "/CN=Secure Socket Stranger Root");
    MakeRequest("inter", "/CN=Secure Socket Test Intermediate");
    Run({kOpenSsl, "x509", "-req", "-in", Path("inter.csr"), "-CA", Path("root.pem"), "-CAkey", Path("root.key"),
         "-set_serial", "2", "-days", "30", "-extfile", Path("ca.ext"), "-out", Path("inter.pem")});
    struct Leaf {
        const char* name;
        const char* issuer;
        const char* days;  // -1: its validity ended as it began
    };
    for (const Leaf& leaf :
         {Leaf{"good", "inter", "30"}, Leaf{"expired", "inter", "-1"}, Leaf{"stranger", "otherroot", "30"}}) {
        MakeRequest(leaf.name, "/CN=localhost");
        Run({kOpenSsl, "x509", "-req", "-in", Path(std::string(leaf.name) + ".csr"), "-CA",
             Path(std::string(leaf.issuer) + ".pem"), "-CAkey", Path(std::string(leaf.issuer) + ".key"), "-set_serial",
             "3", "-days", leaf.days, "-extfile", Path("leaf.ext"), "-out", Path(std::string(leaf.name) + ".pem")});
    }
    // The x509 command cannot put the start of validity ahead; the ca command can.
    MakeRequest("future", "/CN=localhost");
    std::filesystem::create_directories(Path("ca"));
    WriteFile(Path("ca/index.txt"), "");
    WriteFile(Path("ca/serial"), "10\n");
    WriteFile(Path("ca.cnf"),
              "[ca]\ndefault_ca = test\n[test]\ndatabase = " + Path("ca/index.txt").string() +
                  "\nnew_certs_dir = " + Path("ca").string() + "\nserial = " + Path("ca/serial").string() +
                  "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n");
    Run({kOpenSsl,           "ca",         "-batch",          "-config",  Path("ca.cnf"),     "-cert",
         Path("inter.pem"),  "-keyfile",   Path("inter.key"), "-in",      Path("future.csr"), "-out",
         Path("future.pem"), "-startdate", "20900101000000Z", "-enddate", "20910101000000Z",  "-extfile",
         Path("leaf.ext"),   "-notext"});
    Run({kOpenSsl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         Path("self.key"), "-out", Path("self.pem"), "-subj", "/CN=localhost", "-days", "30", "-addext", kLeafNames});
}

std::string SecureSocketCertificates::RootPem() const { return ReadFile(Path("root.pem")); }

std::string SecureSocketCertificates::IntermediatePem() const { return ReadFile(Path("inter.pem")); }

ServedCertificate SecureSocketCertificates::Served(const std::string& name, bool withChain) const {
    return {Path(name + ".pem"), Path(name + ".key"), withChain ? Path("inter.pem") : std::filesystem::path()};
}

std::vector<std::string> OpenSslTlsServer::Prepare(const std::vector<std::uint16_t>& ports) {
    std::vector<std::string> arguments = {kOpenSsl,  "s_server",
                                          "-accept", "127.0.0.1:" + std::to_string(ports[0]),
                                          "-cert",   m_served.certificate.string(),
                                          "-key",    m_served.key.string(),
                                          "-rev",    "-quiet"};
    if (!m_served.chain.empty()) {
        arguments.push_back("-cert_chain");
        arguments.push_back(m_served.chain.string());
    }
    return arguments;
}
