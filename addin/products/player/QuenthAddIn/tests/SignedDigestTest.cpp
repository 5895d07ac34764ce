// Signed messages beside openssl: messages signed by `openssl smime -sign` with a test CA made by
// openssl (good, tampered, other signer, detached) get the verdict `openssl smime -verify` gives;
// digest files: their lines, the Base64 of their values and the check of an installed product.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <zlib.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "core/testing/ResourceForkBuilder.h"
#include "platformplayer/browser/BrowserShellDownload.h"
#include "platformplayer/browser/DigestFile.h"
#include "platformplayer/browser/MacBrowserProvider.h"
#include "platformplayer/browser/SignedMessage.h"
#include "platformplayer/player/MainRunLoop.h"
#include "products/player/QuenthAddIn/LaunchManager.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using quenth::testpeers::RunProgram;
constexpr auto kLimit = std::chrono::seconds(60);

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A CA (DER and PEM) and a signer it issued, made by openssl in `folder` under `name`.
class TestAuthority {
public:
    TestAuthority(const fs::path& folder, const std::string& name) : m_folder(folder), m_name(name) {}
    void Make() {
        Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("ca.key"), "-out",
             Path("ca.pem"), "-days", "30", "-subj", "/CN=" + m_name + " root", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"});
        Run({"/usr/bin/openssl", "x509", "-in", Path("ca.pem"), "-outform", "DER", "-out", Path("ca.der")});
        Run({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", Path("signer.key"), "-out",
             Path("signer.csr"), "-subj", "/CN=" + m_name + " signer"});
        WriteText(Path("ext"), "keyUsage=digitalSignature\nextendedKeyUsage=codeSigning,emailProtection\n");
        Run({"/usr/bin/openssl", "x509", "-req", "-in", Path("signer.csr"), "-CA", Path("ca.pem"), "-CAkey",
             Path("ca.key"), "-CAcreateserial", "-out", Path("signer.pem"), "-days", "30", "-extfile", Path("ext")});
    }
    // The content signed, DER; detached leaves the content out.
    fs::path Sign(const fs::path& content, const std::string& out, bool detached = false) {
        std::vector<std::string> command{"/usr/bin/openssl",
                                         "smime",
                                         "-sign",
                                         "-binary",
                                         "-in",
                                         content.string(),
                                         "-signer",
                                         Path("signer.pem"),
                                         "-inkey",
                                         Path("signer.key"),
                                         "-outform",
                                         "DER",
                                         "-out",
                                         Path(out)};
        if (!detached) command.push_back("-nodetach");
        Run(command);
        return Path(out);
    }
    std::string Path(const std::string& file) const { return (m_folder / (m_name + "-" + file)).string(); }

private:
    void Run(const std::vector<std::string>& command) {
        const auto run = RunProgram(command, kLimit);
        ASSERT_EQ(run.exit_code, 0) << run.Describe();
    }
    fs::path m_folder;
    std::string m_name;
};

TEST(SignedMessage, VerdictsEqualOpensslsAndOnlyAVerifiedMessageGivesItsContent) {
    quenth::testpeers::TempDirectory folder("signed");
    TestAuthority ours(folder.Path(), "ours");
    TestAuthority other(folder.Path(), "other");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    ASSERT_NO_FATAL_FAILURE(other.Make());
    const fs::path content = folder.Path() / "content";
    WriteText(content, std::string("Zzip\0\0\0\x04payload\n", 16));
    const fs::path good = ours.Sign(content, "good.p7");
    const fs::path byOther = other.Sign(content, "other.p7");
    const fs::path detached = ours.Sign(content, "detached.p7", true);
    // A byte of the signed content changed inside the message.
    std::vector<uint8_t> tampered = ReadBytes(good);
    const std::string marker = "payload";
    auto at = std::search(tampered.begin(), tampered.end(), marker.begin(), marker.end());
    ASSERT_NE(at, tampered.end());
    *at = 'P';
    const fs::path tamperedPath = folder.Path() / "tampered.p7";
    std::ofstream(tamperedPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(tampered.data()), static_cast<std::streamsize>(tampered.size()));
    struct Case {
        fs::path message;
        bool verified;
    };
    for (const Case& c : {Case{good, true}, Case{byOther, false}, Case{detached, false}, Case{tamperedPath, false},
                          Case{content, false}}) {
        const auto openssl =
            RunProgram({"/usr/bin/openssl", "smime", "-verify", "-binary", "-inform", "DER", "-in", c.message.string(),
                        "-CAfile", ours.Path("ca.pem"), "-out", (folder.Path() / "openssl.out").string()},
                       kLimit);
        EXPECT_EQ(openssl.exit_code == 0, c.verified) << openssl.Describe();
        const std::vector<uint8_t> message = ReadBytes(c.message);
        std::vector<uint8_t> signedContent;
        std::string result;
        // The pinned certificate from a file and as bytes.
        EXPECT_EQ(VerifyMessage(message.data(), message.size(), &signedContent, ours.Path("ca.der"), {}, &result),
                  c.verified)
            << c.message << ": " << result;
        EXPECT_EQ(signedContent, c.verified ? ReadBytes(content) : std::vector<uint8_t>{}) << c.message;
        EXPECT_EQ(VerifyMessage(message.data(), message.size(), &signedContent, "", ReadBytes(ours.Path("ca.der"))),
                  c.verified)
            << c.message;
        EXPECT_EQ(result == "VerifyMessage : Message Verified!\n", c.verified) << result;
    }
    // No pinned certificate: nothing verifies; an unreadable one neither.
    const std::vector<uint8_t> message = ReadBytes(good);
    std::vector<uint8_t> out;
    std::string result;
    EXPECT_FALSE(VerifyMessage(message.data(), message.size(), &out, "", {}, &result));
    EXPECT_EQ(result, "VerifyMessage : d2i_X509_bio failed\n");
    EXPECT_FALSE(VerifyMessage(message.data(), message.size(), &out, (folder.Path() / "none").string(), {}, &result));
    EXPECT_EQ(result, "VerifyMessage : BIO_new_file failed\n");
}

