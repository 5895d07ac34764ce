#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/SecurityPolicy/PolicyFile.h"
#include "core/SecurityPolicy/Sha256.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMaster = "http://example.com/crossdomain.xml";

std::string Wrap(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n" + body + "\n</cross-domain-policy>\n";
}

struct DocumentCase {
    const char* what;
    std::string text;
    bool valid;
    size_t accessRules;
};

std::vector<DocumentCase> DocumentCases() {
    return {
        {"plain rule", Wrap("<allow-access-from domain=\"*\"/>"), true, 1},
        {"byte-order mark and line before the declaration",
         "\xEF\xBB\xBF\n<?xml version=\"1.0\"?><cross-domain-policy><allow-access-from "
         "domain=\"a.com\"/></cross-domain-policy>",
         true, 1},
        {"empty-element root", "<cross-domain-policy/>", true, 0},
        {"doctype and comment before the root",
         "<!DOCTYPE cross-domain-policy SYSTEM \"x.dtd\"><!-- c --><cross-domain-policy>"
         "<allow-access-from domain=\"a.com\"/></cross-domain-policy>",
         true, 1},
        {"rule element with an end tag", Wrap("<allow-access-from domain=\"a.com\"></allow-access-from>"), true, 1},
        {"unknown element skipped with the rules inside it",
         Wrap(
             "<other><allow-access-from domain=\"b.com\"/><deep>x</deep></other><allow-access-from domain=\"a.com\"/>"),
         true, 1},
        {"text between elements", Wrap("<allow-access-from domain=\"a.com\"/> hello "), false, 0},
        {"CDATA section", Wrap("<allow-access-from domain=\"a.com\"/><![CDATA[x]]>"), false, 0},
        {"wrong root", "<policy><allow-access-from domain=\"*\"/></policy>", false, 0},
        {"tag after the root", Wrap("") + "<allow-access-from domain=\"*\"/>", false, 0},
        {"second root", Wrap("<cross-domain-policy/>"), false, 0},
        {"declaration inside the root", Wrap("<?xml version=\"1.0\"?>"), false, 0},
        {"unclosed root", "<cross-domain-policy><allow-access-from domain=\"*\"/>", false, 0},
        {"unclosed rule", Wrap("<allow-access-from domain=\"*\">"), false, 0},
        {"nested rules", Wrap("<allow-access-from domain=\"*\"><allow-access-from domain=\"*\"/></allow-access-from>"),
         false, 0},
        {"stray end tag", Wrap("</allow-access-from>"), false, 0},
        {"unknown element never closed", "<cross-domain-policy><x><y></y></cross-domain-policy>", false, 0},
        {"site-control with an end tag", Wrap("<site-control permitted-cross-domain-policies=\"all\"></site-control>"),
         false, 0},
        {"site-control twice",
         Wrap("<site-control permitted-cross-domain-policies=\"all\"/><site-control "
              "permitted-cross-domain-policies=\"all\"/>"),
         false, 0},
        {"site-control inside a rule",
         Wrap("<allow-access-from domain=\"*\"><site-control permitted-cross-domain-policies=\"all\"/>"
              "</allow-access-from>"),
         false, 0},
        {"tokenizer error", "<cross-domain-policy><allow-access-from domain=\"*/></cross-domain-policy>", false, 0},
        {"empty text", "", false, 0},
        {"tls-required ignored in URL files", Wrap("<tls-required/><allow-access-from domain=\"*\"/>"), true, 1},
    };
}

TEST(PolicyFileTest, DocumentsParseToTheirVerdicts) {
    quenth::testpeers::TempDirectory folder("policyfile");
    for (const DocumentCase& c : DocumentCases()) {
        PolicyServerMeta server;
        PolicyFile file(kMaster, &server);
        EXPECT_EQ(file.Parse(c.text.c_str()), c.valid) << c.what;
        EXPECT_EQ(file.accessRules().size(), c.accessRules) << c.what;
        EXPECT_EQ(file.state(), c.valid ? PolicyFile::kReady : PolicyFile::kIgnored) << c.what;
        if (!c.valid) continue;
        // Whatever we accept is well-formed to an independent XML parser, once the leading mark and
        // blanks that we forgive before the declaration are gone.
        std::string text = c.text;
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, text.find('<'));
        const auto path = folder.Path() / "policy.xml";
        std::ofstream(path, std::ios::binary) << text;
        const auto lint = quenth::testpeers::RunProgram({"/usr/bin/xmllint", "--noout", path.string()}, 30s);
        EXPECT_EQ(lint.exit_code, 0) << c.what << "\n" << lint.Describe();
    }
}

