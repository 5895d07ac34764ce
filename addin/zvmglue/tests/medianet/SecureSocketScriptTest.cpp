// SecureSocket and its server's certificate against openssl's own TLS server on loopback: the
// certificate is made here by the openssl tool, and every getter of the script's certificate
// equals what `openssl x509` prints of it. A socket that does not connect gives ioError and no
// certificate; a closed socket's certificate answers null.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/Security/SecurityContext.h"
#include "platform/osx/testing/SecureSocketPeers.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SecureSocketGlue.h"

namespace {

constexpr uint32_t kEventWaitMs = 60000;

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[512];
        size_t got = 0;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, got);
        pclose(pipe);
    }
    return text;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A root and a leaf it signed, for 127.0.0.1, with a serial of two bytes whose first is below 0x10
// and every name attribute the script reads.
class Certificates {
public:
    Certificates() {
        const std::string at = m_folder.Path().string() + "/";
        const std::string quiet = " >/dev/null 2>&1";
        m_made =
            std::system(("openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout " + at + "root.key -out " +
                         at + "root.pem -subj '/C=NZ/O=Quenth Test CA/CN=Quenth Test Root'" + quiet)
                            .c_str()) == 0 &&
            std::system(("openssl req -newkey rsa:2048 -nodes -keyout " + at + "leaf.key -out " + at +
                         "leaf.csr -subj '/C=NZ/ST=Otago/L=Dunedin/O=Quenth Test/OU=Sockets/CN=127.0.0.1'" + quiet)
                            .c_str()) == 0 &&
            std::system(("printf 'subjectAltName=IP:127.0.0.1\\n' > " + at + "leaf.ext").c_str()) == 0 &&
            std::system(("openssl x509 -req -sha256 -days 20 -in " + at + "leaf.csr -CA " + at + "root.pem -CAkey " +
                         at + "root.key -set_serial 0x01A2 -extfile " + at + "leaf.ext -out " + at + "leaf.pem" + quiet)
                            .c_str()) == 0 &&
            std::system(("openssl x509 -in " + at + "root.pem -outform DER -out " + at + "root.der").c_str()) == 0 &&
            std::system(("openssl x509 -in " + at + "leaf.pem -outform DER -out " + at + "leaf.der").c_str()) == 0;
    }
    bool made() const { return m_made; }
    std::filesystem::path Path(const char* name) const { return m_folder.Path() / name; }
    ServedCertificate Leaf() const { return {Path("leaf.pem"), Path("leaf.key"), {}}; }

private:
    quenth::testpeers::TempDirectory m_folder{"securesocket-script-certs"};
    bool m_made = false;
};

// The lines `openssl x509 -noout -serial -dates -subject -issuer` prints, by their key.
std::map<std::string, std::string> OpenSslFields(const std::filesystem::path& pem) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(
        Output("openssl x509 -noout -serial -dates -subject -issuer -nameopt RFC2253 -in " + pem.string()));
    for (std::string line; std::getline(lines, line);) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// "CN=a,OU=b,..." as attribute to value (no escaped commas in these names).
std::map<std::string, std::string> NameParts(const std::string& rfc2253) {
    std::map<std::string, std::string> parts;
    std::istringstream in(rfc2253);
    for (std::string part; std::getline(in, part, ',');) {
        size_t equals = part.find('=');
        if (equals != std::string::npos) parts[part.substr(0, equals)] = part.substr(equals + 1);
    }
    return parts;
}

// The name's text as the certificate object writes it: CN, O, OU, L, ST, C.
std::string NameText(std::map<std::string, std::string> parts) {
    std::string text;
    for (const char* key : {"CN", "O", "OU", "L", "ST", "C"}) {
        if (parts.count(key) == 0) continue;
        if (!text.empty()) text += ",";
        text += std::string(key) + "=" + parts[key];
    }
    return text;
}