// A root and signer whose certificates were valid only in 2017 (made with `openssl ca`, which
// takes the dates): what the settings' fallback root is checked as of.
void MakeAuthorityOf2017(const fs::path& folder) {
    const auto path = [&](const std::string& name) { return (folder / ("old-" + name)).string(); };
    WriteText(path("index"), "");
    WriteText(path("serial"), "01\n");
    WriteText(path("cnf"),
              "[ca]\ndefault_ca = old\n[old]\ndatabase = " + path("index") + "\nnew_certs_dir = " + folder.string() +
                  "\nserial = " + path("serial") +
                  "\ndefault_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n"
                  "[root]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign\n"
                  "[signer]\nkeyUsage = digitalSignature\nextendedKeyUsage = codeSigning,emailProtection\n");
    const auto run = [](const std::vector<std::string>& command) {
        const auto done = RunProgram(command, kLimit);
        ASSERT_EQ(done.exit_code, 0) << done.Describe();
    };
    for (const char* who : {"root", "signer"})
        ASSERT_NO_FATAL_FAILURE(run({"/usr/bin/openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                     path(std::string(who) + ".key"), "-out", path(std::string(who) + ".csr"), "-subj",
                                     std::string("/CN=old ") + who}));
    const std::vector<std::string> dates{"-startdate", "170101000000Z", "-enddate", "171231000000Z"};
    std::vector<std::string> root{"/usr/bin/openssl", "ca",        "-batch",         "-notext",        "-config",
                                  path("cnf"),        "-selfsign", "-keyfile",       path("root.key"), "-in",
                                  path("root.csr"),   "-out",      path("root.pem"), "-extensions",    "root"};
    root.insert(root.end(), dates.begin(), dates.end());
    ASSERT_NO_FATAL_FAILURE(run(root));
    std::vector<std::string> signer{"/usr/bin/openssl",
                                    "ca",
                                    "-batch",
                                    "-notext",
                                    "-config",
                                    path("cnf"),
                                    "-cert",
                                    path("root.pem"),
                                    "-keyfile",
                                    path("root.key"),
                                    "-in",
                                    path("signer.csr"),
                                    "-out",
                                    path("signer.pem"),
                                    "-extensions",
                                    "signer"};
    signer.insert(signer.end(), dates.begin(), dates.end());
    ASSERT_NO_FATAL_FAILURE(run(signer));
    ASSERT_NO_FATAL_FAILURE(
        run({"/usr/bin/openssl", "x509", "-in", path("root.pem"), "-outform", "DER", "-out", path("root.der")}));
}

TEST(SignedMessage, TheSettingsChooseTheCertificateFallBackToTheOldRootAndLogEachResult) {
    quenth::testpeers::TempDirectory folder("trust");
    TestAuthority code(folder.Path(), "code");
    TestAuthority movies(folder.Path(), "movies");
    ASSERT_NO_FATAL_FAILURE(code.Make());
    ASSERT_NO_FATAL_FAILURE(movies.Make());
    ASSERT_NO_FATAL_FAILURE(MakeAuthorityOf2017(folder.Path()));
    const fs::path content = folder.Path() / "content";
    WriteText(content, "signed bytes\n");
    const fs::path byCode = code.Sign(content, "code.p7");
    const fs::path byMovies = movies.Sign(content, "movies.p7");
    const fs::path byOld = folder.Path() / "old.p7";
    const auto signedOld =
        RunProgram({"/usr/bin/openssl", "smime", "-sign", "-binary", "-nodetach", "-in", content.string(), "-signer",
                    (folder.Path() / "old-signer.pem").string(), "-inkey", (folder.Path() / "old-signer.key").string(),
                    "-outform", "DER", "-out", byOld.string()},
                   kLimit);
    ASSERT_EQ(signedOld.exit_code, 0) << signedOld.Describe();
    const fs::path log = folder.Path() / "codesign.txt";
    SignatureTrust trust;
    trust.codeSignRootCert = code.Path("ca.der");
    trust.dwzSignRootCert = movies.Path("ca.der");
    trust.logPath = log.string();
    struct Case {
        fs::path message;
        bool movie;
        bool withFallback;
        bool verified;
        const char* line;
    };
    const char* verified = "VerifyMessage : Message Verified!\n";
    const Case cases[] = {
        {byCode, false, false, true, verified},
        {byMovies, true, false, true, verified},
        // Each kind of data has its own certificate.
        {byCode, true, false, false, "VerifyMessage : PKCS7_verify failed\n"},
        {byMovies, false, false, false, "VerifyMessage : PKCS7_verify failed\n"},
        // The old signer expired long ago: the fallback root takes it as of 2017.
        {byOld, false, false, false, "VerifyMessage : PKCS7_verify failed\n"},
        {byOld, false, true, true, verified},
        {byOld, true, true, true, verified},
        // A signer the fallback root did not issue stays refused.
        {byMovies, false, true, false, "VerifyMessage : X509_verify_cert failed\n"},
    };
    std::string expectedLog;
    for (const Case& c : cases) {
        trust.fallbackRoot = c.withFallback ? ReadBytes(folder.Path() / "old-root.der") : std::vector<uint8_t>{};
        SetSignatureTrust(trust);
        const std::vector<uint8_t> message = ReadBytes(c.message);
        std::vector<uint8_t> out;
        std::string result;
        EXPECT_EQ(VerifyMessage(message.data(), message.size(), &out, c.movie, &result), c.verified)
            << c.message << " " << c.movie << " " << c.withFallback;
        EXPECT_EQ(result, c.line) << c.message << " " << c.movie << " " << c.withFallback;
        EXPECT_EQ(out, c.verified ? ReadBytes(content) : std::vector<uint8_t>{});
        // The fallback's try follows the refusal of the chosen certificate in the log.
        if (c.withFallback) expectedLog += "VerifyMessage : PKCS7_verify failed\n";
        expectedLog += c.line;
    }
    // The first form logs too; without a log path nothing more is written.
    const std::vector<uint8_t> message = ReadBytes(byCode);
    std::vector<uint8_t> out;
    EXPECT_TRUE(VerifyMessage(message.data(), message.size(), &out, code.Path("ca.der")));
    expectedLog += verified;
    SetSignatureTrust({});
    EXPECT_FALSE(VerifyMessage(message.data(), message.size(), &out, false));
    const std::vector<uint8_t> written = ReadBytes(log);
    EXPECT_EQ(std::string(written.begin(), written.end()), expectedLog);
}