TEST(PolicyFileTest, RulesAreValidatedAttributeByAttribute) {
    struct Case {
        const char* rule;
        bool stored;
    };
    const Case cases[] = {
        {"<allow-access-from/>", false},
        {"<allow-access-from domain=\"*\"/>", true},
        {"<allow-access-from domain=\"*.example.com\"/>", true},
        {"<allow-access-from domain=\"*.\"/>", false},
        {"<allow-access-from domain=\"a..b.com\"/>", false},
        {"<allow-access-from domain=\".a.com\"/>", false},
        {"<allow-access-from domain=\"a.com:80\"/>", false},
        {"<allow-access-from domain=\"10.0.0.1\"/>", true},
        {"<allow-access-from domain=\"[::1]\"/>", true},
        {"<allow-access-from domain=\"10.0.0\"/>", false},
        {"<allow-access-from domain=\"a.com\" secure=\"maybe\"/>", false},
        {"<allow-access-from domain=\"a.com\" secure=\"TRUE\"/>", true},
        {"<allow-access-from domain=\"a.com\" secure=\"default\"/>", true},
        {"<allow-http-request-headers-from domain=\"a.com\" headers=\"*\"/>", true},
        {"<allow-http-request-headers-from domain=\"a.com\"/>", false},
        {"<allow-http-request-headers-from domain=\"a.com\" headers=\"X-A,X-B*\"/>", true},
        {"<allow-http-request-headers-from domain=\"a.com\" headers=\"X-A, X-B*\"/>", false},
        {"<allow-http-request-headers-from domain=\"a.com\" headers=\"X-A,,X-B\"/>", false},
        {"<allow-http-request-headers-from domain=\"a.com\" headers=\"X-A,*\"/>", false},
        {"<allow-http-request-headers-from domain=\"a.com\" headers=\"X-A**\"/>", false},
        {"<allow-http-request-headers-from domain=\"a.com\" headers=\"X:A\"/>", false},
    };
    for (const Case& c : cases) {
        PolicyServerMeta server;
        PolicyFile file("https://example.com/crossdomain.xml", &server);
        ASSERT_TRUE(file.Parse(Wrap(c.rule).c_str())) << c.rule;
        EXPECT_EQ(file.accessRules().size() + file.headerRules().size(), c.stored ? 1u : 0u) << c.rule;
    }
}

TEST(PolicyFileTest, AddressPatternsAreStoredCanonical) {
    PolicyServerMeta server;
    PolicyFile file(kMaster, &server);
    ASSERT_TRUE(file.Parse(Wrap("<allow-access-from domain=\"[0:0:0:0:0:0:0:1]\"/>"
                                "<allow-access-from domain=\"2001:DB8::0:1\"/>")
                               .c_str()));
    ASSERT_EQ(file.accessRules().size(), 2u);
    EXPECT_EQ(file.accessRules()[0].domain, "::1");
    EXPECT_EQ(file.accessRules()[1].domain, "2001:db8::1");
}