// openssl's "Jan  2 21:00:00 2027 GMT" as milliseconds since 1970.
std::string Millis(const std::string& date) {
    std::tm fields{};
    if (strptime(date.c_str(), "%b %d %H:%M:%S %Y GMT", &fields) == nullptr) return "unparsed " + date;
    return std::to_string(static_cast<long long>(timegm(&fields)) * 1000);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string ByteList(const std::vector<uint8_t>& bytes) {
    std::string list;
    for (uint8_t byte : bytes) list += (list.empty() ? "" : ",") + std::to_string(byte);
    return list;
}

bool HasLine(const std::string& line) {
    for (const std::string& seen : CurrentLines())
        if (seen == line) return true;
    return false;
}

// Trusted local content (it needs no policy), in a time zone far from UTC; the player's queue
// runs until the script traced "done".
ScriptRun RunSecure(const std::string& body) {
    const char* zone = std::getenv("TZ");
    const std::string saved = zone != nullptr ? zone : "";
    setenv("TZ", "Pacific/Chatham", 1);
    tzset();
    SecurityContext content;
    content.sandboxType = SecurityContext::kLocalTrusted;
    ScriptRunOptions options;
    options.collectBetween = false;
    options.before = [&](PlayerZvmCore* core) { core->SetContentSecurityContext(&content); };
    options.after = [](PlayerZvmCore* core) {
        EXPECT_TRUE(core->player()->RunPlayerThread([] { return HasLine("done"); }, kEventWaitMs));
    };
    const std::string program =
        "import zorvel.net.SecureSocket;\n"
        "import zorvel.security.X509Certificate;\n"
        "import zorvel.security.X500DistinguishedName;\n"
        "import zorvel.utils.ByteArray;\n"
        "import zorvel.events.Event;\n"
        "import zorvel.events.IOErrorEvent;\n"
        "function bytesOf(list: Array): ByteArray {\n"
        "  var b: ByteArray = new ByteArray();\n"
        "  for (var i: int = 0; i < list.length; i++) b.writeByte(list[i]);\n"
        "  return b;\n"
        "}\n"
        "function hexOf(b: ByteArray): String {\n"
        "  var t: String = '';\n"
        "  for (var i: int = 0; i < b.length; i++) t += (b[i] < 16 ? '0' : '') + b[i].toString(16);\n"
        "  return t;\n"
        "}\n" +
        body;
    ScriptRun run = RunPrograms({program}, options);
    if (zone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return run;
}

using Lines = std::vector<std::string>;

TEST(SecureSocketScript, EveryCertificateGetterEqualsOpenSsl) {
    Certificates certificates;
    ASSERT_TRUE(certificates.made());
    OpenSslTlsServer server(certificates.Leaf());
    QUENTH_START_PEER(server.Start());
    std::map<std::string, std::string> expected = OpenSslFields(certificates.Path("leaf.pem"));
    ASSERT_EQ(expected.count("serial"), 1u);
    std::map<std::string, std::string> subject = NameParts(expected["subject"]);
    std::map<std::string, std::string> issuer = NameParts(expected["issuer"]);
    std::vector<uint8_t> der = FileBytes(certificates.Path("leaf.der"));
    std::string derHex;
    for (uint8_t byte : der) derHex += HexText(&byte, 1);

    ScriptRun run = RunSecure(
        "var s: SecureSocket = new SecureSocket();\n"
        "trace('before ' + s.serverCertificate + ' ' + s.connected);\n"
        "s.addBinaryChainBuildingCertificate(bytesOf([" +
        ByteList(FileBytes(certificates.Path("root.der"))) +
        "]), true);\n"
        "s.addEventListener('ioError', function(e: IOErrorEvent): void { trace('ioError ' + e.errorID); "
        "trace('done'); });\n"
        "s.addEventListener('connect', function(e: Event): void {\n"
        "  var c: X509Certificate = s.serverCertificate;\n"
        "  trace('connected ' + s.connected + ' ' + s.getConnectionResultSet() + ' ' +\n"
        "        (s.getConnectionResult() == SecureSocket.SSL_OK));\n"
        "  trace('version ' + c.version);\n"
        "  trace('serial ' + c.serialNumber);\n"
        "  trace('notBefore ' + c.validNotBefore.getTime());\n"
        "  trace('notAfter ' + c.validNotAfter.getTime());\n"
        "  var names: Array = [c.subject, c.issuer];\n"
        "  for (var i: int = 0; i < 2; i++) {\n"
        "    var n: X500DistinguishedName = names[i];\n"
        "    trace((i == 0 ? 'subject ' : 'issuer ') + [n.commonName, n.organizationName, n.organizationalUnitName,\n"
        "          n.localityName, n.stateOrProvinceName, n.countryName].join('|'));\n"
        "    trace((i == 0 ? 'subjectText ' : 'issuerText ') + n.toString());\n"
        "  }\n"
        "  trace('algorithms ' + c.signatureAlgorithmOID + ' ' + c.subjectPublicKeyAlgorithmOID + ' ' +\n"
        "        hexOf(c.signatureAlgorithmParams));\n"
        "  trace('key ' + (c.subjectPublicKey.length > 256) + ' ' + (hexOf(c.encoded).indexOf(c.subjectPublicKey) > "
        "0));\n"
        "  trace('uids ' + c.issuerUniqueID + ' ' + c.subjectUniqueID);\n"
        "  trace('encoded ' + hexOf(c.encoded));\n"
        "  var kept: X500DistinguishedName = c.subject;\n"
        "  s.close();\n"
        "  trace('closed ' + [s.serverCertificate, s.connected, c.version, c.serialNumber, c.subject, c.issuer,\n"
        "        c.validNotBefore, c.encoded, c.signatureAlgorithmOID, kept.commonName, kept.toString()].join('|'));\n"
        "  trace('done');\n"
        "});\n"
        "s.connect('127.0.0.1', " +
        std::to_string(server.Port()) + ");\n");
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    auto nameLine = [](const char* label, std::map<std::string, std::string> parts) {
        return std::string(label) + " " + parts["CN"] + "|" + parts["O"] + "|" + parts["OU"] + "|" + parts["L"] + "|" +
               parts["ST"] + "|" + parts["C"];
    };
    // The issuer has no unit, locality or state: those answer null, which join writes as empty.
    EXPECT_EQ(
        run.lines,
        (Lines{"before null false", "connected true true true", "version 3", "serial " + Lower(expected["serial"]),
               "notBefore " + Millis(expected["notBefore"]), "notAfter " + Millis(expected["notAfter"]),
               nameLine("subject", subject), "subjectText " + NameText(subject), nameLine("issuer", issuer),
               "issuerText " + NameText(issuer), "algorithms OID.1.2.840.113549.1.1.11 OID.1.2.840.113549.1.1.1 0500",
               "key true true", "uids null null", "encoded " + derHex, "closed |false|0||||||||", "done"}))
        << server.CollectLogs();
    EXPECT_EQ(Lower(expected["serial"]), "01a2");
}

TEST(SecureSocketScript, AFailedConnectGivesIOErrorAndNoCertificate) {
    Certificates certificates;
    ASSERT_TRUE(certificates.made());
    OpenSslTlsServer server(certificates.Leaf());
    QUENTH_START_PEER(server.Start());
    // Without the root the server's chain is not trusted; a bound port that does not listen
    // refuses the connection.
    int listener = -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int refusing = ntohs(address.sin_port);

    ScriptRun run =
        RunSecure("var untrusted: SecureSocket = new SecureSocket();\n"
                  "var refused: SecureSocket = new SecureSocket();\n"
                  "function report(name: String, s: SecureSocket, e: Event): void {\n"
                  "  trace(name + ' ' + e.type + ' ' + IOErrorEvent(e).errorID + ' ' + s.serverCertificate +\n"
                  "        ' ' + s.connected + ' ' + s.getConnectionResultSet() + ' ' + s.getConnectionResult());\n"
                  "}\n"
                  "untrusted.addEventListener('connect', function(e: Event): void { trace('connect'); });\n"
                  "untrusted.addEventListener('ioError', function(e: Event): void {\n"
                  "  report('untrusted', untrusted, e);\n"
                  "  refused.connect('127.0.0.1', " +
                  std::to_string(refusing) +
                  ");\n"
                  "});\n"
                  "refused.addEventListener('ioError', function(e: Event): void {\n"
                  "  report('refused', refused, e); trace('done');\n"
                  "});\n"
                  "trace('before ' + refused.getConnectionResultSet() + ' ' +\n"
                  "      (refused.getConnectionResult() == SecureSocket.SSL_NO_CONNECTION));\n"
                  "try { refused.addBinaryChainBuildingCertificate(bytesOf([1, 2, 3]), true); }\n"
                  "catch (err: Error) { trace('bad certificate ' + err.errorID); }\n"
                  "untrusted.connect('127.0.0.1', " +
                  std::to_string(server.Port()) + ");\n");
    close(listener);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // A chain with no known issuer ends the handshake as SSL_CERT_INVALID_CHAIN; a refused connection
    // never got to a handshake.
    EXPECT_EQ(run.lines,
              (Lines{"before false true", "bad certificate 2004", "untrusted ioError 2031 null false true 10",
                     "refused ioError 2031 null false true 2", "done"}));
}

}  // namespace