TEST(DigestFile, LinesNameFilesAndTheLastValueLineWins) {
    const DigestFile file = ParseDigestFile("<Reference URI=\"tool.app/Contents/MacOS/tool\" />\n"
                                            "<Reference URI=\"\" />\n"  // 20 characters: too short
                                            "<Reference URI=\"tool.app/Contents/Info.plist\" /> \n"  // trailing space
                                            "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue>\n"
                                            "<DigestValue>47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=</DigestValue> \n"
                                            "noise\n"
                                            "<DigestValue>" +
                                            std::string(80, 'B') +
                                            "</DigestValue>\n"
                                            "<Reference URI=\"tool.app/Contents/Resources/a b\" />");
    EXPECT_EQ(file.paths,
              (std::vector<std::string>{"tool.app/Contents/MacOS/tool", "tool.app/Contents/Resources/a b"}));
    EXPECT_EQ(file.digest, std::string(71, 'B'));
    // Base64 as openssl's.
    for (const std::string& bytes : {std::string(""), std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("\xff\x00\x10\x80", 4)}) {
        std::string expected(((bytes.size() + 2) / 3) * 4 + 1, '\0');
        const int n =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        expected.resize(static_cast<size_t>(n));
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), expected);
    }
}

TEST(DigestFile, AnInstalledProductPassesOnlyWithItsSignedDigestAndOneForm) {
    quenth::testpeers::TempDirectory folder("digest");
    TestAuthority ours(folder.Path(), "ours");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    const fs::path product = folder.Path() / "Tool";
    fs::create_directories(product / "Tool.app/Contents/MacOS");
    WriteText(product / "Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n");
    WriteText(product / "Tool.app/Contents/Info.plist", "<plist/>");
    WriteText(product / "Tool.app/Contents/Info.plist_rsrc", "fork");
    const auto sign = [&](const std::vector<std::string>& paths, const std::string& digest) {
        std::string text;
        for (const std::string& p : paths) text += "<Reference URI=\"" + p + "\" />\n";
        text += "<DigestValue>" + digest + "</DigestValue>\n";
        WriteText(folder.Path() / "digest.txt", text);
        fs::copy_file(ours.Sign(folder.Path() / "digest.txt", "digest.p7"), product / "digest.s",
                      fs::copy_options::overwrite_existing);
    };
    const std::vector<std::string> bundle = {"Tool.app/Contents/MacOS/Tool", "Tool.app/Contents/Info.plist"};
    // The digest is the SHA-256 of the files and the fork, in order (openssl's of the same bytes).
    WriteText(folder.Path() / "all", "#!/bin/sh\n<plist/>fork");
    const auto dgst = RunProgram({"/usr/bin/openssl", "dgst", "-sha256", "-binary", "-out",
                                  (folder.Path() / "all.sha").string(), (folder.Path() / "all").string()},
                                 kLimit);
    ASSERT_EQ(dgst.exit_code, 0) << dgst.Describe();
    const std::vector<uint8_t> sha = ReadBytes(folder.Path() / "all.sha");
    const std::string value = Base64Encode(sha.data(), sha.size());
    EXPECT_EQ(DigestOfFiles(product.string(), bundle), value);
    const std::string path = (product / "Tool").string();
    bool bundleForm = false;
    sign(bundle, value);
    EXPECT_TRUE(VerifyInstalledProduct("Tool", path, ours.Path("ca.der"), &bundleForm));
    EXPECT_TRUE(bundleForm);
    // A changed file, both forms, neither form, another value: refused.
    WriteText(product / "Tool.app/Contents/Info.plist_rsrc", "FORK");
    EXPECT_FALSE(VerifyInstalledProduct("Tool", path, ours.Path("ca.der"), &bundleForm));
    WriteText(product / "Tool.app/Contents/Info.plist_rsrc", "fork");
    sign({"Tool.app/Contents/MacOS/Tool", "Tool"}, value);
    EXPECT_FALSE(VerifyInstalledProduct("Tool", path, ours.Path("ca.der"), &bundleForm));
    sign({"Tool.app/Contents/Info.plist"}, value);
    EXPECT_FALSE(VerifyInstalledProduct("Tool", path, ours.Path("ca.der"), &bundleForm));
    // An unsigned digest file: refused.
    fs::copy_file(folder.Path() / "digest.txt", product / "digest.s", fs::copy_options::overwrite_existing);
    EXPECT_FALSE(VerifyInstalledProduct("Tool", path, ours.Path("ca.der"), &bundleForm));
}

std::vector<uint8_t> Zlib(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()));
    out.resize(size);
    return out;
}

std::vector<uint8_t> Package(const char kind[4], uint32_t declared, const std::vector<uint8_t>& stream,
                             const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> package(kind, kind + 4);
    for (int shift = 24; shift >= 0; shift -= 8) package.push_back(static_cast<uint8_t>(declared >> shift));
    package.insert(package.end(), stream.begin(), stream.end());
    package.insert(package.end(), tail.begin(), tail.end());
    return package;
}