TEST(PolicyFileTest, DomainPatternsMatchWholeLabels) {
    struct Case {
        const char* pattern;
        const char* requester;
        bool allowed;
    };
    const Case cases[] = {
        {"*", "anything.org", true},
        {"*", "*", true},
        {"*.example.com", "example.com", true},
        {"*.example.com", "www.EXAMPLE.com", true},
        {"*.example.com", "badexample.com", false},
        {"*.example.com", "*", false},
        {"a.com", "A.COM", true},
        {"a.com", "www.a.com", false},
        {"10.0.0.1", "10.0.0.1", true},
    };
    for (const Case& c : cases) {
        PolicyServerMeta server;
        PolicyFile file(kMaster, &server);
        ASSERT_TRUE(file.Parse(Wrap(std::string("<allow-access-from domain=\"") + c.pattern + "\"/>").c_str()));
        EXPECT_EQ(file.Allows(PolicyFile::kAccessRule, c.requester, true, nullptr, 0), c.allowed)
            << c.pattern << " for " << c.requester;
    }
}

TEST(PolicyFileTest, HeaderPatternsMatchNamesAndPrefixes) {
    PolicyServerMeta server;
    PolicyFile file(kMaster, &server);
    ASSERT_TRUE(file.Parse(Wrap("<allow-http-request-headers-from domain=\"a.com\" headers=\"X-A,X-B*\"/>").c_str()));
    using Names = std::vector<std::string>;
    const Names xa{"x-a"}, xbLong{"X-B-anything"}, both{"x-a", "x-bee"}, other{"x-a", "x-c"}, xaPrefix{"x-ab"};
    EXPECT_TRUE(file.Allows(PolicyFile::kHeaderRule, "a.com", true, &xa, 0));
    EXPECT_TRUE(file.Allows(PolicyFile::kHeaderRule, "a.com", true, &xbLong, 0));
    EXPECT_TRUE(file.Allows(PolicyFile::kHeaderRule, "a.com", true, &both, 0));
    EXPECT_FALSE(file.Allows(PolicyFile::kHeaderRule, "a.com", true, &other, 0));
    EXPECT_FALSE(file.Allows(PolicyFile::kHeaderRule, "a.com", true, &xaPrefix, 0));
    EXPECT_FALSE(file.Allows(PolicyFile::kHeaderRule, "b.com", true, &xa, 0));
}

TEST(PolicyFileTest, SocketPortsBelow1024AreNotGrantedByAnUnprivilegedServer) {
    PolicyServerMeta server;
    PolicyFile file("xmlsocket://example.com:5000", &server);
    ASSERT_TRUE(file.Parse(Wrap("<allow-access-from domain=\"*\" to-ports=\"80,843,1000-2000\"/>").c_str()));
    ASSERT_EQ(file.accessRules().size(), 1u);
    ASSERT_EQ(file.accessRules()[0].ports.size(), 1u);
    EXPECT_EQ(file.accessRules()[0].ports[0].from, 1024);
    EXPECT_EQ(file.accessRules()[0].ports[0].to, 2000);
    EXPECT_FALSE(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 843));
    EXPECT_FALSE(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 1023));
    EXPECT_TRUE(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 1024));
    EXPECT_TRUE(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 2000));
    EXPECT_FALSE(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 2001));

    PolicyServerMeta master;
    PolicyFile privileged("xmlsocket://example.com:843", &master);
    ASSERT_TRUE(privileged.Parse(Wrap("<allow-access-from domain=\"*\" to-ports=\"80,843\"/>").c_str()));
    EXPECT_TRUE(privileged.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 80));
    EXPECT_FALSE(privileged.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 81));
}

TEST(PolicyFileTest, PortListsRejectMalformedItems) {
    struct Case {
        const char* list;
        bool valid;
    };
    const Case cases[] = {
        {"*", true},
        {"1024", true},
        {"1024-1025,2000", true},
        {"0", false},
        {"65536", false},
        {"2000-1999", false},
        {"80", false},
        {"1024 ,2000", false},
        {"1024-", false},
        {"", false},
        {"1024,", false},
        {"99999999999999999999", false},
        {"80,70000,1500", true},
    };
    for (const Case& c : cases) {
        std::vector<PolicyPortRange> ranges;
        EXPECT_EQ(PolicyFile::ParsePortList(c.list, 5000, &ranges), c.valid) << c.list;
    }
}

