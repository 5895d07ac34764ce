#include <gtest/gtest.h>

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

TEST(LcSenderCheckTest, TheSenderTextIsThePathOfALocalSender) {
    LcMessageHeader h = Header("localhost", 9, 1);
    h.senderLocalPath = "/home/u/m.dwz";
    EXPECT_EQ(CheckZvmSender(h, Receiver("http://a.com/m.dwz", 0)).senderText, "/home/u/m.dwz");
    EXPECT_EQ(CheckZvmSender(Header("b.com", 9, 0), Receiver("http://a.com/m.dwz", 0)).senderText, "b.com");
}

}  // namespace