TEST(LaunchManager, ArgumentTextsSplitAtBlanksWithQuotedArguments) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* text;
        Words words;
    };
    for (const Case& c : {Case{"a \"b c\" d", {"a", "b c", "d"}}, Case{"a\"b", {"a\"b"}}, Case{"", {}},
                          Case{" \t ", {}}, Case{"\"\" x", {"", "x"}}, Case{"\"open ended", {"open ended"}},
                          Case{"a\tb", {"a", "b"}}, Case{"$(x) ;rm", {"$(x)", ";rm"}}}) {
        EXPECT_EQ(LaunchManager::SplitArguments(c.text), c.words) << c.text;
    }
}

TEST(LaunchManager, TheUpdateProductFromTenPointFourOn) {
    struct Case {
        const char* system;
        bool update;
    };
    for (const Case& c : {Case{"Mac OS 10.3.9", false}, Case{"Mac OS 10.4.11", true}, Case{"Mac OS 10.13.6", true},
                          Case{"Mac OS 09.9", false}, Case{"Mac OS 11.0.1", true}, Case{"Linux 6.1.0", false},
                          Case{"Mac OS 10.", false}, Case{"", false}}) {
        std::string name = "stale";
        EXPECT_EQ(LaunchManager::GetUpdateProduct(c.system, &name), c.update) << c.system;
        EXPECT_EQ(name, c.update ? "install_all_mac_pl_sgn" : "") << c.system;
    }
}

// A process table of the test's making (the exe link where it is readable, else the first
// argument; the kernel's own processes have none), and the system's, where this test runs.
TEST(LaunchManager, AProductRunsWhenAProcesssExecutableEndsWithItsName) {
    quenth::testpeers::TempDirectory proc("proctable");
    const auto process = [&](const char* pid, const std::string& cmdline) {
        fs::create_directories(proc.Path() / pid);
        std::ofstream(proc.Path() / pid / "cmdline", std::ios::binary) << cmdline;
    };
    process("12", std::string("/usr/bin/Meeting-Helper\0--flag\0", 31));
    process("2", "");
    process("40", std::string("/bin/sh\0", 8));
    fs::create_symlink("/opt/Velnor/ZorvelPlayer.BIN", proc.Path() / "40" / "exe");
    process("self", std::string("/usr/bin/selfonly\0", 18));
    EXPECT_TRUE(LaunchManager::IsRunning("meeting-helper", proc.Path().string()));
    EXPECT_TRUE(LaunchManager::IsRunning("zorvelplayer.bin", proc.Path().string()));
    EXPECT_FALSE(LaunchManager::IsRunning("sh", proc.Path().string()));        // its exe link is another
    EXPECT_FALSE(LaunchManager::IsRunning("selfonly", proc.Path().string()));  // not a process number
    EXPECT_FALSE(LaunchManager::IsRunning("", proc.Path().string()));
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    EXPECT_TRUE(LaunchManager::IsRunning(self));
    EXPECT_FALSE(LaunchManager::IsRunning(self + "-not-running"));
}