TEST(PolicyFileTest, SocketRulesNeedPortsAndTlsRequiredInvalidatesAPlainAnswer) {
    PolicyServerMeta server;
    PolicyFile plain("xmlsocket://example.com:843", &server);
    EXPECT_TRUE(plain.Parse(Wrap("<allow-access-from domain=\"*\"/>").c_str()));
    EXPECT_TRUE(plain.accessRules().empty());
    EXPECT_FALSE(plain.Parse(Wrap("<tls-required/><allow-access-from domain=\"*\" to-ports=\"*\"/>").c_str()));
    EXPECT_TRUE(plain.tlsRequested());
    PolicyFile tls("tlssocket://example.com:843", &server);
    EXPECT_TRUE(tls.Parse(Wrap("<tls-required/><allow-access-from domain=\"*\" to-ports=\"*\"/>").c_str()));
    EXPECT_FALSE(tls.tlsRequested());
}

TEST(PolicyFileTest, TheSecureAttributeCountsOnlyWhereTheFileItselfIsSecure) {
    struct Case {
        const char* url;
        const char* secure;
        bool admitsInsecure;
    };
    const Case cases[] = {
        {"https://example.com/crossdomain.xml", nullptr, false}, {"https://example.com/crossdomain.xml", "false", true},
        {"http://example.com/crossdomain.xml", "true", true},    {"ftp://example.com/crossdomain.xml", "true", true},
        {"xmlsocket://example.com:843", nullptr, true},          {"xmlsocket://example.com:843", "true", false},
    };
    for (const Case& c : cases) {
        PolicyServerMeta server;
        PolicyFile file(c.url, &server);
        std::string rule = "<allow-access-from domain=\"a.com\" to-ports=\"*\"";
        if (c.secure != nullptr) rule += std::string(" secure=\"") + c.secure + "\"";
        ASSERT_TRUE(file.Parse(Wrap(rule + "/>").c_str()));
        EXPECT_EQ(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, file.isSocket() ? 2000 : 0),
                  c.admitsInsecure)
            << c.url << " secure=" << (c.secure ? c.secure : "(none)");
        EXPECT_TRUE(file.Allows(PolicyFile::kAccessRule, "a.com", false, nullptr, file.isSocket() ? 2000 : 0));
    }
    // The final URL after a redirect decides the default.
    PolicyServerMeta server;
    PolicyFile redirected("http://example.com/crossdomain.xml", &server);
    redirected.SetFinalUrl("https://example.com/crossdomain.xml");
    ASSERT_TRUE(redirected.Parse(Wrap("<allow-access-from domain=\"a.com\"/>").c_str()));
    EXPECT_FALSE(redirected.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 0));
}

TEST(PolicyFileTest, AllowsNeedsAReadyFileAndPortsOnlyForSockets) {
    TraceRecorder trace;
    PolicyServerMeta server;
    PolicyFile file(kMaster, &server);
    EXPECT_FALSE(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 0));
    ASSERT_TRUE(file.Parse(Wrap("<allow-access-from domain=\"*\"/>").c_str()));
    EXPECT_FALSE(file.Allows(PolicyFile::kAccessRule, "a.com", true, nullptr, 2000));
    EXPECT_EQ(trace.assertFailures(), 2);
}

