#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/localconnection/LcSenderCheck.h"

namespace {

LcMessageHeader Header(const char* domain, int32_t version, int32_t sandbox, bool secure = true) {
    LcMessageHeader h;
    h.connectionName = "_chat";
    h.domain = domain;
    h.methodName = "say";
    h.version = version;
    h.exactDomain = version >= 7;
    h.secure = secure;
    h.senderSandbox = sandbox;
    return h;
}

LcReceiver Receiver(const char* url, int32_t sandbox, std::vector<LcAllowEntry> allow = {}) {
    LcReceiver r;
    r.url = url;
    r.sandbox = sandbox;
    r.dwzVersion = 11;
    r.allowList = std::move(allow);
    return r;
}

TEST(LcSenderCheckTest, DomainStrings) {
    EXPECT_EQ(LcDomainString("file:///home/u/m.dwz", true), "localhost");
    EXPECT_EQ(LcDomainString("http://www.a.example.com/m.dwz", true), "www.a.example.com");
    EXPECT_EQ(LcDomainString("http://www.a.example.com/m.dwz", false), "example.com");
    EXPECT_EQ(LcDomainString("http://10.1.2.3/m.dwz", false), "10.1.2.3");
    EXPECT_EQ(LcDomainString("nonsense", true), "");
}

TEST(LcSenderCheckTest, VerdictsBySandboxDomainAndAllowList) {
    const LcAllowEntry wildcard{true, "", false};
    const LcAllowEntry named{false, "b.com", false};
    const LcAllowEntry insecureNamed{false, "b.com", true};
    struct Case {
        const char* what;
        LcMessageHeader header;
        LcReceiver receiver;
        bool accepted;
    };
    const Case cases[] = {
        {"same remote domain", Header("a.com", 9, 0), Receiver("http://a.com/m.dwz", 0), true},
        {"same domain, case ignored", Header("A.COM", 9, 0), Receiver("http://a.com/m.dwz", 0), true},
        {"other domain", Header("b.com", 9, 0), Receiver("http://a.com/m.dwz", 0), false},
        {"other domain allowed by name", Header("b.com", 9, 0), Receiver("http://a.com/m.dwz", 0, {named}), true},
        {"other domain allowed by wildcard", Header("b.com", 9, 0), Receiver("http://a.com/m.dwz", 0, {wildcard}),
         true},
        {"local trusted sender", Header("localhost", 9, 3), Receiver("http://a.com/m.dwz", 0), true},
        {"same local sandbox", Header("localhost", 9, 2), Receiver("file:///m.dwz", 2), true},
        {"local file to remote", Header("localhost", 9, 1), Receiver("http://a.com/m.dwz", 0, {wildcard}), false},
        {"remote to local file", Header("a.com", 9, 0), Receiver("file:///m.dwz", 1, {wildcard}), false},
        {"file to network sandbox", Header("localhost", 9, 1), Receiver("file:///m.dwz", 2, {wildcard}), false},
        {"old local header", Header("localhost", 7, 1), Receiver("http://a.com/m.dwz", 0), true},
        {"old remote header counts as remote", Header("a.com", 7, 3), Receiver("http://a.com/m.dwz", 0), true},
        {"old remote header, other domain", Header("b.com", 7, 3), Receiver("http://a.com/m.dwz", 0), false},
        {"insecure sender to https", Header("a.com", 9, 0, false), Receiver("https://a.com/m.dwz", 0), false},
        {"insecure sender allowed by allowInsecureDomain", Header("b.com", 9, 0, false),
         Receiver(" https://a.com/m.dwz", 0, {named, insecureNamed}), true},
        {"insecure sender, only allowDomain", Header("b.com", 9, 0, false), Receiver("https://a.com/m.dwz", 0, {named}),
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckZvmSender(c.header, c.receiver).accepted, c.accepted) << c.what;
}

// A legacy receiver asks its own method when it has one (answer given: the method answers it;
// none: the object has no such method) and otherwise follows the default rule.
TEST(LcSenderCheckTest, LegacyVerdictsByTheObjectsMethodOrTheDefaultRule) {
    struct Case {
        const char* what;
        LcMessageHeader header;
        LcReceiver receiver;
        std::optional<bool> answer;
        bool accepted;
        const char* asked;  // the method and domain asked
    };
    LcReceiver superdomains = Receiver("http://www.a.com/m.dwz", 0);
    superdomains.usesExactDomain = false;
    LcMessageHeader oldSender = Header("x.b.com", 7, 0);
    oldSender.exactDomain = false;
    const Case cases[] = {
        {"same remote domain", Header("a.com", 8, 0), Receiver("http://a.com/m.dwz", 0), {}, true, "allowDomain a.com"},
        {"other domain", Header("b.com", 8, 0), Receiver("http://a.com/m.dwz", 0), {}, false, "allowDomain b.com"},
        {"other domain, the method says yes", Header("b.com", 8, 0), Receiver("http://a.com/m.dwz", 0), true, true,
         "allowDomain b.com"},
        {"same domain, the method says no", Header("a.com", 8, 0), Receiver("http://a.com/m.dwz", 0), false, false,
         "allowDomain a.com"},
        {"local file to remote whatever the method says", Header("localhost", 8, 1), Receiver("http://a.com/m.dwz", 0),
         true, false, "allowDomain localhost"},
        {"local trusted sender",
         Header("localhost", 8, 3),
         Receiver("http://a.com/m.dwz", 0),
         {},
         true,
         "allowDomain localhost"},
        {"old local header",
         Header("localhost", 7, 1),
         Receiver("http://a.com/m.dwz", 0),
         {},
         true,
         "allowDomain localhost"},
        {"old remote header", Header("a.com", 7, 0), Receiver("http://a.com/m.dwz", 0), {}, true, "allowDomain a.com"},
        {"superdomain receiver asks with the sender's superdomain", oldSender, superdomains, true, true,
         "allowDomain b.com"},
        {"insecure sender to https asks allowInsecureDomain",
         Header("a.com", 8, 0, false),
         Receiver("https://a.com/m.dwz", 0),
         {},
         false,
         "allowInsecureDomain a.com"},
        {"insecure sender, allowInsecureDomain says yes", Header("a.com", 8, 0, false),
         Receiver("https://a.com/m.dwz", 0), true, true, "allowInsecureDomain a.com"},
    };
    for (const Case& c : cases) {
        std::string asked;
        const LcLegacyAsk ask = [&](const char* method, const std::string& domain) {
            asked = std::string(method) + " " + domain;
            return c.answer;
        };
        EXPECT_EQ(CheckLegacySender(c.header, c.receiver, ask).accepted, c.accepted) << c.what;
        EXPECT_EQ(asked, c.asked) << c.what;
    }
}

// A local file's message to the network, or the network's to a local file, that the receiver's
// method allowed is refused with a notice naming both parties; other refusals give none.
TEST(LcSenderCheckTest, LegacyRefusalsAcrossTheLocalFileBoundaryFillTheNotice) {
    const LcLegacyAsk yes = [](const char*, const std::string&) { return std::optional<bool>(true); };
    LcMessageHeader fromFile = Header("localhost", 8, 1);
    fromFile.senderLocalPath = "/home/u/m.dwz";
    fromFile.senderDwzVersion = 8;
    LcReceiver remote = Receiver("http://www.a.com/r.dwz", 0);
    LcSecurityNotice notice;
    EXPECT_FALSE(CheckLegacySender(fromFile, remote, yes, &notice).accepted);
    EXPECT_TRUE(notice.pending);
    EXPECT_EQ(notice.local, "/home/u/m.dwz");
    EXPECT_EQ(notice.other, "www.a.com");
    EXPECT_EQ(notice.localVersion, 8);
    EXPECT_EQ(notice.otherVersion, 11);

    LcMessageHeader fromNetwork = Header("b.com", 8, 0);
    fromNetwork.senderDwzVersion = 9;
    notice = {};
    EXPECT_FALSE(CheckLegacySender(fromNetwork, Receiver("file:///home/u/r.dwz", 1), yes, &notice).accepted);
    EXPECT_TRUE(notice.pending);
    EXPECT_EQ(notice.local, "file:///home/u/r.dwz");
    EXPECT_EQ(notice.other, "b.com");
    EXPECT_EQ(notice.localVersion, 11);
    EXPECT_EQ(notice.otherVersion, 9);

    notice = {};
    EXPECT_FALSE(CheckLegacySender(fromFile, Receiver("file:///home/u/r.dwz", 2), yes, &notice).accepted);
    EXPECT_FALSE(notice.pending) << "local kinds between themselves";
}

TEST(LcSenderCheckTest, TheSenderTextIsThePathOfALocalSender) {
    LcMessageHeader h = Header("localhost", 9, 1);
    h.senderLocalPath = "/home/u/m.dwz";
    EXPECT_EQ(CheckZvmSender(h, Receiver("http://a.com/m.dwz", 0)).senderText, "/home/u/m.dwz");
    EXPECT_EQ(CheckZvmSender(Header("b.com", 9, 0), Receiver("http://a.com/m.dwz", 0)).senderText, "b.com");
}

}  // namespace