TEST(LaunchManager, PackagesKeepOnlyTheBytesTheirStreamsInflate) {
    ProductPackage parsed;
    // A stream shorter than its stated length: only its own bytes.
    const std::vector<uint8_t> troy = Package("Troy", 4096, Zlib("#!/bin/sh\n"));
    ASSERT_TRUE(LaunchManager::ParsePackage(troy.data(), troy.size(), &parsed));
    EXPECT_FALSE(parsed.archive);
    EXPECT_EQ(std::string(parsed.payload.begin(), parsed.payload.end()), "#!/bin/sh\n");
    EXPECT_TRUE(parsed.resource.empty());
    // A resource section after the payload, with and without its "Rsrc" mark.
    std::vector<uint8_t> section = {'R', 's', 'r', 'c', 0, 0, 0, 4};
    const std::vector<uint8_t> fork = Zlib("fork");
    section.insert(section.end(), fork.begin(), fork.end());
    const std::vector<uint8_t> withFork = Package("Troy", 10, Zlib("#!/bin/sh\n"), section);
    ASSERT_TRUE(LaunchManager::ParsePackage(withFork.data(), withFork.size(), &parsed));
    EXPECT_EQ(std::string(parsed.resource.begin(), parsed.resource.end()), "fork");
    // Fewer than 9 bytes after the payload: no fork.
    const std::vector<uint8_t> shortTail = Package("Troy", 10, Zlib("#!/bin/sh\n"), {'R', 's', 'r', 'c', 0, 0, 0, 4});
    ASSERT_TRUE(LaunchManager::ParsePackage(shortTail.data(), shortTail.size(), &parsed));
    EXPECT_TRUE(parsed.resource.empty());
    // Unknown kinds, short packages and broken streams are refused.
    const std::vector<uint8_t> other = Package("Xxxx", 10, Zlib("x"));
    EXPECT_FALSE(LaunchManager::ParsePackage(other.data(), other.size(), &parsed));
    EXPECT_FALSE(LaunchManager::ParsePackage(troy.data(), 7, &parsed));
    const std::vector<uint8_t> broken = Package("Troy", 10, {0x78, 0x9C, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(LaunchManager::ParsePackage(broken.data(), broken.size(), &parsed));
}

TEST(LaunchManager, ASignedPackageInstallsAndItsVerifiedProductStartsWithItsArguments) {
    quenth::testpeers::TempDirectory folder("launch");
    setenv("HOME", folder.Path().c_str(), 1);
    TestAuthority ours(folder.Path(), "ours");
    TestAuthority other(folder.Path(), "other");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    ASSERT_NO_FATAL_FAILURE(other.Make());
    const fs::path heard = folder.Path() / "heard";
    ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
    const std::string program =
        "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + heard.string() + "'\n";
    const std::vector<uint8_t> package = Package("Troy", static_cast<uint32_t>(program.size()), Zlib(program));
    std::ofstream(folder.Path() / "package", std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
    const std::vector<uint8_t> good = ReadBytes(ours.Sign(folder.Path() / "package", "package.p7"));
    const std::vector<uint8_t> byOther = ReadBytes(other.Sign(folder.Path() / "package", "package-other.p7"));
    EXPECT_EQ(LaunchManager::Install("Tool", byOther.data(), byOther.size(), ours.Path("ca.der")),
              LaunchManager::kNotVerified);
    EXPECT_EQ(LaunchManager::Install("../Tool", good.data(), good.size(), ours.Path("ca.der")),
              LaunchManager::kFailure);
    ASSERT_EQ(LaunchManager::Install("Tool", good.data(), good.size(), ours.Path("ca.der")), LaunchManager::kSuccess);
    const fs::path product = LaunchManager::GetProductPath("Tool");
    EXPECT_EQ(ReadBytes(product), std::vector<uint8_t>(program.begin(), program.end()));
    EXPECT_EQ(fs::status(product).permissions() & fs::perms::all, fs::perms::owner_all);
    // Marked downloaded, where the file system keeps extended attributes.
    WriteText(folder.Path() / "probe", "");
    if (setxattr((folder.Path() / "probe").c_str(), "user.probe", "1", 1, 0) == 0)
        EXPECT_GE(getxattr(product.c_str(), "user.com.apple.quarantine", nullptr, 0), 0);
    // Not installed until its signed digest agrees with it.
    EXPECT_FALSE(LaunchManager::IsInstalled("Tool", ours.Path("ca.der")));
    EXPECT_FALSE(LaunchManager::Launch("Tool", "x", ours.Path("ca.der")));
    const std::vector<uint8_t> sha = [&] {
        WriteText(folder.Path() / "program", program);
        const auto run = RunProgram({"/usr/bin/openssl", "dgst", "-sha256", "-binary", "-out",
                                     (folder.Path() / "program.sha").string(), (folder.Path() / "program").string()},
                                    kLimit);
        EXPECT_EQ(run.exit_code, 0) << run.Describe();
        return ReadBytes(folder.Path() / "program.sha");
    }();
    WriteText(folder.Path() / "digest.txt",
              "<Reference URI=\"Tool\" />\n<DigestValue>" + Base64Encode(sha.data(), sha.size()) + "</DigestValue>\n");
    const std::vector<uint8_t> digest = ReadBytes(ours.Sign(folder.Path() / "digest.txt", "digest.p7"));
    ASSERT_EQ(LaunchManager::WriteDigest("Tool", digest.data(), digest.size()), LaunchManager::kSuccess);
    EXPECT_TRUE(LaunchManager::IsInstalled("Tool", ours.Path("ca.der")));
    ASSERT_TRUE(LaunchManager::Launch("Tool", "a \"b c\" $(d)", ours.Path("ca.der")));
    std::ifstream in(heard);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[a][b c][$(d)]");
}

// A verified product's version: the bundle's CFBundleVersion, or the short version of a plain
// executable's 'vers' resource 2; none before its signed digest agrees with its files.
TEST(LaunchManager, TheInstalledVersionIsTheVerifiedBundlesOrItsForks) {
    quenth::testpeers::TempDirectory folder("version");
    setenv("HOME", folder.Path().c_str(), 1);
    TestAuthority ours(folder.Path(), "ours");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    const fs::path path = LaunchManager::GetProductPath("Tool");
    const fs::path product = path.parent_path();
    const auto sign = [&](const std::vector<std::string>& listed) {
        std::string text;
        for (const std::string& p : listed) text += "<Reference URI=\"" + p + "\" />\n";
        text += "<DigestValue>" + DigestOfFiles(product.string(), listed) + "</DigestValue>\n";
        WriteText(folder.Path() / "digest.txt", text);
        fs::copy_file(ours.Sign(folder.Path() / "digest.txt", "digest.p7"), product / "digest.s",
                      fs::copy_options::overwrite_existing);
    };
    const std::string ca = ours.Path("ca.der");
    fs::create_directories(product / "Tool.app/Contents/MacOS");
    WriteText(product / "Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n");
    WriteText(product / "Tool.app/Contents/Info.plist",
              "<plist><dict><key>CFBundleExecutable</key><string>Tool</string><key>CFBundleVersion</key>"
              "<string>4.2.1</string></dict></plist>");
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Tool", ca), "") << "no digest yet";
    sign({"Tool.app/Contents/MacOS/Tool", "Tool.app/Contents/Info.plist"});
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Tool", ca), "4.2.1");
    WriteText(product / "Tool.app/Contents/Info.plist", "<plist><dict></dict></plist>");
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Tool", ca), "") << "a changed bundle";

    fs::remove_all(product / "Tool.app");
    WriteText(path, "#!/bin/sh\n");
    ResourceForkBuilder fork;
    fork.Add("vers", 2, VersionResource("10.3 r2"));
    WriteText(path.string() + "_rsrc", fork.Build());
    sign({"Tool"});
    // The short version as the resource reader turns it into a version: "10.3 r2" is 10.3.2.0.
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Tool", ca), "10.3.2.0");
    WriteText(path.string() + "_rsrc", "");
    sign({"Tool"});
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Tool", ca), "") << "a fork without the resource";
    EXPECT_EQ(LaunchManager::GetInstalledVersion("../Tool", ca), "");
}

// An archive package: the zip (made by zip) is unpacked into the product folder by unzip and
// removed; a broken archive leaves nothing behind.
TEST(LaunchManager, AnArchivePackageUnpacksItsBundleAndRemovesTheArchive) {
    quenth::testpeers::TempDirectory folder("launchzip");
    setenv("HOME", folder.Path().c_str(), 1);
    TestAuthority ours(folder.Path(), "ours");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    fs::create_directories(folder.Path() / "src/Tool.app/Contents/MacOS");
    WriteText(folder.Path() / "src/Tool.app/Contents/MacOS/Tool", "#!/bin/sh\n");
    // zip names entries from its working folder: a shell changes into the bundle's folder first.
    const auto made = RunProgram({"/bin/sh", "-c", "cd \"$0\" && /usr/bin/zip -qr \"$1\" Tool.app",
                                  (folder.Path() / "src").string(), (folder.Path() / "tool.zip").string()},
                                 kLimit);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    const std::vector<uint8_t> zip = ReadBytes(folder.Path() / "tool.zip");
    const std::string zipText(zip.begin(), zip.end());
    for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"good", zipText},
                                      std::pair<std::string, std::string>{"broken", zipText.substr(0, 20)}}) {
        const std::vector<uint8_t> package = Package("Zzip", static_cast<uint32_t>(bytes.size()), Zlib(bytes));
        std::ofstream(folder.Path() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
        const std::vector<uint8_t> signedPackage = ReadBytes(ours.Sign(folder.Path() / name, name + ".p7"));
        const int32_t result =
            LaunchManager::Install("Tool", signedPackage.data(), signedPackage.size(), ours.Path("ca.der"));
        const fs::path product = LaunchManager::GetProductPath("Tool");
        EXPECT_FALSE(fs::exists(product.string() + ".zip")) << name;
        if (name == "good") {
            EXPECT_EQ(result, LaunchManager::kSuccess);
            EXPECT_TRUE(fs::exists(product.string() + ".app/Contents/MacOS/Tool"));
        } else {
            EXPECT_EQ(result, LaunchManager::kFailure);
            EXPECT_FALSE(fs::exists(product.string() + ".app"));
        }
    }
}

std::string InfoPlist(const std::string& executable, const std::string& version) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>CFBundleExecutable</key><string>" + executable +
           "</string><key>CFBundleVersion</key><string>" + version + "</string></dict></plist>\n";
}