TEST(PolicyFileTest, SiteControlActsOnlyInTheMasterAndOnlyForItsKindOfServer) {
    struct Case {
        const char* url;
        bool master;
        const char* value;
        int32_t policy;
    };
    const Case cases[] = {
        {"http://a.com/crossdomain.xml", true, "by-content-type", kMetaPolicyByContentType},
        {"http://a.com/crossdomain.xml", false, "none", kMetaPolicyUnknown},
        {"ftp://a.com/crossdomain.xml", true, "by-content-type", kMetaPolicyUnknown},
        {"ftp://a.com/crossdomain.xml", true, "by-ftp-filename", kMetaPolicyByFtpFilename},
        {"http://a.com/crossdomain.xml", true, "by-ftp-filename", kMetaPolicyUnknown},
        {"http://a.com/crossdomain.xml", true, "Master-Only", kMetaPolicyUnknown},
        {"http://a.com/crossdomain.xml", true, "master-only", kMetaPolicyMasterOnly},
    };
    for (const Case& c : cases) {
        PolicyServerMeta server;
        PolicyFile file(c.url, &server);
        file.SetMaster(c.master);
        ASSERT_TRUE(file.Parse(
            Wrap(std::string("<site-control permitted-cross-domain-policies=\"") + c.value + "\"/>").c_str()));
        EXPECT_EQ(server.urlMetaPolicy, c.policy) << c.url << " " << c.value;
        EXPECT_EQ(server.urlMetaSource, c.policy ? kMetaSourceSiteControl : kMetaSourceUnknown);
    }
    PolicyServerMeta server;
    PolicyFile socket("xmlsocket://a.com:843", &server);
    socket.SetMaster(true);
    ASSERT_TRUE(socket.Parse(Wrap("<site-control permitted-cross-domain-policies=\"all\"/>").c_str()));
    EXPECT_EQ(server.socketMetaPolicy, kMetaPolicyAll);
    EXPECT_EQ(server.urlMetaPolicy, kMetaPolicyUnknown);
}

TEST(PolicyFileTest, TheStrictestHeaderWinsAndLaterHeadersDoNotRelaxIt) {
    PolicyServerMeta server;
    PolicyFile file(kMaster, &server);
    EXPECT_FALSE(file.ApplyMetaPolicyHeader("all, master-only"));
    EXPECT_EQ(server.urlMetaPolicy, kMetaPolicyMasterOnly);
    EXPECT_EQ(server.urlMetaSource, kMetaSourceHeader);
    file.ApplyMetaPolicyHeader("all");
    EXPECT_EQ(server.urlMetaPolicy, kMetaPolicyMasterOnly);
    file.ApplyMetaPolicyHeader("NONE");
    EXPECT_EQ(server.urlMetaPolicy, kMetaPolicyNone);
    EXPECT_TRUE(file.ApplyMetaPolicyHeader(",, none-this-response"));
    file.ApplyMetaPolicyHeader("by-ftp-filename,unknown,all ");  // a trailing blank belongs to the token
    EXPECT_EQ(server.urlMetaPolicy, kMetaPolicyNone);

    // The header overrides what site-control said, and site-control cannot override the header.
    PolicyServerMeta other;
    PolicyFile master(kMaster, &other);
    master.SetMaster(true);
    ASSERT_TRUE(master.Parse(Wrap("<site-control permitted-cross-domain-policies=\"none\"/>").c_str()));
    master.ApplyMetaPolicyHeader("all");
    EXPECT_EQ(other.urlMetaPolicy, kMetaPolicyAll);
    ASSERT_TRUE(master.Parse(Wrap("<site-control permitted-cross-domain-policies=\"none\"/>").c_str()));
    EXPECT_EQ(other.urlMetaPolicy, kMetaPolicyAll);
}