// Installed products, each with its signed digest: a plain file tells the version of its fork's
// 'vers' 2, a bundle that of its Info.plist, and a plain file whose fork holds its bundle as a
// 'data' 128 zip runs as that bundle, unpacked beside it.
TEST(LaunchManager, VerifiedProductsTellTheirVersionAndAZipInTheForkRunsAsItsBundle) {
    quenth::testpeers::TempDirectory folder("versions");
    setenv("HOME", folder.Path().c_str(), 1);
    TestAuthority ours(folder.Path(), "ours");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    const auto sign = [&](const std::string& name, const std::string& listed) {
        const fs::path productFolder = fs::path(LaunchManager::GetProductPath(name)).parent_path();
        WriteText(folder.Path() / "digest.txt", "<Reference URI=\"" + listed + "\" />\n<DigestValue>" +
                                                    DigestOfFiles(productFolder.string(), {listed}) +
                                                    "</DigestValue>\n");
        fs::copy_file(ours.Sign(folder.Path() / "digest.txt", name + ".p7"), productFolder / "digest.s",
                      fs::copy_options::overwrite_existing);
    };
    const auto fork = [](const char(&type)[5], int16_t id, const std::string& data) {
        ResourceForkBuilder builder;
        builder.Add(type, id, data);
        return builder.Build();
    };
    const std::string certificate = ours.Path("ca.der");

    const fs::path plain = LaunchManager::GetProductPath("Plain");
    fs::create_directories(plain.parent_path());
    WriteText(plain, "#!/bin/sh\n");
    WriteText(plain.string() + "_rsrc", fork("vers", 2, VersionResource("10.3 r2")));
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Plain", certificate), "");  // no digest yet
    sign("Plain", "Plain");
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Plain", certificate), "10.3.2.0");
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Plain", ours.Path("none.der")), "");

    const fs::path bundle = LaunchManager::GetProductPath("Bund");
    fs::create_directories(bundle.string() + ".app/Contents/MacOS");
    WriteText(bundle.string() + ".app/Contents/MacOS/Bund", "#!/bin/sh\n");
    WriteText(bundle.string() + ".app/Contents/Info.plist", InfoPlist("Bund", "4.5.6"));
    sign("Bund", "Bund.app/Contents/MacOS/Bund");
    EXPECT_EQ(LaunchManager::GetInstalledVersion("Bund", certificate), "4.5.6");

    const fs::path heard = folder.Path() / "heard";
    ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
    const fs::path source = folder.Path() / "src/Zipped.app/Contents";
    fs::create_directories(source / "MacOS");
    WriteText(source / "Info.plist", InfoPlist("Zipped", "1.0"));
    WriteText(source / "MacOS/Zipped", "#!/bin/sh\nprintf '[%s]' \"$@\" > '" + heard.string() + "'\n");
    fs::permissions(source / "MacOS/Zipped", fs::perms::owner_all);
    const auto made = RunProgram({"/bin/sh", "-c", "cd \"$0\" && /usr/bin/zip -qr \"$1\" Zipped.app",
                                  (folder.Path() / "src").string(), (folder.Path() / "zipped.zip").string()},
                                 kLimit);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
    const std::vector<uint8_t> zip = ReadBytes(folder.Path() / "zipped.zip");
    const fs::path zipped = LaunchManager::GetProductPath("Zipped");
    fs::create_directories(zipped.parent_path());
    WriteText(zipped, "not run\n");
    WriteText(zipped.string() + "_rsrc", fork("data", 128, std::string(zip.begin(), zip.end())));
    sign("Zipped", "Zipped");
    ASSERT_TRUE(LaunchManager::Launch("Zipped", "hello", certificate));
    std::ifstream in(heard);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "[hello]");
    EXPECT_TRUE(fs::exists(zipped.string() + ".app/Contents/MacOS/Zipped"));
    EXPECT_FALSE(fs::exists(zipped.string() + "_zip"));
}