TEST(PolicyFileTest, TheMetaPolicyDecidesWhichReadyFilesCount) {
    struct Case {
        const char* what;
        int32_t policy;  // kMetaPolicyUnknown: none declared yet
        const char* finalUrl;
        bool master;
        const char* contentType;
        bool kept;
        int32_t policyAfter;
    };
    const Case cases[] = {
        {"all keeps a sub-folder file", kMetaPolicyAll, "http://a.com/sub/p.xml", false, "text/plain", true,
         kMetaPolicyAll},
        {"by-content-type needs the policy type", kMetaPolicyByContentType, "http://a.com/p.xml", true, "text/plain",
         false, kMetaPolicyByContentType},
        {"by-content-type with the policy type", kMetaPolicyByContentType, "http://a.com/p.xml", false,
         "Text/X-Cross-Domain-Policy", true, kMetaPolicyByContentType},
        {"by-ftp-filename", kMetaPolicyByFtpFilename, "ftp://a.com/x/CrossDomain.xml", false, "", true,
         kMetaPolicyByFtpFilename},
        {"by-ftp-filename, other name", kMetaPolicyByFtpFilename, "ftp://a.com/x/policy.xml", false, "", false,
         kMetaPolicyByFtpFilename},
        {"master-only keeps the master", kMetaPolicyMasterOnly, kMaster, true, "", true, kMetaPolicyMasterOnly},
        {"master-only drops others", kMetaPolicyMasterOnly, "http://a.com/sub/p.xml", false, "", false,
         kMetaPolicyMasterOnly},
        {"none drops the master", kMetaPolicyNone, kMaster, true, "", false, kMetaPolicyNone},
        {"undeclared, policy type", kMetaPolicyUnknown, "http://a.com/sub/p.xml", false, "text/cross-domain-policy",
         true, kMetaPolicyByContentType},
        {"undeclared, text/plain sub-folder file", kMetaPolicyUnknown, "http://a.com/sub/p.xml", false, "text/plain",
         false, kMetaPolicyMasterOnly},
        {"undeclared, text/plain master", kMetaPolicyUnknown, kMaster, true, "text/plain", true, kMetaPolicyMasterOnly},
    };
    for (const Case& c : cases) {
        PolicyServerMeta server;
        if (c.policy != kMetaPolicyUnknown) {
            server.urlMetaPolicy = c.policy;
            server.urlMetaSource = kMetaSourceHeader;
        }
        PolicyFile file(c.finalUrl, &server);
        file.SetMaster(c.master);
        file.SetContentType(c.contentType);
        ASSERT_TRUE(file.Parse(Wrap("<allow-access-from domain=\"*\"/>").c_str())) << c.what;
        file.ApplyUrlMetaPolicy();
        EXPECT_EQ(file.state(), c.kept ? PolicyFile::kReady : PolicyFile::kIgnored) << c.what;
        EXPECT_EQ(server.urlMetaPolicy, c.policyAfter) << c.what;
    }
}

TEST(PolicyFileTest, AResponseWithoutHeadersLeavesTheMetaPolicyUndecided) {
    PolicyServerMeta server;
    PolicyFile master(kMaster, &server);
    master.SetMaster(true);
    EXPECT_TRUE(master.ReceiveResponseHeaders(nullptr));
    EXPECT_EQ(server.urlMetaSource, kMetaSourceUnknown);
    ASSERT_TRUE(master.Parse(Wrap("<allow-access-from domain=\"*\"/>").c_str()));
    master.ApplyUrlMetaPolicy();
    EXPECT_EQ(server.urlMetaPolicy, kMetaPolicyMasterOnly);
    PolicyFile sub("http://example.com/sub/crossdomain.xml", &server);
    ASSERT_TRUE(sub.ReceiveResponseHeaders(nullptr));
    ASSERT_TRUE(sub.Parse(Wrap("<allow-access-from domain=\"*\"/>").c_str()));
    sub.ApplyUrlMetaPolicy();
    EXPECT_EQ(sub.state(), PolicyFile::kIgnored);
}

TEST(PolicyFileTest, ResponseHeadersGiveTheContentTypeAndTheMetaPolicy) {
    struct Case {
        const char* headers;
        bool counts;
        int32_t policy;
    };
    const Case cases[] = {
        {"Content-Type: text/xml; charset=utf-8\r\n", true, kMetaPolicyUnknown},
        {"content-type: application/xhtml+xml\r\n", true, kMetaPolicyUnknown},
        {"Content-Type: image/png\r\n", false, kMetaPolicyUnknown},
        {"Server: x\r\n", false, kMetaPolicyUnknown},
        {"Content-Type: text/xml\r\nX-Permitted-Cross-Domain-Policies: none-this-response\r\n", false,
         kMetaPolicyUnknown},
        {"Content-Type: text/xml\r\nPermitted-Cross-Domain-Policies: master-only\r\n", true, kMetaPolicyMasterOnly},
        {"Content-Type: text/xml\r\nX-Permitted-Cross-Domain-Policies: all\r\n"
         "Permitted-Cross-Domain-Policies: none\r\n",
         true, kMetaPolicyAll},
    };
    for (const Case& c : cases) {
        PolicyServerMeta server;
        PolicyFile file(kMaster, &server);
        EXPECT_EQ(file.ReceiveResponseHeaders(c.headers), c.counts) << c.headers;
        EXPECT_EQ(server.urlMetaPolicy, c.policy) << c.headers;
    }
}