TEST(LaunchManager, RelaunchCopiesTheProgramLeavesTheMovieAndStartsItOnce) {
    quenth::testpeers::TempDirectory folder("relaunch");
    setenv("HOME", folder.Path().c_str(), 1);
    const fs::path bundle = folder.Path() / "Velnor Quenth Orvane.app";
    const fs::path heard = folder.Path() / "heard";
    ASSERT_EQ(mkfifo(heard.c_str(), 0600), 0);
    fs::create_directories(bundle / "Contents/Resources/relaunch.app/Contents/MacOS");
    WriteText(bundle / "Contents/Resources/relaunch.app/Contents/MacOS/relaunch",
              "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" > '" + heard.string() + "'\n");
    EXPECT_FALSE(LaunchManager::Relaunch((folder.Path() / "missing.app").string(), ""));
    ASSERT_TRUE(LaunchManager::Relaunch(bundle.string(), "https://h/shell_sgn.dwz?room=1"));
    std::ifstream in(heard);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, bundle.string() + "|" + std::to_string(getpid()));
    const fs::path addin = fs::path(LaunchManager::BaseFolder()) / "velnorquenthaddin";
    const std::vector<uint8_t> url = ReadBytes(addin / "relaunchUrl");
    EXPECT_EQ(std::string(url.begin(), url.end()), "https://h/shell_sgn.dwz?room=1&reconnect=true");
    EXPECT_TRUE(fs::exists(addin / "relaunch"));
    // A relaunch already under way: nothing again.
    EXPECT_FALSE(LaunchManager::Relaunch(bundle.string(), "https://h/other.dwz"));
    const std::vector<uint8_t> kept = ReadBytes(addin / "relaunchUrl");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "https://h/shell_sgn.dwz?room=1&reconnect=true");
}

}  // namespace

namespace {

// A zip of the entries (name, mode, content: one line without quotes) written by Python's
// zipfile, which keeps any name.
void WriteZip(const fs::path& archive, const std::vector<std::tuple<std::string, int, std::string>>& entries) {
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (const auto& [name, mode, content] : entries)
        script += "i = zipfile.ZipInfo(" + std::string("'") + name + "')\ni.external_attr = " + std::to_string(mode) +
                  " << 16\nz.writestr(i, '" + content + "')\n";
    script += "z.close()\n";
    const auto made = RunProgram({"/usr/bin/python3", "-c", script, archive.string()}, kLimit);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();
}

// The add-in folder's signed "cefdigest.s" of a helper bundle with these two files.
void WriteSignedHelperDigest(TestAuthority& ours, const fs::path& scratch, const fs::path& addin,
                             const std::string& plist, const std::string& engine) {
    const fs::path expected = scratch / "expected";
    fs::create_directories(addin);
    fs::create_directories(expected / "reduvurazedurad.app/Contents/MacOS");
    WriteText(expected / "reduvurazedurad.app/Contents/Info.plist", plist);
    WriteText(expected / "reduvurazedurad.app/Contents/MacOS/engine", engine);
    const std::vector<std::string> listed = {"reduvurazedurad.app/Contents/Info.plist",
                                             "reduvurazedurad.app/Contents/MacOS/engine"};
    std::string text;
    for (const std::string& p : listed) text += "<Reference URI=\"" + p + "\" />\n";
    text += "<DigestValue>" + DigestOfFiles(expected.string(), listed) + "</DigestValue>\n";
    WriteText(scratch / "cefdigest.txt", text);
    fs::copy_file(ours.Sign(scratch / "cefdigest.txt", "cefdigest.p7"), addin / "cefdigest.s",
                  fs::copy_options::overwrite_existing);
}

}  // namespace

TEST(BrowserShell, TheHelperArchiveIsUnpackedOnlyWhenItsFilesPassTheSignedDigest) {
    quenth::testpeers::TempDirectory folder("browsershell");
    TestAuthority ours(folder.Path(), "ours");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    const fs::path addin = folder.Path() / "addin";
    fs::create_directories(addin);
    const std::string plist =
        "<plist><dict><key>CFBundleExecutable</key><string>engine</string><key>CFBundleVersion</key>"
        "<string>4.5</string></dict></plist>";
    const std::vector<std::tuple<std::string, int, std::string>> bundle = {
        {"reduvurazedurad.app/Contents/", 040755, ""},
        {"reduvurazedurad.app/Contents/Info.plist", 0100644, plist},
        {"reduvurazedurad.app/Contents/MacOS/engine", 0100755, "#!/bin/sh"}};
    const fs::path archive = addin / kBrowserShellArchive;
    ASSERT_NO_FATAL_FAILURE(WriteZip(archive, bundle));
    const std::string ca = ours.Path("ca.der");
    std::string version;
    // Neither a bundle nor a digest: nothing is unpacked.
    EXPECT_FALSE(PrepareBrowserShellApp(addin.string(), ca));
    EXPECT_FALSE(fs::exists(addin / kBrowserShellBundle));

    // The signed digest of the files as they should be.
    ASSERT_NO_FATAL_FAILURE(WriteSignedHelperDigest(ours, folder.Path(), addin, plist, "#!/bin/sh"));

    // An archive whose files differ is not moved into place.
    ASSERT_NO_FATAL_FAILURE(WriteZip(archive, {{"reduvurazedurad.app/Contents/Info.plist", 0100644, plist},
                                               {"reduvurazedurad.app/Contents/MacOS/engine", 0100755, "#!/bin/bash"}}));
    EXPECT_FALSE(PrepareBrowserShellApp(addin.string(), ca));
    EXPECT_FALSE(fs::exists(addin / kBrowserShellBundle));

    ASSERT_NO_FATAL_FAILURE(WriteZip(archive, bundle));
    ASSERT_TRUE(PrepareBrowserShellApp(addin.string(), ca));
    ASSERT_TRUE(GetBrowserShellAppVersion(addin.string(), ca, &version));
    EXPECT_EQ(version, "4.5");
    EXPECT_EQ(BundleExecutablePath((addin / kBrowserShellBundle).string()),
              (addin / kBrowserShellBundle / "Contents/MacOS/engine").string());
    EXPECT_EQ(fs::status(addin / kBrowserShellBundle / "Contents/MacOS/engine").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    // The check is repeated at every call: a changed file fails it.
    WriteText(addin / kBrowserShellBundle / "Contents/MacOS/engine", "#!/bin/bash");
    EXPECT_FALSE(PrepareBrowserShellApp(addin.string(), ca));
    EXPECT_FALSE(GetBrowserShellAppVersion(addin.string(), ca, &version));

    // Archives that reach out of their folder are refused whole, and leave nothing.
    const struct {
        const char* name;
        std::tuple<std::string, int, std::string> entry;
    } unsafe[] = {{"parent", {"../evil", 0100644, "x"}},
                  {"inner parent", {"reduvurazedurad.app/../../evil", 0100644, "x"}},
                  {"absolute", {"/tmp/evil", 0100644, "x"}},
                  {"link", {"reduvurazedurad.app/Contents/MacOS/engine", 0120777, "/bin/sh"}}};
    for (const auto& c : unsafe) {
        const fs::path bad = folder.Path() / "bad.zip";
        ASSERT_NO_FATAL_FAILURE(WriteZip(bad, {bundle[1], c.entry}));
        const fs::path out = folder.Path() / "out";
        std::string error;
        EXPECT_FALSE(UnpackArchive(bad.string(), out.string(), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        EXPECT_FALSE(fs::exists(folder.Path() / "evil")) << c.name;
    }
    std::string error;
    WriteText(folder.Path() / "notzip", "PK not really");
    EXPECT_FALSE(UnpackArchive((folder.Path() / "notzip").string(), (folder.Path() / "out2").string(), &error));
    EXPECT_FALSE(fs::exists(folder.Path() / "out2"));
}

TEST(BrowserShell, TheDownloadFetchesTheArchiveOnTheLoopAndInstallsItOnlyWhenItPasses) {
    quenth::testpeers::TempDirectory folder("browserdl");
    TestAuthority ours(folder.Path(), "ours");
    ASSERT_NO_FATAL_FAILURE(ours.Make());
    const std::string ca = ours.Path("ca.der");
    const fs::path www = folder.Path() / "www";
    fs::create_directories(www);
    const std::string plist =
        "<plist><dict><key>CFBundleExecutable</key><string>engine</string><key>CFBundleVersion</key>"
        "<string>7.1</string></dict></plist>";
    const std::string engine = "#!/bin/sh #" + std::string(20000, 'x');
    ASSERT_NO_FATAL_FAILURE(
        WriteZip(www / kBrowserShellArchive, {{"reduvurazedurad.app/Contents/Info.plist", 0100644, plist},
                                              {"reduvurazedurad.app/Contents/MacOS/engine", 0100755, engine}}));
    quenth::testpeers::NginxFolderServer server("nginx-browsershell", www);
    QUENTH_START_PEER(server.Start());

    const fs::path addin = folder.Path() / "addin";
    ASSERT_NO_FATAL_FAILURE(WriteSignedHelperDigest(ours, folder.Path(), addin, plist, engine));

    MainRunLoop loop;
    BrowserShellDownloadState& state = BrowserShellDownload();
    const auto fetch = [&](const std::string& url) {
        state = BrowserShellDownloadState{};
        if (!DownloadBrowserShellApp(&loop, addin.string(), url, ca)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!state.complete && std::chrono::steady_clock::now() < deadline)
            EXPECT_TRUE(loop.RunOnce(std::chrono::milliseconds(100)));
        return state.complete;
    };
    ASSERT_TRUE(fetch(server.url("/reduvurazedurad.zip")));
    EXPECT_STREQ(BrowserShellStatusName(state.status), "CefSuccess");
    EXPECT_EQ(state.progress, 100);
    EXPECT_TRUE(state.progressChanged);
    EXPECT_EQ(ReadBytes(addin / kBrowserShellArchive), ReadBytes(www / kBrowserShellArchive));
    std::string version;
    ASSERT_TRUE(GetBrowserShellAppVersion(addin.string(), ca, &version));
    EXPECT_EQ(version, "7.1");

    // A missing file: failed, and nothing half-written is left.
    ASSERT_TRUE(fetch(server.url("/missing/reduvurazedurad.zip")));
    EXPECT_STREQ(BrowserShellStatusName(state.status), "CefUnknownFailure");
    EXPECT_TRUE(GetBrowserShellAppVersion(addin.string(), ca, &version));
    EXPECT_FALSE(fs::exists(addin / "reduvurazedurad.zip.part"));
    // An empty address: false, and the state reads failed and complete.
    state = BrowserShellDownloadState{};
    EXPECT_FALSE(DownloadBrowserShellApp(&loop, addin.string(), "", ca));
    EXPECT_TRUE(state.complete);
    EXPECT_STREQ(BrowserShellStatusName(state.status), "CefUnknownFailure");
    // Other schemes and addresses that name no file are not fetched.
    EXPECT_FALSE(DownloadBrowserShellApp(&loop, addin.string(), "file:///etc/passwd", ca));
    EXPECT_FALSE(DownloadBrowserShellApp(&loop, addin.string(), server.url("/"), ca));

    // The percentage: 64-bit division, a change flagged only when the value changes.
    state = BrowserShellDownloadState{};
    ReportBrowserShellProgress(500, 1000);
    EXPECT_EQ(state.progress, 50);
    EXPECT_TRUE(state.progressChanged);
    state.progressChanged = false;
    ReportBrowserShellProgress(505, 1000);
    EXPECT_FALSE(state.progressChanged);
    ReportBrowserShellProgress(int64_t{3} << 40, int64_t{4} << 40);
    EXPECT_EQ(state.progress, 75);
}