TEST(PolicyFileTest, PartialSocketDataIsRecognisedEarly) {
    struct Case {
        const char* text;
        bool couldBePolicy;
    };
    const Case cases[] = {
        {"", true},
        {"  \r\n", true},
        {"<?xml version=\"1.0\"?><cross-domain-policy>", true},
        {"<cross-domain-pol", true},
        {"\xEF\xBB\xBF<cross-domain-policy><allow", true},
        {"HTTP/1.1 400 Bad Request\r\n", false},
        {"<html><body>", false},
        {"<?xml version=\"1.0\"?>hello", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PolicyFile::IsPolicyDocument(c.text), c.couldBePolicy) << c.text;
}

}  // namespace

namespace {

TEST(PolicyFileTest, AFileSpeaksForItsFolderAndBelow) {
    EXPECT_EQ(PolicyFile::PolicyScope("http://a.com/crossdomain.xml"), "http://a.com/");
    EXPECT_EQ(PolicyFile::PolicyScope("http://a.com:80/x/p.xml?q=/y"), "http://a.com/x/");
    EXPECT_EQ(PolicyFile::PolicyScope("http://a.com%2fx%2Fp.xml"), "http://a.com/x/");
    EXPECT_EQ(PolicyFile::PolicyScope("https://a.com:443"), "https://a.com/");
    struct Case {
        const char* target;
        bool covered;
    };
    const Case cases[] = {
        {"http://a.com/x/data.txt", true},
        {"http://A.COM/X/sub/data.txt", true},
        {"http://a.com:80/x/data.txt", true},
        {"http://a.com/y/data.txt", false},
        {"http://a.com/x/../y/data.txt", false},
        {"http://a.com/y/../x/data.txt", true},
        {"http://a.com/y/%2e%2e/x/data.txt", true},
        {"http://a.com/../x/data.txt", false},
        {"http://a.com/x", true},
        {"http://a.com/xy/data.txt", false},
        {"http://b.com/x/data.txt", false},
    };
    PolicyServerMeta server;
    PolicyFile file("http://a.com/x/crossdomain.xml", &server);
    for (const Case& c : cases) EXPECT_EQ(file.Covers(c.target), c.covered) << c.target;
    std::string deep = "http://a.com/x";
    for (int i = 0; i < 98; ++i) deep += "/d";
    EXPECT_FALSE(file.Covers(deep));
    PolicyFile socket("xmlsocket://a.com:843", &server);
    EXPECT_TRUE(socket.Covers("xmlsocket://a.com:5000"));
    EXPECT_TRUE(socket.Covers("tlssocket://a.com:5000"));
    EXPECT_FALSE(socket.Covers("xmlsocket://a.company:5000"));
}

}  // namespace

namespace {

std::string Hex(const uint8_t* digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < kSha256DigestBytes; ++i) {
        out.push_back(kDigits[digest[i] >> 4]);
        out.push_back(kDigits[digest[i] & 15]);
    }
    return out;
}

TEST(Sha256Test, OneShotAndStreamingGiveTheStandardDigests) {
    uint8_t digest[kSha256DigestBytes];
    Sha256Hash("abc", 3, digest);
    EXPECT_EQ(Hex(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Sha256Hash("", 0, digest);
    EXPECT_EQ(Hex(digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256::Context context;
    ASSERT_EQ(Sha256::Init(&context), 1);
    const std::string half = "abcdbcdecdefdefgefghfghighij";
    const std::string rest = "hijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(Sha256::Update(&context, half.data(), static_cast<uint32_t>(half.size())), 1);
    EXPECT_EQ(Sha256::Update(&context, rest.data(), static_cast<uint32_t>(rest.size())), 1);
    ASSERT_EQ(Sha256::Final(digest, &context), 1);
    EXPECT_EQ(Hex(digest), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256::Final(digest, &context), 0);  // a finished state gives nothing more
}

}  // namespace
